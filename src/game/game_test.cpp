#include "game/game.h"

#include <gtest/gtest.h>

#include "testdata.h"

namespace game {
namespace {

Game Session(std::string_view body) {
  auto g = Decode(body);
  EXPECT_TRUE(g) << body << ": " << g.error().message;
  return g ? *g : Game{};
}

TEST(GameTest, EveryRealSessionDecodes) {
  const struct {
    const char* file;
    std::int64_t phase;
  } cases[] = {
      {"session-2022-ranked-raw.json", Phase_MATCHMAKING},
      {"session-2024-aram-inprogress.json", Phase_IN_PROGRESS},
      {"session-2024-urf-inprogress.json", Phase_IN_PROGRESS},
      {"session-2024-flex-endofgame.json", Phase_UNKNOWN},
      {"session-2024-normal-endofgame.json", Phase_UNKNOWN},
  };
  for (const auto& c : cases) {
    auto g = Decode(testdata::Read(c.file));
    ASSERT_TRUE(g) << c.file << ": " << g.error().message;
    EXPECT_EQ(g->GetPhase(), c.phase) << c.file;
    EXPECT_FALSE(g->GameData.PlayerChampionSelections.empty()) << c.file;
    EXPECT_NE(g->GameData.GameID, 0) << c.file;
  }
}

// Real sessions of 2024 carry no puuid in the selections: a Riot-ID
// account, whose internal name is empty, is found through the teams.
TEST(GameTest, RealSelectionsAreFoundByNameOrThroughTheTeams) {
  const struct {
    const char* file;
    const char* name;
    const char* puuid;
    const char* want;
  } cases[] = {
      {"session-2024-aram-inprogress.json", "刀妹说月男梨花香", "some-puuid", "236"},
      {"session-2024-urf-inprogress.json", "JUG忘川", "some-puuid", "84"},
      {"session-2022-ranked-raw.json", "南宁小叮当", "some-puuid", "60"},  // written 60.0
      // teamOne
      {"session-2024-aram-inprogress.json", "", "e2f2640e-e4fa-5ec1-b487-b71fe8251bbd", "31"},
      // teamTwo
      {"session-2024-aram-inprogress.json", "", "04fcfc71-7791-589f-9c25-b4cf3fc5f939", "15"},
      {"session-2024-urf-inprogress.json", "", "cc174f95-5b05-5650-a5b9-d9d7bf840328", "27"},
      // the team's champion is the selection's: the puuid wins over a name
      {"session-2024-urf-inprogress.json", "Jug忘川", "c9b0fd7a-59cd-54c6-bf7e-6b5241ebee84",
       "163"},
      // 2022 teams name no champion (null): the name still finds it
      {"session-2022-ranked-raw.json", "南宁小叮当", "", "60"},
  };
  for (const auto& c : cases) {
    const Game g = Session(testdata::Read(c.file));
    EXPECT_EQ(g.GetChampionNumberForSummoner(c.name, c.puuid), c.want)
        << c.file << " " << c.puuid;
  }
}

TEST(GameTest, PhaseClassifiesByExactText) {
  const struct {
    const char* body;
    std::int64_t want;
  } cases[] = {
      {R"({})", Phase_NO_GAME},
      {R"({"phase":null})", Phase_NO_GAME},
      {R"({"phase":""})", Phase_NO_GAME},
      {R"({"unrelated":1})", Phase_NO_GAME},
      {"null", Phase_NO_GAME},
      {R"({"phase":"InProgress"})", Phase_IN_PROGRESS},
      {R"({"phase":"ChampSelect"})", Phase_CHAMP_SELECT},
      {R"({"phase":"Lobby"})", Phase_LOBBY},
      {R"({"phase":"Matchmaking"})", Phase_MATCHMAKING},
      {R"({"phase":"inprogress"})", Phase_UNKNOWN},
      {R"({"phase":"INPROGRESS"})", Phase_UNKNOWN},
      {R"({"phase":"EndOfGame"})", Phase_UNKNOWN},
      {R"({"Phase":"InProgress"})", Phase_IN_PROGRESS},
      {R"({"PHASE":"Lobby"})", Phase_LOBBY},
      {R"({"PHASE":"Lobby","phase":"InProgress"})", Phase_IN_PROGRESS},
      {R"({"gameDodge":{"phase":"InProgress"}})", Phase_NO_GAME},
  };
  for (const auto& c : cases) EXPECT_EQ(Session(c.body).GetPhase(), c.want) << c.body;
}

TEST(GameTest, ATypeMismatchAnywhereFailsTheWholeDecode) {
  const char* cases[] = {
      R"({"phase":1})",
      R"({"gameClient":{"serverPort":"5000"}})",
      R"({"gameData":{"gameId":1.5}})",
      R"({"gameData":{"gameId":1e3}})",
      R"({"gameData":{"queue":[]}})",
      R"({"gameData":{"playerChampionSelections":[{"championId":"103"}]}})",
      R"({"gameData":{"teamOne":[{"gameCustomization":{"perks":1}}]}})",
      R"({"gameData":{"teamTwo":[{"pickMode":"x"}]}})",
      R"({"map":{"assets":{"icon-empty":false}}})",
      R"({"gameDodge":{"dodgeIds":{}}})",
      "[]",
      "\"InProgress\"",
  };
  for (const char* body : cases) EXPECT_FALSE(Decode(body)) << body;
}

TEST(GameTest, DecodingGoesOnPastAMismatchAndReportsTheFirst) {
  auto g = Decode(R"({"gameClient":{"serverPort":"x"},
                      "gameData":{"teamOne":[{},{"index":"y"}]},"phase":7})");
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().message,
            "cannot decode string into gameClient.serverPort of type integer");
  auto later = Decode(R"({"gameData":{"teamOne":[{},{"index":"y"}]},"phase":7})");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message,
            "cannot decode string into gameData.teamOne[1].index of type floating");
}

