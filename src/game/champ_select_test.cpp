/*
 * Checks how a champion-select session is reduced to the player's settled champion, going through
 * DecodeChampSelect so that parsing and selection are tested together. The helpers paste JSON
 * fragments into one session text, and a table pairs such texts with the expected champion and
 * picked flag. Spectating and malformed text have their own tests, since the table checks neither
 * the spectating flag nor a failed decode.
 */
#include "game/champ_select.h"

#include <gtest/gtest.h>

#include <string>

namespace game {
namespace {

// A draft session of the player at cell 2, beside a team mate at cell 1
// who locked in Zed (238) and an enemy's ban: `player` is the player's
// myTeam entry, `pick` the player's own pick action (none: "").
std::string Draft(const std::string& player, const std::string& pick,
                  const std::string& extra = "") {
  // The second group stays open here so that the player's pick can join it. With no pick, the team
  // mate's completed one remains, and must not make the player count as having picked.
  std::string actions = R"([[{"actorCellId": 7, "championId": 67, "completed": true, "id": 1,
      "isAllyAction": false, "type": "ban"}],
    [{"actorCellId": 1, "championId": 238, "completed": true, "id": 2, "type": "pick"})";
  if (!pick.empty()) actions += ", " + pick;
  actions += "]]";
  // `extra` lands directly before "myTeam", so a non-empty one must end with a comma.
  return R"({"actions": )" + actions + R"(, "localPlayerCellId": 2, )" + extra +
         R"("myTeam": [{"cellId": 1, "championId": 238, "championPickIntent": 0},
                       )" + player + R"(],
      "theirTeam": [{"cellId": 7, "championId": 0}], "timer": {"phase": "BAN_PICK"}})";
}

// The intent is never read by the decoder, so a value such as 103 must leave the result unchanged.
std::string Player(int champion, int intent = 0) {
  return R"({"cellId": 2, "championId": )" + std::to_string(champion) +
         R"(, "championPickIntent": )" + std::to_string(intent) + "}";
}

std::string Pick(int champion, bool completed) {
  return R"({"actorCellId": 2, "championId": )" + std::to_string(champion) +
         R"(, "completed": )" + (completed ? "true" : "false") +
         R"(, "id": 3, "isInProgress": true, "type": "pick"})";
}

// A non-zero team entry wins over the completed action: 266 against 103 gives 266, while 0 against
// 103 falls back to 103.
TEST(SettledChampionTest, ThePlayersChampionIsSettledByALockInOrByTheMode) {
  const struct {
    const char* what;
    std::string body;
    std::int64_t champion;
    bool picked;
  } cases[] = {
      {"nothing chosen", Draft(Player(0), Pick(0, false)), 0, false},
      {"a hover (intent and action)", Draft(Player(0, 103), Pick(103, false)), 0, false},
      {"a hover some clients show in the team", Draft(Player(103), Pick(103, false)), 0, false},
      {"locked in", Draft(Player(103), Pick(103, true)), 103, true},
      {"locked in, the team entry not updated yet", Draft(Player(0), Pick(103, true)), 103,
       true},
      // The completed action keeps the champion first picked.
      {"a trade after the lock-in", Draft(Player(266), Pick(103, true)), 266, true},
      {"ARAM: assigned, no pick action",
       Draft(Player(103), "", R"("benchEnabled": true, "benchChampions": [{"championId": 1}], )"),
       103, false},
      {"ARAM before the champion comes", Draft(Player(0), ""), 0, false},
      {"spectating", Draft(Player(0), "", R"("isSpectating": true, )"), 0, false},
      {"not an object", "[]", 0, false},
      {"no such player", R"({"localPlayerCellId": 4, "myTeam": [{"cellId": 1, "championId": 9}]})",
       0, false},
      {"members of other types are passed over",
       R"({"localPlayerCellId": 2, "myTeam": [{"cellId": "2", "championId": 9},
          {"cellId": 2, "championId": 55}], "actions": "none", "isSpectating": "no"})",
       55, false},
      {"older clients' flat list of actions and bench ids",
       R"({"localPlayerCellId": 0, "benchChampionIds": [3], "myTeam": [{"cellId": 0, "championId": 22}],
          "actions": [{"actorCellId": 0, "championId": 22, "completed": true, "type": "pick"}]})",
       22, true},
  };
  for (const auto& c : cases) {
    auto selection = DecodeChampSelect(c.body);
    // A failed decode ends the whole table, because the lines below dereference the result; a
    // mismatch there lets later rows run.
    ASSERT_TRUE(selection) << c.what << ": " << selection.error().message;
    EXPECT_EQ(selection->championId, c.champion) << c.what;
    EXPECT_EQ(selection->picked, c.picked) << c.what;
  }
}

// The same session without the flag would settle on 103, so the 0 shows that spectating is decided
// before any pick is looked at.
TEST(SettledChampionTest, ASpectatorPlaysNoChampion) {
  auto selection = DecodeChampSelect(
      Draft(Player(103), Pick(103, true), R"("isSpectating": true, )"));
  ASSERT_TRUE(selection);
  EXPECT_TRUE(selection->spectating);
  EXPECT_EQ(selection->championId, 0);
}

// Unlike "[]", which parses and settles nothing, this unclosed text must come back as an error.
TEST(SettledChampionTest, ABodyThatIsNoJsonFails) {
  EXPECT_FALSE(DecodeChampSelect("{\"myTeam\": ["));
}

}  // namespace
}  // namespace game
