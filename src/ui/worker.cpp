#include "ui/worker.h"

#include <utility>

namespace ui {

Worker::Worker(std::function<void(const std::string&)> print)
    : print_(std::move(print)), thread_([this] { Loop(); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

std::optional<std::string> Worker::Start(std::string what, std::function<std::string()> job) {
  {
    std::lock_guard lock(mu_);
    if (busy_) return what_;
    busy_ = true;
    ++started_;
    what_ = std::move(what);
    job_ = std::move(job);
  }
  cv_.notify_all();
  return std::nullopt;
}

void Worker::WaitIdle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return shown_ == started_; });
}

void Worker::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || job_; });
    if (!job_) return;  // stopping, with nothing left to do
    std::function<std::string()> job = std::exchange(job_, nullptr);
    lock.unlock();
    const std::string said = job();
    job = nullptr;  // what it holds (a connection) goes with it
    lock.lock();
    busy_ = false;
    lock.unlock();
    print_(said);
    lock.lock();
    ++shown_;
    cv_.notify_all();
  }
}

}  // namespace ui