TEST(GameTest, DecodingAcceptsWhatTheTypesAllow) {
  const Game g = Session(R"({
      "gameData":{"playerChampionSelections":[{"championId":60.0},{"championId":7}],
                  "teamTwo":[{"championId":"any","gameCustomization":{"x":[1]},
                              "spell1Id":null,"role":{"a":1}}],
                  "queue":{"allowablePremadeSizes":[1,"two",null]}},
      "map":{"categorizedContentBundles":{"anything":[1,2]}},
      "unknown":{"deep":[1,2,{"x":null}]}} trailing)");
  EXPECT_EQ(g.GameData.PlayerChampionSelections.size(), 2u);
  ASSERT_EQ(g.GameData.TeamTwo.size(), 1u);
  ASSERT_TRUE(g.GameData.TeamTwo[0].ChampionID.has_value());
  EXPECT_EQ(g.GameData.TeamTwo[0].ChampionID->AsString(), "any");
  EXPECT_FALSE(g.GameData.TeamTwo[0].Spell1ID.has_value());
  EXPECT_EQ(g.GameData.Queue.AllowablePremadeSizes.size(), 3u);
  EXPECT_FALSE(g.GameData.Queue.AllowablePremadeSizes[2].has_value());

  // What a record skips is never converted: no number there fails the decode.
  const std::string long_one = std::string("1").append(400, '0').append("e-400");
  for (const std::string& body : std::vector<std::string>{
           R"({"unknown":1e400,"phase":"InProgress"})",
           R"({"unknown":{"deep":[-1e400,)" + long_one + R"(]},"phase":"InProgress"})",
           R"({"map":{"categorizedContentBundles":{"a":[1e400]}},"phase":"InProgress"})",
           R"({"gameData":{"teamOne":[{"gameCustomization":{"x":1e999}}]},"phase":"InProgress"})",
       }) {
    auto skipped = Decode(body);
    ASSERT_TRUE(skipped) << body << ": " << skipped.error().message;
    EXPECT_EQ(skipped->GetPhase(), Phase_IN_PROGRESS) << body;
  }
}

