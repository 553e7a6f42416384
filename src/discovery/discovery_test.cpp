#include "discovery/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "plog/plog.h"
#include "temp_dir.h"

namespace discovery {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing_support::TempDir;
using testing_support::WriteFile;

const opsys::OpSys kMac{opsys::mac, "darwin"};
const opsys::OpSys kWindows{opsys::windows, "windows"};

// Stands in for the process list: the command lines a Discovery made by
// New() gets, and a fake "wmic" first on PATH (which Windows' listing runs
// here, where it has no process table) printing the same text. The test
// rewrites them between looks. Collects the log and standard output.
class DiscoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH");
    const std::string bin = dir_.Join("bin");
    std::filesystem::create_directory(bin);
    const std::string script = bin + "/wmic";
    WriteFile(script, "#!/bin/sh\ncat '" + dir_.Join("listing") + "'\n");
    chmod(script.c_str(), 0755);
    setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    log_ = std::tmpfile();
    plog::SetOutputForTesting(log_);
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    plog::SetOutputForTesting(nullptr);
    std::fclose(log_);
    testing::internal::GetCapturedStdout();
    setenv("PATH", old_path_.c_str(), 1);
  }

  // The processes' command lines, one a line.
  void Listing(const std::string& text) {
    WriteFile(dir_.Join("listing"), text);
    lines_.clear();
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines_.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    failure_.clear();
  }
  // The process list cannot be had, for `why`.
  void ListingFails(const std::string& why) { failure_ = why; }

  Discovery New(timing::SleepFunc sleep = [](std::chrono::milliseconds) {}) {
    return Discovery(std::move(sleep),
                     [this](const std::string& word) -> error::Result<std::vector<std::string>> {
                       asked_.push_back(word);
                       if (!failure_.empty()) return error::Errorf("%s", failure_);
                       return lines_;
                     });
  }

  // Log lines since the last call, without their timestamps.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    plog::ReadOutputForTesting([&] {
      std::fflush(log_);
      std::fseek(log_, log_read_, SEEK_SET);
      char line[1024];
      while (std::fgets(line, sizeof line, log_) != nullptr) lines.emplace_back(line + 20);
      log_read_ = std::ftell(log_);
    });
    return lines;
  }
  std::string Stdout() {
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return out;
  }

  TempDir dir_;
  std::vector<std::string> lines_;
  std::string failure_;
  std::vector<std::string> asked_;  // the words the list was asked for
  std::string old_path_;
  std::FILE* log_ = nullptr;
  long log_read_ = 0;
};

TEST_F(DiscoveryTest, ReadsPortAndTokenFromTheListing) {
  const struct {
    const char* listing;
    const char* port;
    const char* token;
  } cases[] = {
      {"501 1234 ?? 0:01.00 /Applications/League of Legends.app/LeagueClientUx "
       "--app-port=52437 --remoting-auth-token=AbC_-12xyz --app-pid=99\n",
       "52437", "AbC_-12xyz"},
      {"\"C:/Riot Games/LeagueClientUx.exe\" \"--remoting-auth-token=q-W_e\" "
       "\"--app-port=6000\"\n",
       "6000", "q-W_e"},
      {"LeagueClientUx --app-port=1 --remoting-auth-token=first\n"
       "LeagueClientUx --remoting-auth-token=second --app-port=2\n",
       "1", "first"},
      {"LeagueClientUx --app-port=x --remoting-auth-token=tok\n", "", "tok"},
      {"LeagueClientUx --app-port=77 --remoting-auth-token=tok.en\n", "77", "tok"},
  };
  Discovery d = New();
  for (const auto& c : cases) {
    Listing(c.listing);
    auto info = d.getClientInfo(kMac);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->port, c.port) << c.listing;
    EXPECT_EQ(info->authToken, c.token) << c.listing;
  }
  // The short name macOS keeps of the client's program holds the word.
  EXPECT_THAT(asked_, testing::Each(std::string("LeagueClientUx")));
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Stdout(), "");
}

