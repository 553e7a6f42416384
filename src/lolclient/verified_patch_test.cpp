#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "constants/constants.h"
#include "fake_client_api.h"
#include "lolclient/lolclient.h"
#include "plog/plog.h"

namespace lolclient {
namespace {

using fake::kSettingsPath;
using testing::ElementsAre;
using testing::EndsWith;

constexpr char kStart[] = R"({"HUDEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})";
constexpr char kWanted[] = R"({"HUDEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[w]"}})";

gamesettings::GameSettings Wanted() {
  return *gamesettings::Decode(kWanted, json::Extent::kWholeText);
}

// Runs the verified patch against `api`, collecting log lines and pauses.
// `on_pause` runs at each pause with its number (1, 2, ...).
struct PatchRun {
  error::Result<LoLClient::PatchOutcome> result;
  std::vector<std::string> log;
  std::vector<std::chrono::milliseconds> pauses;
};

PatchRun PatchMultiple(fake::ClientApi& api, std::function<void(int)> on_pause = {},
                  const std::string& port = "") {
  PatchRun run;
  const auto sleep = [&](std::chrono::milliseconds d) {
    run.pauses.push_back(d);
    if (on_pause) on_pause(static_cast<int>(run.pauses.size()));
  };
  const auto client = NewLoLClient(api.token(), constants::kClientURLTemplate,
                                   port.empty() ? std::to_string(api.port()) : port,
                                   sleep);
  std::FILE* log = std::tmpfile();
  plog::SetOutputForTesting(log);
  run.result = client->PatchGameSettingsMultiple({Wanted()});
  plog::SetOutputForTesting(nullptr);
  std::rewind(log);
  char line[512];
  while (std::fgets(line, sizeof line, log) != nullptr) run.log.emplace_back(line);
  std::fclose(log);
  return run;
}

std::vector<std::string> Methods(const fake::ClientApi& api) {
  std::vector<std::string> out;
  for (const auto& r : api.requests()) out.push_back(r.method);
  return out;
}

TEST(VerifiedPatchTest, ChangeAtFirstAttempt) {
  fake::ClientApi api;
  api.SetSettings(kStart);
  const PatchRun run = PatchMultiple(api);
  ASSERT_TRUE(run.result) << run.result.error().message;
  EXPECT_EQ(*run.result, LoLClient::PatchOutcome::kConfirmed);
  EXPECT_THAT(run.log, ElementsAre(EndsWith(
                           " Successfully patched game settings. Took 1 tries\n")));
  EXPECT_TRUE(run.pauses.empty());
  EXPECT_THAT(Methods(api), ElementsAre("GET", "PATCH", "GET"));
  EXPECT_EQ(api.requests()[1].body,
            R"({"HUDEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[w]"}})");
}

TEST(VerifiedPatchTest, ChangeAtThirdAttempt) {
  fake::ClientApi api;
  api.SetSettings(kStart);
  api.SetPatchApplies(false);
  const PatchRun run = PatchMultiple(api, [&](int pause) {
    if (pause == 2) api.SetSettings(kWanted);
  });
  ASSERT_TRUE(run.result) << run.result.error().message;
  EXPECT_EQ(*run.result, LoLClient::PatchOutcome::kConfirmed);
  EXPECT_THAT(run.log,
              ElementsAre(EndsWith(" Unable to patch game settings, trying again\n"),
                          EndsWith(" Unable to patch game settings, trying again\n"),
                          EndsWith(" Successfully patched game settings. Took 3 tries\n")));
  EXPECT_THAT(run.pauses, ElementsAre(std::chrono::seconds(1), std::chrono::seconds(1)));
  EXPECT_EQ(api.Count(kSettingsPath), 7);
}

