#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "discovery/discovery.h"
#include "process/process.h"
#include "process/process_windows.h"
#include "temp_dir.h"
#include "text/windows_text.h"

namespace discovery {
namespace {

using ::testing::HasSubstr;

// A running LeagueClientUx.exe carrying `args`, stopped when it goes; the
// stand-in's program, or a copy of it at `exe`.
class StandIn {
 public:
  explicit StandIn(const std::string& args, const std::string& exe = VARO_CLIENT_STAND_IN) {
    std::wstring line = L"\"" + text::Widen(exe) + L"\" " + text::Widen(args);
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

// Wine's wmic (as a broken WMI service) starts and fails on the query; the
// process table, read first, is all a look needs.
TEST(DiscoveryWindowsTest, AWmicThatFailsDoesNotMatterBesideTheProcessTable) {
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

// A client run as administrator keeps its command line from us; its
// lockfile, beside its program or in a folder above, has the port and the
// token. Without one, the user is told why once.
TEST(DiscoveryWindowsTest, AClientWhoseCommandLineIsKeptFromUsIsFoundByItsLockfile) {
  testing_support::TempDir dir;
  const std::string install = dir.Join("League of Legends");
  const std::string exe = install + "/LeagueClientUx.exe";
  std::filesystem::create_directories(text::Widen(install));
  std::filesystem::copy_file(text::Widen(VARO_CLIENT_STAND_IN), text::Widen(exe));
  StandIn client("--app-port=50126 --remoting-auth-token=hidden --hide-command-line", exe);
  ASSERT_TRUE(client.started()) << text::LastErrorText();
  // The stand-in empties its command line once it runs, where a client run
  // as administrator hides it from the start: the looks wait for that.
  for (int i = 0; i < 500; ++i) {
    auto table = process::CommandLinesOf("LeagueClientUx.exe");
    if (table && table->lines.empty() && !table->unreadable.empty()) break;
    Sleep(10);
  }
  Discovery d([](std::chrono::milliseconds) {});

  testing::internal::CaptureStdout();
  for (int look = 0; look < 2; ++look) {
    auto info = d.getClientInfo({opsys::windows, "windows"});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->port, "");
    EXPECT_EQ(info->authToken, "");
  }
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_THAT(said, testing::StartsWith("unable to read the command line of "
                                        "LeagueClientUx.exe (process "));
  EXPECT_THAT(said, testing::EndsWith("): it reads as empty; the client seems to run as "
                                      "administrator, so varo must too\n"));
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;

  testing_support::WriteFile(dir.Join("lockfile"), "LeagueClient:4242:50127:Up-one_1:https");
  auto above = d.getClientInfo({opsys::windows, "windows"});
  ASSERT_TRUE(above) << above.error().message;
  EXPECT_EQ(above->port, "50127");
  EXPECT_EQ(above->authToken, "Up-one_1");

  testing_support::WriteFile(install + "/lockfile", "LeagueClient:4242:50128:Beside:https");
  auto beside = d.getClientInfo({opsys::windows, "windows"});
  ASSERT_TRUE(beside) << beside.error().message;
  EXPECT_EQ(beside->port, "50128");
  EXPECT_EQ(beside->authToken, "Beside");
}

TEST(DiscoveryWindowsTest, UnreadableCommandLinesCountOnlyWhenNoneCouldBeRead) {
  using process::FoundProcess;
  const auto collect = [](std::vector<FoundProcess> found) {
    return process::CollectCommandLines("LeagueClientUx.exe", found);
  };
  const FoundProcess client{7, L"LeagueClientUx.exe --app-port=1 --remoting-auth-token=\u00e9",
                            L""};
  const FoundProcess elevated{8, DWORD{ERROR_ACCESS_DENIED}, L""};
  const FoundProcess ended{9, DWORD{ERROR_INVALID_PARAMETER}, L""};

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

  // A command line that reads as empty was kept from us too; the program
  // files of those not read are named for the lockfile.
  const FoundProcess blank{10, std::wstring(), L"C:\\Riot Games\\League of Legends\\"
                                               L"LeagueClientUx.exe"};
  auto hidden = collect({blank, ended});
  EXPECT_THAT(hidden.unreadable, HasSubstr("(process 10): it reads as empty; the client seems "
                                           "to run as administrator"));
  EXPECT_EQ(hidden.unreadableImages,
            std::vector<std::string>{"C:\\Riot Games\\League of Legends\\LeagueClientUx.exe"});
  EXPECT_TRUE(collect({blank, client}).unreadableImages.empty());
}

}  // namespace
}  // namespace discovery
