#include "ui/ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "constants/constants.h"
#include "fake_client_api.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace ui {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing::UnorderedElementsAre;
using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kPrompt[] =
    "Please enter a champion name to save their game settings, or \"exit\" to quit. "
    "Enter \"default\" to change default settings\n";

TEST(ParseStringTest, NormalisesAConsoleLine) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"  AhRi  \n", "ahri"},
      {"ExIt\r\n", "exit"},
      {"\tDr. Mundo \u3000\n", "dr. mundo"},
      {"a\rb\n", "a\rb"},
      {"li\nne\n", "line"},
      {"   \n", ""},
      {"ÉLISE", "élise"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseString(c.in), c.want) << c.in;
}

TEST(PlainValueTest, ShowsValuesPlainly) {
  const json::Value text("[q]"), yes(true), no(false), whole(100.0), half(0.5),
      null, list(json::List{1, "a"}), object(json::Object{{"b", 1}, {"a", true}});
  EXPECT_EQ(PlainValue(&text), "[q]");
  EXPECT_EQ(PlainValue(&yes), "true");
  EXPECT_EQ(PlainValue(&no), "false");
  EXPECT_EQ(PlainValue(&whole), "100");
  EXPECT_EQ(PlainValue(&half), "0.5");
  EXPECT_EQ(PlainValue(&null), "<nil>");
  EXPECT_EQ(PlainValue(nullptr), "<nil>");
  EXPECT_EQ(PlainValue(&list), R"([1,"a"])");
  EXPECT_EQ(PlainValue(&object), R"({"a":true,"b":1})");
}

// A UI against the fake client with a store in a fresh home.
class UiTest : public testing::Test {
 protected:
  void SetUp() override {
    db_ = testing_support::OpenStoreIn(home_);
    client_ = lolclient::NewLoLClient(api_.token(), constants::kClientURLTemplate,
                                      std::to_string(api_.port()));
  }
  std::shared_ptr<UI> Ui() {
    return std::make_shared<UI>(client_, db_, [this](const std::function<void()>& ready) {
      ready();
      ++lines_taken_;
      if (on_line_) on_line_();
      return std::string("\n");
    });
  }
  void PutDefault(const std::string& json) {
    ASSERT_TRUE(db_->PutDefaultSettings(*gamesettings::Decode(json, json::Extent::kWholeText)));
  }
  // What handling `line` prints, and its outcome.
  std::string Handle(UI& ui, const std::string& line,
                     iopublisher::IOListener::Outcome* outcome = nullptr) {
    testing::internal::CaptureStdout();
    auto result = ui.HandleInput(line);
    const std::string out = testing::internal::GetCapturedStdout();
    if (outcome != nullptr) *outcome = result;
    return out;
  }

  TempDir home_;
  fake::ClientApi api_;
  std::shared_ptr<settingsdb::SettingsDB> db_;
  std::shared_ptr<lolclient::LoLClient> client_;
  int lines_taken_ = 0;
  std::function<void()> on_line_;
  LogCapture log_;
};

