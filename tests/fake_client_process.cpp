/*
 * Starts a process whose command line carries the port and token arguments, and finds such
 * processes by reading /proc. The constructor builds the argument list, spawns the program, drops
 * its own copy of the pipe's reading end and waits for the new command line to show. A given
 * program is tied to this process by the pipe, the built-in shell loop by polling this process's
 * pid. The destructor ends the child through Kill, which may also run earlier.
 */
#include "fake_client_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "spawn_args.h"

extern char** environ;

namespace fake {

ClientProcess::ClientProcess(int port, const std::string& token,
                             const std::vector<std::string>& program) {
  const std::string port_arg = "--app-port=" + std::to_string(port);
  const std::string token_arg = "--remoting-auth-token=" + token;
  std::vector<std::string> argv = program;
  int input[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (program.empty()) {
    // It lives as long as the process that made it, not a moment longer: a
    // stand-in left behind by a test or simulator that was killed would be
    // found by the next varo in its place.
    const std::string script = "exec -a \"LeagueClientUx.exe " + port_arg + " " + token_arg +
                               "\" /bin/bash -c 'while kill -0 " + std::to_string(getpid()) +
                               " 2>/dev/null; do sleep 1; done'";
    argv = {"/bin/bash", "-c", script};
  } else {
    argv.push_back(port_arg);
    argv.push_back(token_arg);
    // Close-on-exec keeps both ends out of other programs started here. The child's copy on
    // descriptor 0, made by dup2, does not inherit the flag and stays open. Only this process then
    // holds the writing end, so its death gives the program end of file.
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    keep_alive_ = input[1];
  }
  // File actions run in the order they were added: the pipe must be on descriptor 0 before
  // everything from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  auto args = testing_support::CStrings(argv);
  const int spawned =
      posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (input[0] >= 0) close(input[0]);
  if (spawned != 0) {
    Kill();
    throw std::runtime_error("cannot start the client stand-in");
  }
  // Wait until the stand-in shows its new command line.
  for (int i = 0; i < 200; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find("--app-port=") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ClientProcess::~ClientProcess() { Kill(); }

// Can be called again: each member goes back to -1 once released. Forgetting the pid matters,
// since after waitpid the system may give that number to another process.
void ClientProcess::Kill() {
  if (keep_alive_ >= 0) close(keep_alive_);
  keep_alive_ = -1;
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<pid_t> OtherClientProcesses(const std::vector<pid_t>& except) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (std::find(except.begin(), except.end(), pid) != except.end()) continue;
    // A process that ended since the listing reads as empty and does not match. The arguments are
    // separated by NUL bytes, which std::string keeps, so find looks through all of them.
    std::ifstream in(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find("--remoting-auth-token=") != std::string::npos &&
        cmdline.find("--app-port=") != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

}  // namespace fake
