#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "process/process.h"

extern char** environ;

namespace process {
namespace {

// Closes what it holds when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

enum class End { kEnded, kDeadline, kFailed };

// Waits for `pid` to end, until `deadline`; its status goes to `status`.
// kFailed leaves the reason in errno. Looks often at first, as a program
// that closed its output usually ends at once.
End WaitForEnd(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return End::kEnded;
    if (ended < 0 && errno != EINTR) return End::kFailed;
    if (std::chrono::steady_clock::now() >= deadline) return End::kDeadline;
    ::usleep(static_cast<useconds_t>(pause.count() * 1000));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

error::Result<std::string> Output(const std::string& program,
                                  const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    return error::Errorf("pipe: %s", strerror(errno));
  }
  Fd read_end{pipe_fds[0]};
  Fd write_end{pipe_fds[1]};
  // Close-on-exec, so that a child started by another thread does not keep
  // our pipe open. macOS has no pipe2 to set it at once; varo starts other
  // programs only from this function, one at a time.
  for (const int fd : pipe_fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      return error::Errorf("pipe: %s", strerror(errno));
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // A group of its own, so that a listing that hangs can be ended together
  // with the programs of its pipeline. varo ignores SIGPIPE, and an ignored
  // signal stays ignored across exec: a pipeline whose reader quits early
  // would see its writers fail instead of end as they expect.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    if (spawned == ENOENT) {
      return error::Errorf(error::Kind::kNotFound,
                           "exec: \"%s\": executable file not found in $PATH", program);
    }
    return error::Errorf(error::Kind::kNotFound, "exec: \"%s\": %s", program,
                         strerror(spawned));
  }
  ::close(write_end.fd);
  write_end.fd = -1;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  std::string output;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{read_end.fd, POLLIN, 0};
    const int polled =
        left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled == 0) {
      timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (polled < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t n = ::read(read_end.fd, buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }

  // A program may close its output and still not end: its end is waited
  // for within the same limit.
  int status = 0;
  if (!timed_out) {
    const End end = WaitForEnd(pid, deadline, status);
    if (end == End::kFailed) return error::Errorf("wait: %s", strerror(errno));
    if (end == End::kDeadline) {
      timed_out = true;
      ::kill(-pid, SIGKILL);
    }
  }
  if (timed_out) {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return error::Errorf("wait: %s", strerror(errno));
    }
    return error::Errorf("\"%s\" timed out after %d ms", program,
                         static_cast<int>(limit.count()));
  }
  if (WIFSIGNALED(status)) {
    return error::Errorf("signal: %s", strsignal(WTERMSIG(status)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return error::Errorf("exit status %d", WEXITSTATUS(status));
  }
  return output;
}

}  // namespace process

namespace process {

void EndNow(int status) {
  internal::RunAtEnd();
  std::_Exit(status);
}

error::Result<CommandLines> CommandLinesOf(const std::string& exeName) {
  return error::Errorf("listing %s processes directly is supported on Windows only",
                       exeName);
}

}  // namespace process