TEST_F(UiTest, CheckDefaultCapturesAfterEnter) {
  api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  on_line_ = [&] { api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[e]"}})"); };
  testing::internal::CaptureStdout();
  auto ui = NewUI(client_, db_, [&](const std::function<void()>& ready) {
    ready();
    ++lines_taken_;
    on_line_();
    return std::string("anything\n");
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "No default settings detected. Change your settings to a good default, then "
            "press \"Enter\"\n");
  ASSERT_TRUE(ui) << ui.error().message;
  EXPECT_EQ(lines_taken_, 1);
  EXPECT_EQ(ReadFile("default.json"), R"({"HUDEvents":{"evtCastSpell1":"[e]"}})");

  // With a default in place nothing is asked.
  testing::internal::CaptureStdout();
  auto again = NewUI(client_, db_, [&](const std::function<void()>&) {
    ++lines_taken_;
    return std::string();
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(again);
  EXPECT_EQ(lines_taken_, 1);
}

TEST_F(UiTest, CheckDefaultFailures) {
  testing::internal::CaptureStdout();
  WriteFile("default.json", "[");
  auto unreadable = NewUI(client_, db_, [](const std::function<void()>&) { return std::string(); });
  ASSERT_FALSE(unreadable);
  EXPECT_THAT(unreadable.error().message,
              StartsWith("unable to check default settings: unable to get default "
                         "settings: unable parse data file into champion settings: "));
  WriteFile("default.json", "");
  api_.Stop();
  auto gone = NewUI(client_, db_, [](const std::function<void()>&) { return std::string(); });
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error().message,
              StartsWith("unable to check default settings: unable to get default "
                         "settings: Error performing GetGameSettings request: "));
  testing::internal::GetCapturedStdout();
}

TEST_F(UiTest, ExitInAnyCaseQuitsWithGoodbyeInTheLog) {
  auto ui = Ui();
  for (const char* line : {"exit\n", "  ExIt \r\n", "EXIT"}) {
    iopublisher::IOListener::Outcome outcome;
    EXPECT_EQ(Handle(*ui, line, &outcome), "") << line;
    EXPECT_TRUE(outcome.quit);
    EXPECT_TRUE(outcome.error);
  }
  EXPECT_EQ(log_.Lines(), std::vector<std::string>(3, "Goodbye!\n"));
}

TEST_F(UiTest, EmptyLinesPrintNothing) {
  auto ui = Ui();
  for (const char* line : {"\n", "   \t \n", ""}) {
    iopublisher::IOListener::Outcome outcome;
    EXPECT_EQ(Handle(*ui, line, &outcome), "");
    EXPECT_FALSE(outcome.quit);
  }
  EXPECT_TRUE(api_.requests().empty());
}

TEST_F(UiTest, CapturingANewNameAndThenAgain) {
  PutDefault(R"({"HUDEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"},
                 "GameEvents":{"evtSmartCast":false,"Volume":0.5}})");
  api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[w]",
                                    "evtNew":"[n]"},
                       "GameEvents":{"evtSmartCast":true,"Volume":0.5}})");
  auto ui = Ui();
  const std::string out = Handle(*ui, "  AhRi  \n");
  EXPECT_THAT(out, StartsWith("Champion settings saved\nDifferences from default settings:\n"));
  EXPECT_THAT(out, testing::EndsWith("\n\n"));
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end() - 1),
              UnorderedElementsAre("CastSpell1: [q] -> [e]", "New: <nil> -> [n]",
                                   "SmartCast: false -> true"));
  EXPECT_EQ(ReadFile("ahri.json"),
            R"({"GameEvents":{"Volume":0.5,"evtSmartCast":true},)"
            R"("HUDEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[w]","evtNew":"[n]"}})");

  EXPECT_EQ(Handle(*ui, "ahri\n"),
            "Champion settings overwritten\nDifferences from previously saved settings:\n\n");

  api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[r]","evt":1}})");
  const std::string changed = Handle(*ui, "AHRI\n");
  EXPECT_THAT(changed, HasSubstr("CastSpell1: [e] -> [r]\n"));
  EXPECT_THAT(changed, HasSubstr("CastSpell2: [w] -> <nil>\n"));
  EXPECT_THAT(changed, HasSubstr("\n: <nil> -> 1\n"));
  EXPECT_THAT(changed, HasSubstr("Volume: 0.5 -> <nil>\n"));
}

TEST_F(UiTest, DefaultIsAnOrdinaryName) {
  api_.SetSettings(R"({"s":{"a":1}})");
  auto ui = Ui();
  // No default (it went away since start-up): stored, compared with itself.
  EXPECT_EQ(Handle(*ui, "default\n"),
            "Champion settings saved\nDifferences from default settings:\n\n");
  api_.SetSettings(R"({"s":{"a":2}})");
  EXPECT_EQ(Handle(*ui, "Default\n"),
            "Champion settings overwritten\nDifferences from previously saved "
            "settings:\na: 1 -> 2\n\n");
  EXPECT_EQ(ReadFile("default.json"), R"({"s":{"a":2}})");
}

TEST_F(UiTest, NewNameWithoutDefaultListsEverySetting) {
  api_.SetSettings(R"({"s":{"evtA":"[a]","b":true}})");
  auto ui = Ui();
  const std::string out = Handle(*ui, "zed\n");
  EXPECT_THAT(out, HasSubstr("A: <nil> -> [a]\n"));
  EXPECT_THAT(out, HasSubstr("b: <nil> -> true\n"));
}

