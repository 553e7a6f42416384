// End-to-end tests of the real program through the real client's unsteady
// life: a client that starts in stages, a static-data service that is down,
// requests that are never answered, games varo cannot resolve. Each measures
// what varo costs over a window (requests, log lines, CPU) and how soon it
// recovers.
#include <cstdio>

#include "datadragon/cache.h"
#include "varo_fixture.h"

namespace e2e {
namespace {

using std::chrono::steady_clock;
using testing::HasSubstr;
using testing::Not;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Share of one core that varo may use while it waits out a fault.
constexpr double kCalmCpu = 0.05;

// What varo cost over a window of real time.
struct Window {
  int requests;   // to the static-data service
  int log_lines;
  double cpu;     // seconds
};

class LifeTest : public VaroTest {
 protected:
  // Runs for `length` and tells what varo cost meanwhile.
  Window Measure(std::chrono::milliseconds length) {
    const int requests = static_cast<int>(data_dragon_->requests().size());
    const int lines = LogLines();
    const double cpu = varo_->CpuSeconds();
    std::this_thread::sleep_for(length);
    const Window cost{static_cast<int>(data_dragon_->requests().size()) - requests,
                      LogLines() - lines, varo_->CpuSeconds() - cpu};
    // The figures, for whoever reads the test's output.
    std::printf("over %.0f s: %d static-data requests, %d log lines, %.3f CPU seconds\n",
                Seconds(length), cost.requests, cost.log_lines, cost.cpu);
    return cost;
  }

  static double Seconds(std::chrono::milliseconds d) { return d.count() / 1000.0; }

  void WriteDocument(const std::string& name, const std::string& json) {
    std::filesystem::create_directories(Dir());
    WriteFile(Dir() + "/" + name + ".json", json);
  }
};

TEST_F(LifeTest, StaticDataOutageCostsLittleAndEndsByItself) {
  data_dragon_->SetVersions({503, "<html><body>Service Unavailable</body></html>"});
  WriteDocument("default", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  StartClient();
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStderr("unable to get most recent datadragon version: ", seconds(10)))
      << varo_->Stderr();
  const auto window = seconds(8);
  const Window cost = Measure(window);
  EXPECT_LE(cost.requests, 12);
  EXPECT_LE(cost.log_lines, 24) << varo_->Stderr();
  EXPECT_LE(cost.cpu, kCalmCpu * Seconds(window));

  data_dragon_->SetVersions({200, testdata::Read("versions-2021-01.json")});
  EXPECT_TRUE(varo_->WaitForStderr("No game started\n", seconds(45))) << varo_->Stderr();
}

// A first run while the static-data service is down and nothing is kept:
// the console still asks for the default and captures, names as typed; the
// watcher alone waits, and applies the capture once the service is back.
TEST_F(LifeTest, AFirstRunDuringAnOutageStillTakesTheDefaultAndCaptures) {
  data_dragon_->SetVersions({503, "<html><body>Service Unavailable</body></html>"});
  StartClient();
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStdout(kNoDefault, seconds(20))) << varo_->Stderr();
  ASSERT_TRUE(varo_->WaitForStderr("Waiting for the champion list to watch games", seconds(30)))
      << varo_->Stderr();
  varo_->Type("\n");
  ASSERT_TRUE(varo_->WaitForStdout(kPrompt, seconds(10), 1)) << varo_->Stdout();
  api_->SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[a]"}})");
  varo_->Type("ahri\n");
  ASSERT_TRUE(varo_->WaitForStdout(kPrompt, seconds(10), 2)) << varo_->Stdout();
  EXPECT_THAT(AfterPrompt(varo_->Stdout(), 1),
              testing::StartsWith("Champion settings saved\nThe champion list could not be "
                                  "had, so this name was not checked"));
  EXPECT_EQ(ReadFile(Dir() + "/ahri.json"), R"({"HUDEvents":{"evtCastSpell1":"[a]"}})");