TEST_F(DiscoveryTest, WindowsListingWorksTheSameWay) {
  Listing("CommandLine\r\r\n\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" "
          "\"--app-port=50123\" \"--remoting-auth-token=Zz9\"\r\r\n\r\r\n");
  Discovery d = New();
  auto info = d.getClientInfo(kWindows);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->port, "50123");
  EXPECT_EQ(info->authToken, "Zz9");
}

// wmic lists a client run as administrator with a blank command line: that
// client is there, so the process table is asked (here, where there is
// none, the look fails) instead of the user being told to open it.
TEST_F(DiscoveryTest, AWindowsListingWithABlankCommandLineIsNoAbsentClient) {
  Listing("CommandLine  \r\r\n             \r\r\n\r\r\n");
  Discovery d = New();
  auto info = d.getClientInfo(kWindows);
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error().message,
              testing::StartsWith("Unable to get current windows processes: "));
  EXPECT_EQ(Stdout(), "");
}

TEST(LockfileTest, PortAndPasswordAreTheThirdAndFourthFields) {
  const struct {
    const char* text;
    const char* port;  // nullptr: not a lockfile
    const char* token;
  } cases[] = {
      {"LeagueClient:15124:58973:9Hx-_rkq0bSOHU2cV0bKgQ:https", "58973",
       "9Hx-_rkq0bSOHU2cV0bKgQ"},
      {"LeagueClient:1:2:tok:https\r\n", "2", "tok"},
      {"LeagueClient:1::tok:https", nullptr, nullptr},
      {"LeagueClient:1:2x:tok:https", nullptr, nullptr},
      {"LeagueClient:1:2::https", nullptr, nullptr},
      {"LeagueClient:1:2:tok", nullptr, nullptr},
      {"LeagueClient:1:2:tok:https:more", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto found = ParseLockfile(c.text);
    if (c.port == nullptr) {
      EXPECT_FALSE(found) << c.text;
      continue;
    }
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->port, c.port);
    EXPECT_EQ(found->authToken, c.token);
  }
}

TEST(DecodeWindowsListingTest, BothEncodingsGiveTheSameText) {
  const std::string line =
      "\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" \"--app-port=50123\" "
      "\"--remoting-auth-token=Zz9\" \"--locale=日本\"";
  const std::string want = "CommandLine\n" + line + "\n\n";
  // ANSI (here plain UTF-8) with the console's doubled carriage returns.
  EXPECT_EQ(DecodeWindowsListing("CommandLine\r\r\n" + line + "\r\r\n\r\r\n"), want);
  // UTF-16 little-endian with a byte-order mark, as wmic writes to a pipe.
  std::string utf16 = "\xFF\xFE";
  const std::u16string units = u"CommandLine\r\r\n\"C:/Riot Games/League of Legends/"
                               u"LeagueClientUx.exe\" \"--app-port=50123\" "
                               u"\"--remoting-auth-token=Zz9\" \"--locale=日本\"\r\r\n\r\r\n";
  for (char16_t u : units) {
    utf16.push_back(static_cast<char>(u & 0xFF));
    utf16.push_back(static_cast<char>(u >> 8));
  }
  EXPECT_EQ(DecodeWindowsListing(utf16), want);
}

