// Client discovery: finds the running client's user-interface process and
// reads the API port and token from its command line.
//
// Used by the main thread only. The object lives for the whole process, as
// the flag that remembers whether the user was asked to open the client.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "opsys/opsys.h"
#include "process/process.h"
#include "timing/sleep.h"

namespace discovery {

struct PortAndToken {
  std::string port;       // digits after --app-port=, possibly empty
  std::string authToken;  // [0-9A-Za-z_-] after --remoting-auth-token=
};

// Where the command lines of the processes that mention a word come from:
// the system's process list, or a test's own.
using CommandLineSource =
    std::function<error::Result<std::vector<std::string>>(const std::string& word)>;

class Discovery {
 public:
  explicit Discovery(timing::SleepFunc sleep = timing::RealSleep(),
                     CommandLineSource commandLines = process::CommandLinesMentioning)
      : sleep_(std::move(sleep)), commandLines_(std::move(commandLines)) {}

  // Looks every 10 seconds until the client shows a port or a token (either
  // is enough). A failed look returns its error at once, without a pause.
  [[nodiscard]] error::Result<PortAndToken> waitForPortAndToken(
      const opsys::OpSys& opSys);

  // One look. Two empty texts and no error: the client was not found. Asks
  // the user on standard output to open the client once per absence, and
  // logs each further look that misses it. A client whose command line
  // cannot be read counts as not found; why is printed once.
  [[nodiscard]] error::Result<PortAndToken> getClientInfo(
      const opsys::OpSys& opSys);

  bool clientErrorDisplayed() const { return clientErrorDisplayed_; }

 private:
  const timing::SleepFunc sleep_;
  const CommandLineSource commandLines_;  // on macOS (and Linux)
  bool clientErrorDisplayed_ = false;
  bool unreadableDisplayed_ = false;
};

// The command lines of the running "LeagueClientUx.exe" processes, read
// from the process table and printed as wmic prints them, in UTF-8. Only
// where the table cannot be read does wmic list them; fails when both fail,
// or when wmic lists a client without its command line. For a client whose
// command line cannot be read at all, the port and token of its lockfile
// (FindLockfile) are given in the command line's form. `unreadable` (when
// given) receives why no client's command line could be read although one
// runs and no lockfile served, or "".
[[nodiscard]] error::Result<std::string> getProcessesWindows(
    std::string* unreadable = nullptr);

// The port and the password (the token) of a client's lockfile,
// "name:pid:port:password:protocol"; nothing when it is not of that form.
std::optional<PortAndToken> ParseLockfile(std::string_view text);

// How far above its program's folder a client's lockfile may lie: the
// program may sit in a folder of the install folder.
inline constexpr int kLockfileLevelsUp = 2;

// The first usable lockfile in the folder of one of the program files
// `images` (full Windows paths), or in a parent folder up to
// kLockfileLevelsUp above it.
std::optional<PortAndToken> FindLockfile(const std::vector<std::string>& images);

// The command line of every process mentioning LeagueClientUx, one a line,
// from `commandLines`.
[[nodiscard]] error::Result<std::string> getProcessesMac(
    const CommandLineSource& commandLines = process::CommandLinesMentioning);

// The listing `wmic` printed, as UTF-8 text: it writes UTF-16 with a
// byte-order mark to a pipe on some systems and ANSI text with "\r\r\n" line
// ends on others.
std::string DecodeWindowsListing(const std::string& bytes);

}  // namespace discovery