  data_dragon_->SetVersions({200, testdata::Read("versions-2021-01.json")});
  api_->SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[z]"}})");
  api_->SetSessions({fake::SessionBody("InProgress", kPuuid, kAhri),
                     fake::SessionBody("EndOfGame"), fake::SessionBody("None")});
  ASSERT_TRUE(varo_->WaitForStderr("Game finished\n", seconds(60))) << varo_->Stderr();
  EXPECT_THAT(Patches(), testing::ElementsAre(R"({"HUDEvents":{"evtCastSpell1":"[a]"}})"));
}

TEST_F(LifeTest, ClientWhoseApiListensLateIsConnectedSoonAfter) {
  const int port = fake::FreePort();
  client_ = std::make_unique<fake::ClientProcess>(port, "late-Token");
  WriteDocument("default", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStderr("unable to get current summoner: ", seconds(10)))
      << varo_->Stderr();
  const auto window = seconds(6);
  const Window cost = Measure(window);
  EXPECT_LE(cost.requests, 10);
  EXPECT_LE(cost.cpu, kCalmCpu * Seconds(window));

  api_ = std::make_unique<fake::ClientApi>("late-Token", port);
  EXPECT_TRUE(varo_->WaitForStderr("No game started\n", seconds(20))) << varo_->Stderr();
}

TEST_F(LifeTest, GameInProgressIsAppliedOnceThePlayerLogsIn) {
  WriteDocument("default", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  WriteDocument("ahri", R"({"HUDEvents":{"evtCastSpell1":"[a]"}})");
  api_->SetLoggedIn(false);
  api_->SetSessions({fake::SessionBody("InProgress", kPuuid, kAhri)});
  StartClient();
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStderr("Waiting for a player to log in to the client\n",
                                   seconds(10)))
      << varo_->Stderr();
  std::this_thread::sleep_for(seconds(4));
  EXPECT_TRUE(Patches().empty());
  api_->SetLoggedIn(true);
  const auto login = steady_clock::now();
  ASSERT_TRUE(WaitForPatches(1, seconds(10))) << varo_->Stderr();
  EXPECT_LE(steady_clock::now() - login, seconds(4));
  EXPECT_THAT(Patches(), testing::ElementsAre(R"({"HUDEvents":{"evtCastSpell1":"[a]"}})"));
  const std::string err = varo_->Stderr();
  EXPECT_THAT(err, Not(HasSubstr("Error in background thread")));
  EXPECT_THAT(err, HasSubstr("Game started. Chosen champ: Ahri\n"));
  // One line when the wait began, none for each look.
  size_t waits = 0;
  for (size_t at = err.find("Waiting for a player"); at != std::string::npos;
       at = err.find("Waiting for a player", at + 1)) {
    ++waits;
  }
  EXPECT_EQ(waits, 1u);
}

TEST_F(LifeTest, SessionRequestThatIsNeverAnsweredEndsTheWatcher) {
  // Polled: between games on the event socket nothing is asked at all.
  api_->SetEventSocket(fake::EventSocket::kRefuse);
  StartReady();
  ASSERT_TRUE(varo_->WaitForStderr("No game started\n", seconds(10)));
  api_->SetHanging(true);
  const auto hung = steady_clock::now();
  ASSERT_TRUE(varo_->WaitForStderr("Error in background thread: failed to wait for game start: "
                                   "Error performing GetGameSession request: ",
                                   seconds(75)))
      << varo_->Stderr();
  EXPECT_LE(steady_clock::now() - hung, seconds(75));

  api_->SetHanging(false);
  EXPECT_TRUE(varo_->WaitForStderr("No game started\n", seconds(60), 2)) << varo_->Stderr();
}