TEST_F(DiscoveryTest, TheRequestToOpenTheClientFollowsTheStateTable) {
  Discovery d = New();
  const auto look = [&](const std::string& listing) {
    Listing(listing);
    auto info = d.getClientInfo(kMac);
    return info ? info->port + "|" + info->authToken : "error";
  };
  const std::string absent = "LeagueClientUx helper without arguments\n";
  const std::string found = "LeagueClientUx --app-port=9 --remoting-auth-token=t\n";
  const std::string port_only = "LeagueClientUx --app-port=9\n";

  EXPECT_EQ(look(absent), "|");
  EXPECT_EQ(Stdout(), "Please open the League of Legends client\n");
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(d.clientErrorDisplayed());

  EXPECT_EQ(look(absent), "|");
  EXPECT_EQ(Stdout(), "");
  EXPECT_THAT(Log(), ElementsAre("League of Legends client must be running (portMatch)\n"));

  EXPECT_EQ(look(found), "9|t");
  EXPECT_FALSE(d.clientErrorDisplayed());
  EXPECT_EQ(look(absent), "|");
  EXPECT_EQ(Stdout(), "Please open the League of Legends client\n");

  EXPECT_EQ(look(port_only), "|");
  EXPECT_FALSE(d.clientErrorDisplayed());
  EXPECT_THAT(Log(), ElementsAre("League of Legends client must be running (authMatch)\n"));
  EXPECT_EQ(look(port_only), "|");
  EXPECT_THAT(Log(), ElementsAre("League of Legends client must be running (authMatch)\n"));
  EXPECT_EQ(Stdout(), "");

  // No such process at all is an absent client too.
  EXPECT_EQ(look(""), "|");
  EXPECT_EQ(Stdout(), "Please open the League of Legends client\n");
  // A failing listing leaves the flag as it was.
  ListingFails("no process list");
  EXPECT_FALSE(d.getClientInfo(kMac));
  EXPECT_TRUE(d.clientErrorDisplayed());
  EXPECT_EQ(look(absent), "|");
  EXPECT_EQ(Stdout(), "");
  EXPECT_THAT(Log(), ElementsAre("League of Legends client must be running (portMatch)\n"));
}

TEST_F(DiscoveryTest, ListingFailures) {
  Discovery d = New();
  ListingFails("open /proc: Permission denied");
  auto mac = d.getClientInfo(kMac);
  ASSERT_FALSE(mac);
  EXPECT_EQ(mac.error().message,
            "Unable to get current mac processes: open /proc: Permission denied");

  const std::string bin = dir_.Join("bin");
  WriteFile(bin + "/wmic", "#!/bin/sh\nexit 44\n");
  auto windows = d.getClientInfo(kWindows);
  ASSERT_FALSE(windows);
  // Here, without a process table, wmic stood in and failed: both reasons.
  EXPECT_EQ(windows.error().message,
            "Unable to get current windows processes: wmic: exit status 44; process table: "
            "listing LeagueClientUx.exe processes directly is supported on Windows only");

  // A wmic that cannot be started is no reason of its own.
  setenv("PATH", dir_.Join("empty").c_str(), 1);
  auto missing = d.getClientInfo(kWindows);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Unable to get current windows processes: listing LeagueClientUx.exe processes "
            "directly is supported on Windows only");

  auto none = d.getClientInfo(opsys::OpSys{opsys::none, "plan9"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Unrecognized GOOS: plan9");
  EXPECT_TRUE(Log().empty());
}

TEST_F(DiscoveryTest, WaitLooksEveryTenSecondsUntilEitherValueShows) {
  int pauses = 0;
  Discovery d = New([&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, std::chrono::seconds(10));
    ++pauses;
    if (pauses == 2) Listing("LeagueClientUx --app-port=x --remoting-auth-token=!\n");
    if (pauses == 3) Listing("LeagueClientUx --app-port= --remoting-auth-token=tok\n");
  });
  Listing("LeagueClientUx helper\n");
  auto info = d.waitForPortAndToken(kMac);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->port, "");
  EXPECT_EQ(info->authToken, "tok");
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(Stdout(), "Please open the League of Legends client\n");
  EXPECT_THAT(Log(), ElementsAre("League of Legends client must be running (portMatch)\n"));

  // A failing look comes back at once.
  pauses = 0;
  ListingFails("no process list");
  EXPECT_FALSE(d.waitForPortAndToken(kMac));
  EXPECT_EQ(pauses, 0);
}

}  // namespace
}  // namespace discovery