TEST(VerifiedPatchTest, NeverChangedStillSucceedsAfterFiveAttempts) {
  fake::ClientApi api;
  api.SetSettings(kStart);
  api.SetPatchApplies(false);
  const PatchRun run = PatchMultiple(api);
  ASSERT_TRUE(run.result) << run.result.error().message;
  EXPECT_EQ(*run.result, LoLClient::PatchOutcome::kUnconfirmed);
  ASSERT_EQ(run.log.size(), 5u);
  for (const auto& line : run.log) {
    EXPECT_THAT(line, EndsWith(" Unable to patch game settings, trying again\n"));
  }
  EXPECT_EQ(run.pauses.size(), 5u);
  EXPECT_THAT(Methods(api), ElementsAre("GET", "PATCH", "GET", "PATCH", "GET", "PATCH",
                                        "GET", "PATCH", "GET", "PATCH", "GET"));
}

TEST(VerifiedPatchTest, SettingsAlreadyInPlaceAreNotSent) {
  // The client holds the document already, in another member order and
  // number form: the same canonical encoding.
  for (const char* held : {kWanted, R"({"HUDEvents":{"evtCastSpell2":"[w]",
                                        "evtCastSpell1":"[e]"}} )"}) {
    fake::ClientApi api;
    api.SetSettings(held);
    const PatchRun run = PatchMultiple(api);
    ASSERT_TRUE(run.result) << run.result.error().message;
    EXPECT_EQ(*run.result, LoLClient::PatchOutcome::kAlreadyInPlace);
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_THAT(run.log[0], EndsWith(" Settings already in place\n"));
    EXPECT_TRUE(run.pauses.empty());
    EXPECT_THAT(Methods(api), ElementsAre("GET"));
  }
}

TEST(VerifiedPatchTest, ReorderedReadBackCountsAsUnchanged) {
  fake::ClientApi api;
  api.SetPatchApplies(false);
  api.SetSettings(R"({"B":{"y":1,"x":[1,2]},"A":null})");
  api.QueueSettingsReads({R"({"A":null,"B":{"x":[1,2],"y":1.0}})",
                          R"( {"B" : {"x":[1,2],"y":1},"A":null} )"});
  const PatchRun run = PatchMultiple(api);
  ASSERT_TRUE(run.result) << run.result.error().message;
  EXPECT_EQ(run.log.size(), 5u);
  EXPECT_EQ(run.pauses.size(), 5u);
}

TEST(VerifiedPatchTest, PatchRefusedFailsAtOnceWithoutReadBack) {
  fake::ClientApi api;
  api.SetSettings(kStart);
  api.SetPatchStatus(204);
  const PatchRun run = PatchMultiple(api);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message,
            "PatchGameSettings response code is not 200: 204 No Content");
  EXPECT_THAT(Methods(api), ElementsAre("GET", "PATCH"));
  EXPECT_TRUE(run.log.empty());
  EXPECT_TRUE(run.pauses.empty());
}

TEST(VerifiedPatchTest, FailingReferenceReadSendsNothing) {
  fake::ClientApi api;
  api.SetRaw("GET", kSettingsPath, {200, "[]"});
  PatchRun run = PatchMultiple(api);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message.rfind(
                "Error decoding GameSettings object from GetGameSettings response: ", 0),
            0u);
  EXPECT_THAT(Methods(api), ElementsAre("GET"));

  fake::ClientApi gone;
  gone.Stop();
  run = PatchMultiple(gone);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message.rfind("Error performing GetGameSettings request: ", 0),
            0u)
      << run.result.error().message;
}

TEST(VerifiedPatchTest, FailingReadBackIsReturnedUnchanged) {
  fake::ClientApi api;
  api.SetSettings(kStart);
  api.QueueSettingsReads({kStart, "oops"});
  const PatchRun run = PatchMultiple(api);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message.rfind(
                "Error decoding GameSettings object from GetGameSettings response: ", 0),
            0u);
  EXPECT_THAT(Methods(api), ElementsAre("GET", "PATCH", "GET"));
}

}  // namespace
}  // namespace lolclient