// A byte every 0.9 s never looks like a stall: only the limit on the whole
// request (60 s for the client API) ends it.
TEST_F(LifeTest, SessionRequestThatTricklesIsEndedByTheTotalLimitCalmly) {
  api_->SetSessions({fake::RealisticSession("None", kPuuid, 0)});
  api_->SetEventSocket(fake::EventSocket::kRefuse);
  StartReady();
  ASSERT_TRUE(varo_->WaitForStderr("No game started\n", seconds(10)));
  api_->SetTrickling(milliseconds(900));
  const auto trickling = steady_clock::now();
  const Window cost = Measure(seconds(30));
  EXPECT_LE(cost.cpu, kCalmCpu * 30);
  ASSERT_TRUE(varo_->WaitForStderr("Error in background thread: failed to wait for game start: "
                                   "Error performing GetGameSession request: ",
                                   seconds(45)))
      << varo_->Stderr();
  const auto failed = steady_clock::now() - trickling;
  EXPECT_GE(failed, seconds(55));
  EXPECT_LE(failed, seconds(65));
  EXPECT_THAT(varo_->Stderr(), HasSubstr("timed out after 60"));

  api_->SetTrickling(milliseconds(0));
  const std::string err = varo_->Stderr();
  int polls = 0;
  for (size_t at = err.find("No game started\n"); at != std::string::npos;
       at = err.find("No game started\n", at + 1)) {
    ++polls;
  }
  EXPECT_TRUE(varo_->WaitForStderr("No game started\n", seconds(30), polls + 1))
      << varo_->Stderr();
}

// A client restarts in stages: its process first, its API a few seconds
// later. Each restart after a while of watching finds varo back within
// 15 s, however many came before.
TEST_F(LifeTest, ClientRestartedThreeTimesIsFoundAgainEachTimeSoon) {
  StartReady();
  for (int restart = 1; restart <= 3; ++restart) {
    std::this_thread::sleep_for(seconds(10));
    ASSERT_GT(api_->Count(fake::kSessionPath), 0) << "restart " << restart;
    api_->Stop();
    client_->Kill();
    const int port = fake::FreePort();
    const std::string token = "restart-" + std::to_string(restart);
    client_ = std::make_unique<fake::ClientProcess>(port, token);
    const auto started = steady_clock::now();
    std::this_thread::sleep_for(seconds(5));
    api_ = std::make_unique<fake::ClientApi>(token, port);
    api_->SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
    while (api_->Count(fake::kSessionPath) == 0 && steady_clock::now() - started < seconds(30)) {
      std::this_thread::sleep_for(milliseconds(100));
    }
    const auto back = steady_clock::now() - started;
    std::printf("restart %d: watching again after %.1f s\n", restart,
                std::chrono::duration<double>(back).count());
    EXPECT_LE(back, seconds(15)) << "restart " << restart << "\n" << varo_->Stderr();
  }
}

TEST_F(LifeTest, StaticDataRequestThatIsNeverAnsweredEndsTheCycle) {
  WriteDocument("default", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  data_dragon_->SetHanging(true);
  StartClient();
  const auto hung = steady_clock::now();
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStderr("unable to get most recent datadragon version: ", seconds(75)))
      << varo_->Stderr();
  EXPECT_LE(steady_clock::now() - hung, seconds(75));

  data_dragon_->SetHanging(false);
  EXPECT_TRUE(varo_->WaitForStderr("No game started\n", seconds(60))) << varo_->Stderr();
}

