#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "discovery/discovery.h"
#include "process/process.h"
#include "process/process_windows.h"
#include "text/windows_text.h"

namespace discovery {
namespace {

using ::testing::HasSubstr;

// A running LeagueClientUx.exe carrying `args`, stopped when it goes.
class StandIn {
 public:
  explicit StandIn(const std::string& args) {
    std::wstring line = L"\"" + text::Widen(VARO_CLIENT_STAND_IN) + L"\" " + text::Widen(args);
    // Its input is a pipe we hold open: it ends when the pipe closes.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE input = nullptr;
    if (!CreatePipe(&input, &keep_alive_, &inherit, 0)) return;
    SetHandleInformation(keep_alive_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info_);
    CloseHandle(input);
  }
  ~StandIn() {
    if (keep_alive_ != nullptr) CloseHandle(keep_alive_);
    if (!started_) return;
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  bool started() const { return started_; }

 private:
  HANDLE keep_alive_ = nullptr;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

// Empties the program search path for a while, as on a system without wmic.
class WithoutSearchPath {
 public:
  WithoutSearchPath() {
    saved_.resize(32768);
    saved_.resize(GetEnvironmentVariableW(L"PATH", saved_.data(), 32768));
    SetEnvironmentVariableW(L"PATH", L"");
  }
  ~WithoutSearchPath() { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }

 private:
  std::wstring saved_;
};

TEST(DiscoveryWindowsTest, ProcessTableListsTheClientsCommandLine) {
  const std::string args = "--app-port=50123 --remoting-auth-token=Ab-c_9 --app-pid=7";
  StandIn client(args);
  ASSERT_TRUE(client.started()) << text::LastErrorText();

  auto table = process::CommandLinesOf("leagueclientux.EXE");
  ASSERT_TRUE(table) << table.error().message;
  ASSERT_EQ(table->lines.size(), 1u);
  EXPECT_THAT(table->lines.front(), HasSubstr("LeagueClientUx.exe\" " + args));

  auto none = process::CommandLinesOf("NoSuchProgram.exe");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->lines.empty());
}

TEST(DiscoveryWindowsTest, WithoutWmicTheClientIsFoundInTheProcessTable) {
  StandIn client("--app-port=50124 --remoting-auth-token=tok3n");
  ASSERT_TRUE(client.started()) << text::LastErrorText();
  WithoutSearchPath no_wmic;
  auto wmic = process::Output("wmic", {});
  ASSERT_TRUE(!wmic && process::NotStarted(wmic.error()));

  Discovery d([](std::chrono::milliseconds) {});
  auto info = d.getClientInfo({opsys::windows, "windows"});
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->port, "50124");
  EXPECT_EQ(info->authToken, "tok3n");
}

// Wine's wmic (as a broken WMI service) starts and fails on the query.
TEST(DiscoveryWindowsTest, AWmicThatFailsGivesWayToTheProcessTable) {
  auto wmic = process::Output(
      "wmic", {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"});
  if (wmic || process::NotStarted(wmic.error())) {
    GTEST_SKIP() << "this system's wmic does not fail";
  }
  StandIn client("--app-port=50125 --remoting-auth-token=fallback");
  ASSERT_TRUE(client.started()) << text::LastErrorText();
  Discovery d([](std::chrono::milliseconds) {});
  auto info = d.getClientInfo({opsys::windows, "windows"});
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->port, "50125");
  EXPECT_EQ(info->authToken, "fallback");
}

TEST(DiscoveryWindowsTest, UnreadableCommandLinesCountOnlyWhenNoneCouldBeRead) {
  using process::FoundProcess;
  const auto collect = [](std::vector<FoundProcess> found) {
    return process::CollectCommandLines("LeagueClientUx.exe", found);
  };
  const FoundProcess client{7, L"LeagueClientUx.exe --app-port=1 --remoting-auth-token=\u00e9"};
  const FoundProcess elevated{8, DWORD{ERROR_ACCESS_DENIED}};
  const FoundProcess ended{9, DWORD{ERROR_INVALID_PARAMETER}};

  auto denied = collect({elevated, ended});
  EXPECT_TRUE(denied.lines.empty());
  EXPECT_THAT(denied.unreadable,
              HasSubstr("unable to read the command line of LeagueClientUx.exe (process 8): "));
  EXPECT_THAT(denied.unreadable, HasSubstr("as administrator"));

  auto mixed = collect({elevated, client, ended});
  EXPECT_EQ(mixed.lines, std::vector<std::string>{
                             "LeagueClientUx.exe --app-port=1 --remoting-auth-token=\u00e9"});
  EXPECT_EQ(mixed.unreadable, "");

  auto gone = collect({ended});
  EXPECT_TRUE(gone.lines.empty());
  EXPECT_EQ(gone.unreadable, "");
}

}  // namespace
}  // namespace discovery