TEST_F(UiTest, FailuresReturnTheirErrors) {
  auto ui = Ui();
  iopublisher::IOListener::Outcome outcome;

  WriteFile("broken.json", "{");
  EXPECT_EQ(Handle(*ui, "broken\n", &outcome), "");
  ASSERT_FALSE(outcome.error);
  EXPECT_THAT(outcome.error.error().message,
              StartsWith("unable to get game settings: unable parse data file"));

  EXPECT_EQ(Handle(*ui, "a/b\n", &outcome), "");
  ASSERT_FALSE(outcome.error);
  EXPECT_THAT(outcome.error.error().message, StartsWith("unable to get game settings: invalid name"));

  WriteFile("default.json", "{");
  EXPECT_EQ(Handle(*ui, "ahri\n", &outcome), "Champion settings saved\n\n");
  ASSERT_FALSE(outcome.error);
  EXPECT_THAT(outcome.error.error().message,
              StartsWith("Unable to get default game settings: unable parse data file"));
  EXPECT_NE(ReadFile("ahri.json"), "<missing>");

  api_.Stop();
  EXPECT_EQ(Handle(*ui, "zed\n", &outcome), "\n");
  ASSERT_FALSE(outcome.error);
  EXPECT_THAT(outcome.error.error().message,
              StartsWith("Unable to get new game settings: Error performing "
                         "GetGameSettings request: "));
  EXPECT_FALSE(outcome.quit);
}

TEST_F(UiTest, PromptText) {
  auto ui = Ui();
  testing::internal::CaptureStdout();
  ui->PreInput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kPrompt);
}

TEST(UiDeathTest, EndLoopEndsTheProcessWithStatusZero) {
  UI ui(nullptr, nullptr, [](const std::function<void()>&) { return std::string(); });
  EXPECT_EXIT(ui.EndLoop(), testing::ExitedWithCode(0), "");
}

// A port on 127.0.0.1 that takes connections and never answers: a request
// to it waits for good. The process's, so it goes when the process ends.
int SilentPort() {
#if defined(_WIN32)
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
  const auto s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 4) != 0) {
    return 0;
  }
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

TEST(UiDeathTest, EndLoopEndsTheProcessWhileAnotherThreadWaitsForAnAnswer) {
  EXPECT_EXIT(
      {
        const int port = SilentPort();
        if (port == 0) std::_Exit(3);
        const auto client = lolclient::NewLoLClient("t", constants::kClientURLTemplate,
                                                    std::to_string(port));
        std::thread([client] { (void)client->GetGameSession(); }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        UI ui(nullptr, nullptr, [](const std::function<void()>&) { return std::string(); });
        ui.EndLoop();
      },
      testing::ExitedWithCode(0), "");
}

#if !defined(_WIN32)
// Standard output on a socket that keeps the bounds of each write: every
// line a capture prints must arrive as one write of its own, so that a
// prompt printed by the other thread never lands inside it.
TEST_F(UiTest, EachLineGoesOutInOneWrite) {
  PutDefault(R"({"HUDEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})");
  api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[r]"}})");
  auto ui = Ui();
  int writes[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, writes), 0);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(writes[0], 1);
  // Unbuffered, each stdio call is a write: only one call per line passes.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ui->HandleInput("Ahri\n");
  ui->PreInput();
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  dup2(saved, 1);
  close(saved);
  close(writes[0]);

  std::vector<std::string> packets;
  char packet[65536];
  for (ssize_t n; (n = recv(writes[1], packet, sizeof packet, MSG_DONTWAIT)) > 0;) {
    packets.emplace_back(packet, static_cast<size_t>(n));
  }
  close(writes[1]);
  EXPECT_THAT(packets, testing::ElementsAre("Champion settings saved\n",
                                            "Differences from default settings:\n",
                                            testing::_, testing::_, "\n", kPrompt));
  for (const auto& p : packets) {
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 1) << p;
  }
}
#endif

}  // namespace
}  // namespace ui