// The list kept by an earlier run tells a game under way at once; the
// service, which hangs, is asked meanwhile without holding the game.
TEST_F(LifeTest, AGameUnderWayAtStartIsAppliedAtOnceWhileTheStaticDataHangs) {
  auto list = models::DecodeChampionList(testdata::Read("champion-11.14.1.json"));
  ASSERT_TRUE(list);
  const datadragon::ChampionCache cache(home_.Join(".cache/varo/champions.json"));
  ASSERT_TRUE(cache.Store({"11.1.1", *list}));
  data_dragon_->SetHanging(true);
  WriteDocument("default", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  api_->SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[x]"}})");
  api_->SetSessions({fake::SessionBody("InProgress", kPuuid, kAhri)});
  StartClient();
  StartVaro();
  // From varo's first word with the client: the start of a process under
  // the sanitizers is no part of what is measured.
  ASSERT_TRUE(WaitForRequests(fake::kSummonerPath, 1, seconds(30))) << varo_->Stderr();
  const auto start = steady_clock::now();
  ASSERT_TRUE(WaitForPatches(1, seconds(30))) << varo_->Stderr();
  EXPECT_LT(steady_clock::now() - start, seconds(2)) << varo_->Stderr();
  data_dragon_->SetHanging(false);
}

TEST_F(LifeTest, GameOfAnUnknownChampionIsRetriedCalmly) {
  WriteDocument("default", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  api_->SetSessions({fake::SessionBody("InProgress", kPuuid, 9999)});
  StartClient();
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStderr("unable to get champion from champion number 9999",
                                   seconds(10)))
      << varo_->Stderr();
  const auto window = seconds(20);
  const Window cost = Measure(window);
  EXPECT_LE(cost.requests, 6);
  EXPECT_LE(cost.cpu, kCalmCpu * Seconds(window));
  EXPECT_TRUE(Patches().empty());
}

// A hand edit that broke a document: said once, where, and the game is
// watched to its end rather than tried again and again.
TEST_F(LifeTest, DocumentThatNoLongerDecodesIsLeftAloneAndSaidOnce) {
  WriteDocument("default", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  const std::string edited = R"({"HUDEvents":{"evtCastSpell1":"[a]",}})";
  WriteDocument("ahri", edited);
  api_->SetSessions({fake::SessionBody("InProgress", kPuuid, kAhri)});
  StartClient();
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStderr(" The default settings go in place of Ahri's own, which is "
                                   "broken: ahri.json is broken: Missing a name for object member "
                                   "at line 1, column 37. ",
                                   seconds(10)))
      << varo_->Stderr();
  const Window cost = Measure(seconds(20));
  EXPECT_LE(cost.log_lines, 1) << varo_->Stderr();
  EXPECT_EQ(ReadFile(Dir() + "/ahri.json"), edited);
  // The client holds the default already.
  EXPECT_TRUE(Patches().empty());
}

TEST_F(LifeTest, ChampionListKeptByAnEarlierRunServesWhileTheServiceIsUnreachable) {
  auto list = models::DecodeChampionList(testdata::Read("champion-11.14.1.json"));
  ASSERT_TRUE(list);
  const datadragon::ChampionCache cache(home_.Join(".cache/varo/champions.json"));
  ASSERT_TRUE(cache.Store({"11.2.1", *list}));
  data_dragon_->Stop();

  StartReady();
  // Said by the fetch that goes on beside the watcher.
  EXPECT_TRUE(varo_->WaitForStderr("Using the champion list of version 11.2.1 kept from an "
                                   "earlier run\n",
                                   seconds(10)))
      << varo_->Stderr();
  api_->SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[a]"}})");
  varo_->Type("Ahri\n");
  ASSERT_TRUE(varo_->WaitForStdout(kPrompt, seconds(10), 2)) << varo_->Stderr();
  EXPECT_EQ(ReadFile(Dir() + "/ahri.json"), R"({"HUDEvents":{"evtCastSpell1":"[a]"}})");

  api_->SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[z]"}})");
  api_->SetSessions({fake::SessionBody("InProgress", kPuuid, kAhri),
                     fake::SessionBody("EndOfGame"), fake::SessionBody("None")});
  ASSERT_TRUE(varo_->WaitForStderr("Game finished\n", seconds(30))) << varo_->Stderr();
  EXPECT_THAT(Patches(), testing::ElementsAre(R"({"HUDEvents":{"evtCastSpell1":"[a]"}})"));
}

}  // namespace
}  // namespace e2e