TEST(GameTest, NumbersAreReadExactly) {
  const Game g = Session(R"({"gameData":{"gameId":-0,"playerChampionSelections":[
      {"championId":0e-61},{"championId":1e-400},{"championId":103.99999999999999}]}})");
  EXPECT_EQ(g.GameData.GameID, 0);
  ASSERT_EQ(g.GameData.PlayerChampionSelections.size(), 3u);
  EXPECT_EQ(g.GameData.PlayerChampionSelections[0].ChampionID, 0);
  EXPECT_EQ(g.GameData.PlayerChampionSelections[1].ChampionID, 0);
  EXPECT_EQ(g.GameData.PlayerChampionSelections[2].ChampionID, 103.99999999999999);
  EXPECT_FALSE(Decode(R"({"gameData":{"gameId":18446744073709551615}})"));

  const std::string long_103 = std::string("103").append(400, '0').append("e-400");
  const Game long_form = Session(R"({"gameData":{"playerChampionSelections":[
      {"championId":)" + long_103 + "}]}}");
  ASSERT_EQ(long_form.GameData.PlayerChampionSelections.size(), 1u);
  EXPECT_EQ(long_form.GameData.PlayerChampionSelections[0].ChampionID, 103);

  // Beyond a double's range where a field takes the number: a mismatch.
  const struct {
    const char* body;
    const char* error;
  } beyond[] = {
      {R"({"gameData":{"playerChampionSelections":[{"championId":1e400}]}})",
       "cannot decode number beyond the range of a double into "
       "gameData.playerChampionSelections[0].championId of type floating"},
      {R"({"gameData":{"gameId":-1e400}})",
       "cannot decode number beyond the range of a double into gameData.gameId "
       "of type integer"},
      {R"({"gameData":{"gameId":1e19}})",
       "cannot decode number out of the 64-bit range into gameData.gameId of "
       "type integer"},
      {R"({"gameData":{"queue":{"allowablePremadeSizes":[[1,1e400]]}}})",
       "cannot decode a number beyond the range of a double in "
       "gameData.queue.allowablePremadeSizes[0]"},
  };
  for (const auto& c : beyond) {
    auto g = Decode(c.body);
    ASSERT_FALSE(g) << c.body;
    EXPECT_EQ(g.error().message, c.error);
  }
}

TEST(GameTest, MalformedJsonFailsAtOnce) {
  for (const char* body : {"", "{", R"({"phase":"InProgress")", "{phase:1}"}) {
    EXPECT_FALSE(Decode(body)) << body;
  }
}

TEST(GameTest, ChampionNumberTruncatesTowardZero) {
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"103", "103"}, {"103.0", "103"}, {"103.9", "103"}, {"-0.5", "0"},
      {"-7.2", "-7"}, {"0", "0"},       {"1e3", "1000"},
  };
  for (const auto& c : cases) {
    const Game g = Session(std::string(R"({"gameData":{"playerChampionSelections":[)") +
                           R"({"summonerInternalName":"me","championId":)" + c.id +
                           "}]}}");
    EXPECT_EQ(g.GetChampionNumberForSummoner("me", ""), c.want) << c.id;
  }
}

TEST(GameTest, ChampionLookupTakesSelectionByPuuidThenTeamsThenName) {
  const Game g = Session(R"({"gameData":{"playerChampionSelections":[
      {"championId":1},
      {"summonerInternalName":"","championId":2},
      {"summonerInternalName":"Other","puuid":"p-other","championId":3},
      {"puuid":"p-me","championId":4},
      {"summonerInternalName":"ÉLISE","championId":5},
      {"summonerInternalName":"élise","championId":6},
      {"summonerInternalName":"Old","championId":7},
      {"summonerInternalName":"Teamed","championId":8}],
    "teamOne":[{"puuid":"p-me","championId":40},
               {"puuid":"p-one","championId":41.9},
               {"puuid":"p-text","championId":"42"},
               {"puuid":"p-both","championId":43},
               {"puuid":"p-null","championId":null},
               {"championId":44}],
    "teamTwo":[{"puuid":"p-two","championId":-50.5},
               {"puuid":"p-both","championId":51},
               {"puuid":"p-text","championId":52},
               {"puuid":"p-null","championId":53}]}})");
  const struct {
    const char* name;
    const char* puuid;
    const char* want;
  } cases[] = {
      {"", "p-me", "4"},          // Riot-ID era: found by puuid alone
      {"Other", "p-me", "4"},     // puuid wins over a name match
      {"", "p-one", "41"},        // a team entry, its id truncated like a selection's
      {"", "p-two", "-50"},       // teamTwo after teamOne
      {"", "p-both", "43"},       // teamOne first
      {"", "p-text", "52"},       // an id that is no number is passed over
      {"", "p-null", "53"},
      {"Teamed", "p-one", "41"},  // the team's entry wins over a name match
      {"", "", ""},               // an empty name matches nobody, nor an empty puuid
      {"", "p-unknown", ""},      // unknown puuid, no name: nothing
      {"old", "p-unknown", "7"},  // older client: the name still matches
      {"OLD", "", "7"},
      {"élise", "", "5"},         // letter case ignored; the first match wins
      {"Nobody", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.GetChampionNumberForSummoner(c.name, c.puuid), c.want)
        << c.name << "/" << c.puuid;
  }
  EXPECT_EQ(Session("{}").GetChampionNumberForSummoner("me", "p"), "");
}

}  // namespace
}  // namespace game
