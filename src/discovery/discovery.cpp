#include "discovery/discovery.h"

#include <cstdio>
#include <regex>

#include "constants/constants.h"
#include "plog/plog.h"
#include "process/process.h"
#include "text/utf8.h"

namespace discovery {
namespace {

error::Result<std::regex> BuildMatcher(const char* pattern) {
  try {
    return std::regex(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    return error::Errorf("%s", e.what());
  }
}

// The leftmost match of `matcher` in `text`, or "".
std::string FindFirst(const std::regex& matcher, const std::string& text) {
  std::smatch match;
  if (!std::regex_search(text, match, matcher)) return "";
  return match.str(0);
}

// The second piece of `text` split at "=": what follows the only sign.
std::string AfterSign(const std::string& text) {
  const size_t first = text.find('=');
  if (first == std::string::npos) return "";
  const size_t second = text.find('=', first + 1);
  return text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                            : second - first - 1);
}

}  // namespace

std::string DecodeWindowsListing(const std::string& bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    text::UTF16Decoder decoder;
    decoder.Append(units, text);
    decoder.Finish(text);
  } else {
    text = bytes;
  }
  // One line feed per line, whatever the console added.
  std::string lines;
  lines.reserve(text.size());
  for (char c : text) {
    if (c != '\r') lines.push_back(c);
  }
  return lines;
}

error::Result<std::string> getProcessesWindows(std::string* unreadable) {
  auto out = process::Output(
      "wmic", {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"});
  if (out) return DecodeWindowsListing(*out);
  // Recent Windows comes without wmic, and a broken WMI service (or Wine's
  // wmic, which cannot filter) makes it fail: the process table holds the
  // same command lines, printed here as wmic would.
  auto table = process::CommandLinesOf("LeagueClientUx.exe");
  if (!table) {
    const std::string reason =
        process::NotStarted(out.error())
            ? table.error().message
            : "wmic: " + out.error().message + "; process table: " + table.error().message;
    return error::Errorf("Unable to get current windows processes: %s", reason);
  }
  if (unreadable != nullptr) *unreadable = table->unreadable;
  std::string listing = "CommandLine\n";
  for (const auto& line : table->lines) listing += line + "\n";
  return listing;
}

error::Result<std::string> getProcessesMac() {
  // Linux's "ps -A" prints no arguments; there the listing asks for the
  // whole command lines.
  const char* pipeline = opsys::Current().String() == "linux"
                             ? "ps -A -o args | grep LeagueClientUx"
                             : "ps -A | grep LeagueClientUx";
  auto out = process::Output("bash", {"-c", pipeline});
  if (!out) return error::Wrap(out.error(), "Unable to get current mac processes: %s");
  return out;
}

error::Result<PortAndToken> Discovery::waitForPortAndToken(const opsys::OpSys& opSys) {
  for (;;) {
    auto info = getClientInfo(opSys);
    if (!info) return std::unexpected(info.error());
    if (!info->port.empty() || !info->authToken.empty()) return info;
    sleep_(constants::kClientPollInterval);
  }
}

error::Result<PortAndToken> Discovery::getClientInfo(const opsys::OpSys& opSys) {
  error::Result<std::string> listing;
  std::string unreadable;
  if (opSys.opSys == opsys::windows) {
    listing = getProcessesWindows(&unreadable);
  } else if (opSys.IsMac()) {
    listing = getProcessesMac();
  } else {
    return error::Errorf("Unrecognized GOOS: %s", opSys.String());
  }
  if (!listing) return std::unexpected(listing.error());

  auto portMatcher = BuildMatcher("--app-port=([0-9]*)");
  if (!portMatcher) {
    return error::Wrap(portMatcher.error(), "Unable to build Regex matcher for app port: %s");
  }
  const std::string portMatch = FindFirst(*portMatcher, *listing);
  if (portMatch.empty() && !unreadable.empty()) {
    // The client runs, out of our reach: nothing to do but wait for it to
    // be restarted, or for varo to be.
    if (!unreadableDisplayed_) {
      std::printf("%s\n", unreadable.c_str());
      std::fflush(stdout);
      unreadableDisplayed_ = true;
    }
    return PortAndToken{};
  }
  if (portMatch.empty()) {
    if (!clientErrorDisplayed_) {
      std::printf("Please open the League of Legends client\n");
      std::fflush(stdout);
      clientErrorDisplayed_ = true;
    } else {
      plog::Periodicf("League of Legends client must be running (portMatch)\n");
    }
    return PortAndToken{};
  }
  clientErrorDisplayed_ = false;
  unreadableDisplayed_ = false;
  const std::string port = AfterSign(portMatch);

  auto authMatcher = BuildMatcher("--remoting-auth-token=([0-9A-Za-z_-]*)");
  if (!authMatcher) {
    return error::Wrap(authMatcher.error(),
                       "Unable to build Regex matcher for auth token: %s");
  }
  const std::string authMatch = FindFirst(*authMatcher, *listing);
  if (authMatch.empty()) {
    plog::Periodicf("League of Legends client must be running (authMatch)\n");
    return PortAndToken{};
  }
  return PortAndToken{port, AfterSign(authMatch)};
}

}  // namespace discovery
