#include "files/files.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace files {
namespace {

// Whether `text` is decimal digits, a "-" and decimal digits.
bool IsNumberPair(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != dash && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

bool IsRefusal(const error::Error& e) { return e.kind == error::Kind::kRefusal; }

bool IsTemporaryName(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  const std::string_view suffix = kTemporarySuffix;
  if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
      name.ends_with(suffix)) {
    return IsNumberPair(
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
  }
  // Earlier versions named them after the target: ".ahri.json.tmp-PID-N".
  const size_t tmp = name.rfind(".tmp-");
  return name.starts_with(".") && tmp != std::string_view::npos && tmp > 0 &&
         IsNumberPair(name.substr(tmp + 5));
}

error::Result<std::optional<std::string>> ReadIfThere(const std::string& path) {
  if (LookUp(path) == Lookup::kMissing) return std::nullopt;
  auto content = ReadAll(path);
  if (content) return std::optional<std::string>(std::move(*content));
  // Deleted between the look and the read: there is none now.
  if (LookUp(path) == Lookup::kMissing) return std::nullopt;
  return std::unexpected(content.error());
}

namespace {

// The readings under way that others may join, by path. Never destroyed: a
// reading the system holds may end after everything else has.
std::mutex readings_mu;
std::map<std::string, std::shared_ptr<Reading>>& Readings() {  // guarded by readings_mu
  static auto* const readings = new std::map<std::string, std::shared_ptr<Reading>>;
  return *readings;
}

}  // namespace

class Reading {
 public:
  Reading(std::string path, Join join) : path_(std::move(path)), join_(join) {}

  const std::string& path() const { return path_; }

  // Reads the file, and lets the waiters have what it read.
  void Run() {
    auto result = ReadIfThere(path_);
    if (join_ == Join::kYes) {
      // Later reads start afresh.
      std::lock_guard lock(readings_mu);
      Readings().erase(path_);
    }
    {
      std::lock_guard lock(mu_);
      result_ = std::move(result);
    }
    done_.notify_all();
  }

  std::optional<error::Result<std::optional<std::string>>> WaitUntil(
      std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    if (!done_.wait_until(lock, deadline, [&] { return result_.has_value(); })) {
      return std::nullopt;
    }
    return result_;
  }

 private:
  const std::string path_;
  const Join join_;
  std::mutex mu_;
  std::condition_variable done_;
  std::optional<error::Result<std::optional<std::string>>> result_;  // guarded by mu_
};

namespace {

// The threads that read: each reads one file at a time, then waits for the
// next, and none ends. A read at each game then costs no thread's start, and
// no thread is on its way out as the process ends (Wine can lose a program
// started at that moment). One more is made whenever none is free, so a
// read the system holds keeps its thread and no other read waits behind it.
class Readers {
 public:
  // Has a thread run `reading`; false when none could be had.
  bool Read(const std::shared_ptr<Reading>& reading) {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      Worker* worker = idle_.back();
      idle_.pop_back();
      worker->next = reading;
      worker->wake.notify_one();
      return true;
    }
    auto worker = std::make_unique<Worker>();
    worker->next = reading;
    try {
      // Its thread never ends, and has it for good.
      std::thread([this, worker = worker.get()] { Serve(worker); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    worker.release();
    return true;
  }

 private:
  struct Worker {
    std::condition_variable wake;
    std::shared_ptr<Reading> next;  // guarded by mu_
  };

  void Serve(Worker* worker) {
    std::unique_lock lock(mu_);
    for (;;) {
      worker->wake.wait(lock, [&] { return worker->next != nullptr; });
      std::shared_ptr<Reading> reading = std::move(worker->next);
      worker->next = nullptr;
      lock.unlock();
      reading->Run();
      reading.reset();
      lock.lock();
      idle_.push_back(worker);
    }
  }

  std::mutex mu_;
  std::vector<Worker*> idle_;  // guarded by mu_
};

Readers& TheReaders() {
  static auto* const readers = new Readers;  // never destroyed: its threads never end
  return *readers;
}

}  // namespace

std::shared_ptr<Reading> StartReading(const std::string& path, Join join) {
  std::shared_ptr<Reading> reading;
  {
    std::lock_guard lock(readings_mu);
    auto& readings = Readings();
    if (join == Join::kYes) {
      if (auto it = readings.find(path); it != readings.end()) return it->second;
    }
    reading = std::make_shared<Reading>(path, join);
    if (TheReaders().Read(reading)) {
      // Before the reading can take itself out: that waits for the lock.
      if (join == Join::kYes) readings.emplace(path, reading);
      return reading;
    }
  }
  // No thread to be had: read here, unbounded, rather than not at all; the
  // lock is not held, so that the other readings go on meanwhile.
  reading->Run();
  return reading;
}

error::Result<std::optional<std::string>> AwaitReading(
    const std::shared_ptr<Reading>& reading, std::chrono::steady_clock::time_point deadline) {
  if (auto result = reading->WaitUntil(deadline)) return *std::move(result);
  return error::Errorf(
      error::Kind::kTimeLimit,
      "%s could not be read in time: the system is still reading it (a file kept online only "
      "that is being downloaded, or a folder on a network that does not answer, can take so "
      "long)",
      reading->path());
}

}  // namespace files
