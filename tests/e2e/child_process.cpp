#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "spawn_args.h"

namespace e2e {
namespace {

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             bool error_on_terminal, const std::string& input_path) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (!error_on_terminal) {
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  } else {
    // err[0] the terminal's other end, which reads what the program writes
    // (and fails with EIO once it has gone), err[1] the terminal itself.
    err[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err[0] < 0 || grantpt(err[0]) != 0 || unlockpt(err[0]) != 0) {
      throw std::runtime_error("pseudo-terminal");
    }
    err[1] = open(ptsname(err[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (err[1] < 0 || tcgetattr(err[1], &mode) != 0) throw std::runtime_error("terminal");
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no \r before each \n
    tcsetattr(err[1], TCSANOW, &mode);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_path.empty()) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Nothing else of the test's: no server socket may outlive its server.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  auto args = testing_support::CStrings(argv);
  auto envp = testing_support::CStrings(env);
  const int spawned =
      posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  stdin_peek_ = in[0];
  stdin_ = in[1];
  close(out[1]);
  close(err[1]);
  out_reader_ = std::thread([this, fd = out[0]] { Drain(fd, &Child::out_); });
  err_reader_ = std::thread([this, fd = err[0]] { Drain(fd, &Child::err_); });
}

Child::~Child() {
  if (!status_) {
    kill(pid_, SIGKILL);
    WaitForExit(seconds(10));
  }
  CloseInput();
  close(stdin_peek_);
  ReleaseStderr();
  out_reader_.join();
  err_reader_.join();
}

void Child::Drain(int fd, std::string Child::*stream) {
  char buf[4096];
  for (;;) {
    if (stream == &Child::err_) {
      std::unique_lock lock(mu_);
      grew_.wait(lock, [this] { return !err_held_; });
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    if (n <= 0) continue;
    std::lock_guard lock(mu_);
    // The filler of HoldStderr is NUL bytes, which varo never writes.
    std::copy_if(buf, buf + n, std::back_inserter(this->*stream), [](char c) { return c != 0; });
    grew_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mu_);
  ++streams_ended_;
  grew_.notify_all();
}

void Child::HoldStderr() {
  {
    std::lock_guard lock(mu_);
    err_held_ = true;
  }
  // The program's own pipe, through a description of our own, so that the
  // program's stays blocking.
  err_filler_ = open(("/proc/" + std::to_string(pid_) + "/fd/2").c_str(),
                     O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // The reader may be inside one more read: fill until the pipe stays full,
  // to the last byte (a write of a page takes a page of room or nothing).
  const std::string filler(4096, '\0');
  for (int full_in_a_row = 0; full_in_a_row < 3;) {
    if (write(err_filler_, filler.data(), filler.size()) > 0) {
      full_in_a_row = 0;
      continue;
    }
    while (write(err_filler_, filler.data(), 1) > 0) {
    }
    ++full_in_a_row;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

void Child::ReleaseStderr() {
  std::lock_guard lock(mu_);
  if (err_filler_ >= 0) close(err_filler_);
  err_filler_ = -1;
  err_held_ = false;
  grew_.notify_all();
}

void Child::Type(const std::string& text) {
  if (write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot type into the child");
  }
}

void Child::CloseInput() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

void Child::MakeInputNonBlocking() {
  // The read end's file description is the program's too.
  fcntl(stdin_peek_, F_SETFL, fcntl(stdin_peek_, F_GETFL) | O_NONBLOCK);
}

std::string Child::StatusLine(const std::string& field) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  }
  return "";
}

int Child::UnreadInput() const {
  int pending = 0;
  ioctl(stdin_peek_, FIONREAD, &pending);
  return pending;
}

std::string Child::Stdout() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string Child::Stderr() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool Child::WaitFor(std::string Child::*stream, const std::string& text,
                    milliseconds timeout, int count) {
  std::unique_lock lock(mu_);
  return grew_.wait_for(lock, timeout,
                        [&] { return Count(this->*stream, text) >= count; });
}

bool Child::WaitForStdout(const std::string& text, milliseconds timeout, int count) {
  return WaitFor(&Child::out_, text, timeout, count);
}

bool Child::WaitForStderr(const std::string& text, milliseconds timeout, int count) {
  return WaitFor(&Child::err_, text, timeout, count);
}

int Child::WaitForExit(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What it wrote last is read before its status is told.
      std::unique_lock lock(mu_);
      grew_.wait_until(lock, deadline + seconds(5), [this] { return streams_ended_ == 2; });
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return *status_;
}

double Child::CpuSeconds() const {
  // The scheduler's own count of nanoseconds on a CPU, per thread: exact,
  // where the clock-tick counts of /proc/PID/stat are sampled.
  double total = 0;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns / 1e9;
  }
  return total;
}

long Child::StatusKb(const std::string& field) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace e2e
