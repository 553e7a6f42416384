// Programs that the end-to-end tests start, watch and end: varo itself with
// its three standard streams on pipes, and a stand-in for the client's
// user-interface process whose command line carries the API port and token.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A program with its standard input, output and error on pipes. Ended with
// SIGKILL when it goes, if it is still running.
class Child {
 public:
  // Starts `argv` with `env` as its whole environment; with its standard
  // error on a terminal (a pseudo-terminal that passes bytes unchanged)
  // instead of a pipe when `error_on_terminal`, and its standard input
  // opened from `input_path` instead of a pipe when that is given.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        bool error_on_terminal = false, const std::string& input_path = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Type(const std::string& text);
  void CloseInput();
  // Makes the program's standard input non-blocking, as a program that
  // shared the terminal before could leave it.
  void MakeInputNonBlocking();
  // The value of a line of /proc/PID/status ("SigIgn"), blanks and all.
  std::string StatusLine(const std::string& field) const;
  // Bytes written to standard input that the program has not read.
  int UnreadInput() const;

  // Holds standard error up (a pipe only): it is no longer read, and filled
  // to the brim, so that the program's next write there waits, as a console
  // with a selection standing makes it wait. Until ReleaseStderr.
  void HoldStderr();
  void ReleaseStderr();

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until standard output (or error) holds `text` `count` times.
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout,
                     int count = 1);
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout,
                     int count = 1);

  // The exit status once the program has ended on its own within `timeout`;
  // -1 when it still runs, 128 + N when signal N ended it.
  int WaitForExit(std::chrono::milliseconds timeout);
  // CPU seconds (user and system) the program has used so far.
  double CpuSeconds() const;
  // A line of /proc/PID/status as a number of kB ("VmHWM" is the peak
  // resident memory so far, "RssAnon" and "RssFile" its parts now).
  long StatusKb(const std::string& field) const;

 private:
  bool WaitFor(std::string Child::*stream, const std::string& text,
               std::chrono::milliseconds timeout, int count);
  void Drain(int fd, std::string Child::*stream);

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdin_peek_ = -1;  // our copy of the read end, to see what is unread
  std::optional<int> status_;
  mutable std::mutex mu_;
  std::condition_variable grew_;
  std::string out_;  // guarded by mu_
  std::string err_;  // guarded by mu_
  bool err_held_ = false;  // guarded by mu_
  int streams_ended_ = 0;  // guarded by mu_: of standard output and error
  int err_filler_ = -1;    // while held: a way into standard error's pipe (test thread)
  std::thread out_reader_;
  std::thread err_reader_;
};

}  // namespace e2e
