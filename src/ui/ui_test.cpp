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
#include "datadragon/models/champions.h"
#include "fake_client_api.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "testdata.h"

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

// The champions of the real list.
const ChampionNames& RealNames() {
  static const ChampionNames names = [] {
    auto list = models::DecodeChampionList(testdata::Read("champion-11.14.1.json"));
    return ChampionNames(*models::BuildChampionMap(*list));
  }();
  return names;
}

TEST(ChampionNamesTest, NamesAsPlayersTypeThem) {
  using Match = ChampionNames::Match;
  const struct {
    const char* typed;  // as parseString leaves it
    Match::Kind kind;
    const char* name;
  } cases[] = {
      {"ahri", Match::kExact, "Ahri"},
      {"kai'sa", Match::kExact, "Kai'Sa"},
      {"dr. mundo", Match::kExact, "Dr. Mundo"},
      {"kaisa", Match::kResolved, "Kai'Sa"},
      {"kai sa", Match::kResolved, "Kai'Sa"},
      {"chogath", Match::kResolved, "Cho'Gath"},
      {"nunu", Match::kResolved, "Nunu & Willump"},
      {"nunu and willump", Match::kNone, ""},
      {"monkeyking", Match::kResolved, "Wukong"},
      {"dr mundo", Match::kResolved, "Dr. Mundo"},
      {"drmundo", Match::kResolved, "Dr. Mundo"},
      {"jarvan iv", Match::kExact, "Jarvan IV"},
      {"jarvaniv", Match::kResolved, "Jarvan IV"},
      {"mundo", Match::kNone, ""},
      {"!!!", Match::kNone, ""},
  };
  for (const auto& c : cases) {
    const Match m = RealNames().Resolve(c.typed);
    EXPECT_EQ(m.kind, c.kind) << c.typed;
    if (c.kind != Match::kNone) {
      EXPECT_EQ(m.name, c.name) << c.typed;
    }
  }
}

