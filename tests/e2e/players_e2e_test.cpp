// End-to-end tests of the real program finding the player in each shape of
// session that clients send: real sessions of 2024 served as they are (the
// player in a team, by puuid), and the older shapes (a selection by puuid,
// by internal name).
#include "varo_fixture.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::WriteFile;

struct Player {
  const char* what;
  std::string summoner;  // the current summoner's body
  std::string session;   // the session in progress
  const char* champion;  // whose document must be applied
};

void PrintTo(const Player& p, std::ostream* os) { *os << p.what; }

// The 2025 Riot-ID summoner (no internal name), with another puuid.
std::string RiotIdSummoner(const std::string& puuid) {
  std::string body = testdata::Read("summoner-2025-riotid-empty-names.json");
  const std::string mine = kPuuid;
  body.replace(body.find(mine), mine.size(), puuid);
  return body;
}

// A summoner of before Riot IDs, with another internal name.
std::string NamedSummoner(const std::string& name) {
  std::string body = testdata::Read("summoner-pre-riotid-a.json");
  const std::string old = "\"internalName\": \"咸鱼养殖塘\"";
  body.replace(body.find(old), old.size(), "\"internalName\": \"" + name + "\"");
  return body;
}

class PlayerTest : public VaroTest, public testing::WithParamInterface<Player> {};

TEST_P(PlayerTest, TheChampionPlayedGetsItsDocument) {
  const Player& p = GetParam();
  std::filesystem::create_directories(Dir());
  const std::string document = R"({"HUDEvents":{"evtCastSpell1":"[x]"}})";
  WriteFile(Dir() + "/default.json", R"({"HUDEvents":{"evtCastSpell1":"[q]"}})");
  std::string file = p.champion;
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteFile(Dir() + "/" + file + ".json", document);
  api_->SetSummoner(p.summoner);
  api_->SetSessions({p.session});
  StartClient();
  StartVaro();
  ASSERT_TRUE(varo_->WaitForStderr("Successfully patched game settings. Took 1 tries",
                                   seconds(20)))
      << varo_->Stderr();
  EXPECT_THAT(varo_->Stderr(),
              HasSubstr(std::string("Game started. Chosen champ: ") + p.champion + "\n"));
  EXPECT_THAT(varo_->Stderr(), Not(HasSubstr("Failed to get current champion")));
  EXPECT_THAT(Patches(), testing::ElementsAre(document));
  EXPECT_EQ(api_->settings(), document);
}

const std::string kAram = testdata::Read("session-2024-aram-inprogress.json");

INSTANTIATE_TEST_SUITE_P(
    EverySessionShape, PlayerTest,
    testing::Values(
        Player{"TeamOne", RiotIdSummoner("965a3452-63fc-5234-9151-0ae2ec543cb0"), kAram,
               "Orianna"},
        Player{"TeamTwo", RiotIdSummoner("04fcfc71-7791-589f-9c25-b4cf3fc5f939"), kAram,
               "Sivir"},
        Player{"SelectionByPuuid", RiotIdSummoner(kPuuid),
               fake::RealisticSession("InProgress", kPuuid, 103), "Ahri"},
        Player{"SelectionByName", NamedSummoner("HYPOXISA"), kAram, "Sejuani"}),
    [](const testing::TestParamInfo<Player>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace e2e
