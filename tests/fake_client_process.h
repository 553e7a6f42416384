// A stand-in for the client's user-interface process, for tests and the
// simulator.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fake {

// A process named like the client's user-interface process, its command line
// carrying --app-port= and --remoting-auth-token=, as client discovery finds
// it. Killed when it goes, and ends by itself within a second once the
// process that made it is gone.
class ClientProcess {
 public:
  // With `program` (words of a command), that program is started with the
  // two arguments instead; it must end when its standard input closes, which
  // happens when this process ends. The Windows stand-in run by Wine is one.
  ClientProcess(int port, const std::string& token,
                const std::vector<std::string>& program = {});
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;
  void Kill();

 private:
  pid_t pid_ = -1;
  int keep_alive_ = -1;  // the writing end of the program's input
};

// The pids of processes other than `except` whose command line carries a
// client API token argument.
std::vector<pid_t> OtherClientProcesses(const std::vector<pid_t>& except);

}  // namespace fake