TEST(ChampionNamesTest, SuggestionsPutWhatContainsTheTextFirst) {
  const struct {
    const char* typed;
    std::vector<std::string> first;  // the leading suggestions
  } cases[] = {
      {"mundo", {"Dr. Mundo"}},
      {"kaisaa", {"Kai'Sa"}},
      {"yasou", {"Yasuo"}},
      {"lee", {"Lee Sin"}},
      {"nunu and willump", {"Nunu & Willump"}},
      {"xyzzyq", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto m = RealNames().Resolve(c.typed);
    ASSERT_GE(m.suggestions.size(), c.first.size()) << c.typed;
    EXPECT_LE(m.suggestions.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(m.suggestions.begin(),
                                       m.suggestions.begin() + static_cast<long>(c.first.size())),
              c.first)
        << c.typed;
    if (c.first.empty()) {
      EXPECT_TRUE(m.suggestions.empty()) << c.typed;
    }
  }
  EXPECT_EQ(EditDistance("yasou", "yasuo"), 1u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(EditDistance("", "abc"), 3u);
}

// A UI against the fake client with a store in a fresh home.
class UiTest : public testing::Test {
 protected:
  void SetUp() override {
    db_ = testing_support::OpenStoreIn(home_);
    client_ = lolclient::NewLoLClient(api_.token(), constants::kClientURLTemplate,
                                      std::to_string(api_.port()));
  }
  std::shared_ptr<UI> Ui(ChampionNames names = {}) {
    return std::make_shared<UI>(
        client_, db_,
        [this](const std::function<void()>& ready) {
          ready();
          ++lines_taken_;
          if (on_line_) on_line_();
          return std::string("\n");
        },
        std::move(names));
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
  for (const char* line : {"exit\n", "  ExIt \r\n", "EXIT", " Quit\n"}) {
    iopublisher::IOListener::Outcome outcome;
    EXPECT_EQ(Handle(*ui, line, &outcome), "") << line;
    EXPECT_TRUE(outcome.quit);
    EXPECT_TRUE(outcome.error);
  }
  EXPECT_EQ(log_.Lines(), std::vector<std::string>(4, "Goodbye!\n"));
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

TEST_F(UiTest, NamesResolveToTheChampionOrAreNoted) {
  PutDefault(R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[e]"}})");
  auto ui = Ui(RealNames());
  EXPECT_THAT(Handle(*ui, "kaisa\n"),
              StartsWith("Champion settings saved\nSaved as Kai'Sa\nDifferences from"));
  EXPECT_EQ(ReadFile("kai'sa.json"), R"({"HUDEvents":{"evtCastSpell1":"[e]"}})");
  EXPECT_THAT(Handle(*ui, "Kai Sa\n"),
              StartsWith("Champion settings overwritten\nSaved as Kai'Sa\nDifferences from"));
  // A real name, in any case and with blanks around it, and the default:
  // nothing extra.
  for (const char* line : {"  kAI'sA \n", "DEFAULT\n"}) {
    EXPECT_THAT(Handle(*ui, line), StartsWith("Champion settings overwritten\nDifferences from"))
        << line;
  }
  EXPECT_THAT(Handle(*ui, "mundo\n"),
              StartsWith("Champion settings saved\nNo champion is named \"mundo\", so no game "
                         "applies this document. Did you mean Dr. Mundo"));
  EXPECT_TRUE(testing_support::FileExists("mundo.json"));
}

TEST_F(UiTest, ListShowAndHelpWriteNothingAndAskTheClientNothing) {
  PutDefault(R"({"HUDEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})");
  ASSERT_TRUE(db_->PutSettings("kai'sa", *gamesettings::Decode(
      R"({"HUDEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[w]"}})", json::Extent::kWholeText)));
  ASSERT_TRUE(db_->PutSettings("mundo", *gamesettings::Decode(R"({"HUDEvents":{}})",
                                                             json::Extent::kWholeText)));
  // Stored by an earlier version under another spelling: never applied.
  ASSERT_TRUE(db_->PutSettings("monkeyking", *gamesettings::Decode(R"({})",
                                                                  json::Extent::kWholeText)));
  ASSERT_TRUE(db_->PutSettings("Ahri", *gamesettings::Decode(
      R"({"HUDEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})", json::Extent::kWholeText)));
  WriteFile("notes.txt", "mine");
  const auto before = testing_support::Listing(".");
  auto ui = Ui(RealNames());

  EXPECT_EQ(Handle(*ui, "list\n"),
            "Documents, each with how many settings differ from the default:\n"
            "default\n"
            "Ahri: 0\n"
            "Kai'Sa: 1\n"
            "monkeyking: 2 (No champion is named \"monkeyking\", so no game applies this "
            "document. Did you mean Wukong?)\n"
            "mundo: 2 (No champion is named \"mundo\", so no game applies this document. Did "
            "you mean Dr. Mundo?)\n\n");
  EXPECT_EQ(Handle(*ui, "SHOW\t kaisa\n"),
            "Differences of Kai'Sa from default settings:\nCastSpell1: [q] -> [e]\n\n");
  EXPECT_EQ(Handle(*ui, "show ahr\n"), "No document for ahr\nDid you mean Ahri?\n\n");
  EXPECT_EQ(Handle(*ui, "show\n"), "Type a name after \"show\", for example: show Ahri\n\n");
  const std::string help = Handle(*ui, " Help \n");
  EXPECT_THAT(help, StartsWith("Commands:\n"));
  EXPECT_THAT(help, HasSubstr("undo NAME"));
  EXPECT_TRUE(api_.requests().empty());
  EXPECT_EQ(testing_support::Listing("."), before);
}

TEST_F(UiTest, DeleteAndUndoRestoreTheEarlierBytes) {
  PutDefault(R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[e]"}})");
  auto ui = Ui(RealNames());
  Handle(*ui, "Ahri\n");
  const std::string first = ReadFile("ahri.json");
  api_.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[r]"}})");
  Handle(*ui, "ahri\n");  // "just to check"
  const std::string second = ReadFile("ahri.json");
  ASSERT_NE(first, second);

  EXPECT_EQ(Handle(*ui, "undo ahri\n"),
            "Put back the previous version of the document of Ahri\n\n");
  EXPECT_EQ(ReadFile("ahri.json"), first);
  Handle(*ui, "undo Ahri\n");
  EXPECT_EQ(ReadFile("ahri.json"), second);

  EXPECT_EQ(Handle(*ui, "delete AHRI\n"),
            "Deleted the document of Ahri; \"undo Ahri\" brings it back\n\n");
  EXPECT_FALSE(testing_support::FileExists("ahri.json"));
  EXPECT_EQ(Handle(*ui, "delete ahri\n"), "No document for ahri\n\n");
  Handle(*ui, "undo ahri\n");
  EXPECT_EQ(ReadFile("ahri.json"), second);

  EXPECT_THAT(Handle(*ui, "delete default\n"),
              StartsWith("The default document cannot be deleted"));
  EXPECT_TRUE(testing_support::FileExists("default.json"));
  EXPECT_EQ(Handle(*ui, "undo zed\n"), "Nothing to undo for Zed\n\n");
  Handle(*ui, "Zed\n");
  EXPECT_EQ(Handle(*ui, "undo zed\n"),
            "Zed had no document before; \"undo Zed\" brings this one back\n\n");
  EXPECT_FALSE(testing_support::FileExists("zed.json"));
  // What were names of documents before are names still when no command.
  Handle(*ui, "quitter\n");
  EXPECT_TRUE(testing_support::FileExists("quitter.json"));
}

}  // namespace
}  // namespace ui
