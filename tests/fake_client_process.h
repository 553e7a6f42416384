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
  ClientProcess(int port, const std::string& token);
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;
  void Kill();

 private:
  pid_t pid_ = -1;
};

// The pids of processes other than `except` whose command line carries a
// client API token argument.
std::vector<pid_t> OtherClientProcesses(const std::vector<pid_t>& except);

}  // namespace fake
