/*
 * Builds the JSON texts that stand for a game session, a champion select and the events that
 * announce changes. The short session body and the events are pasted together as strings, while
 * the realistic session edits a parsed test file and the champion select is assembled as a tree of
 * JSON values, both encoded at the end. A phase event is the general event with its data already
 * encoded. Calls do not affect one another: the one thing kept between them is the parsed test
 * file, which is constant and copied before it is edited.
 */
#include "fake_sessions.h"

#include <utility>

#include "json/canonical.h"
#include "json/parse.h"
#include "testdata.h"

namespace fake {

// Pastes `phase` and `puuid` in without escaping, so neither may hold a quote or a backslash if
// the result is to be valid JSON. A `champion_id` of 0 leaves the list of selections empty, as if
// the player had none.
std::string SessionBody(const std::string& phase, const std::string& puuid,
                        int champion_id) {
  std::string selections;
  if (champion_id != 0) {
    selections = R"({"championId":)" + std::to_string(champion_id) +
                 R"(,"puuid":")" + puuid +
                 R"(","selectedSkinIndex":0,"spell1Id":4,"spell2Id":14})";
  }
  return R"({"gameClient":{"running":)" +
         std::string(phase == "InProgress" ? "true" : "false") +
         R"(,"serverPort":0},"gameData":{"gameId":6950000001,"playerChampionSelections":[)" +
         selections + R"(],"queue":{"id":420}},"phase":")" + phase + R"("})";
}

// The phase is encoded first because JsonApiEvent inserts its data raw: InProgress has to arrive
// there with its JSON quotes already on.
std::string PhaseEvent(const std::string& phase, const std::string& topic) {
  return JsonApiEvent(topic, "Update", kPhaseUri, *json::EncodeCanonical(phase));
}

std::string JsonApiEvent(const std::string& topic, const std::string& event_type,
                         const std::string& uri, const std::string& data) {
  // Put together by hand so that `data` goes out byte for byte, also when it
  // is not JSON, as a test of a garbled event may want.
  std::string event = "[8,";
  // AppendString supplies the quotes and escaping, which is why the literals around it have none.
  // With topic T, type Update, uri /x and data 1 the result is
  // [8,"T",{"data":1,"eventType":"Update","uri":"/x"}].
  json::AppendString(event, topic);
  event += R"(,{"data":)" + data + R"(,"eventType":)";
  json::AppendString(event, event_type);
  event += R"(,"uri":)";
  json::AppendString(event, uri);
  return event + "}]";
}

std::string RealisticSession(const std::string& phase, const std::string& puuid,
                             int champion_id) {
  // Read and parsed once, on the first call; later calls start from this constant value.
  static const json::Value base =
      *json::Parse(testdata::Read("session-2024-aram-inprogress.json"),
                   json::Extent::kWholeText);
  json::Value session = base;
  // A reference into the copy, so the edits below change `session` itself.
  json::Object& top = session.AsObject();
  top.insert_or_assign("phase", phase);
  json::List selections;
  const auto selection = [](const std::string& who, int champion) {
    return json::Value(json::Object{{"championId", champion},
                                    {"puuid", who},
                                    {"selectedSkinIndex", 0},
                                    {"spell1Id", 4},
                                    {"spell2Id", 14}});
  };
  selections.push_back(selection("4f1c2a7e-0000-4000-8000-00000000a001", 42));
  // The player goes between two others, so a reader that simply takes the first or last selection
  // gets the wrong champion. With 0 the player is missing and the two others remain.
  if (champion_id != 0) selections.push_back(selection(puuid, champion_id));
  selections.push_back(selection("4f1c2a7e-0000-4000-8000-00000000a002", 236));
  // Relies on the test file having a gameData object; the lookup is not checked.
  top.find("gameData")->second.AsObject().insert_or_assign("playerChampionSelections",
                                                           std::move(selections));
  return *json::EncodeCanonical(session);
}

namespace {

// The player's seat. The team entry, the ban and pick actions and localPlayerCellId all use it,
// and they must agree for a reader to find the player.
constexpr int kPlayerCell = 2;

// One of the team as champion select shows it; a player's summoner id is a
// number beyond 32 bits.
json::Value TeamMember(int cell, int champion, int intent, const std::string& puuid,
                       double summoner_id, const std::string& game_name,
                       const std::string& tag_line, const std::string& position) {
  // Some fields follow from the arguments: champion 89 gets skin 89000, no champion gets skin 0,
  // and cells below 5 are team 1. Summoner ids travel as doubles, which hold whole numbers exactly
  // up to 2^53, above those used here.
  return json::Object{{"assignedPosition", position},
                      {"cellId", cell},
                      {"championId", champion},
                      {"championPickIntent", intent},
                      {"gameName", game_name},
                      {"internalName", ""},
                      {"isHumanoid", false},
                      {"nameVisibilityType", "VISIBLE"},
                      {"playerType", "PLAYER"},
                      {"puuid", puuid},
                      {"selectedSkinId", champion * 1000},
                      {"spell1Id", 4},
                      {"spell2Id", cell == kPlayerCell ? 14 : 12},
                      {"summonerId", summoner_id},
                      {"tagLine", tag_line},
                      {"team", cell < 5 ? 1 : 2},
                      {"wardSkinId", -1}};
}

json::Value Action(int id, int cell, int champion, const char* type, bool completed,
                   bool in_progress, int pick_turn) {
  // Uses the same split as TeamMember: cells below 5 are allies.
  return json::Object{{"actorCellId", cell},      {"championId", champion},
                      {"completed", completed},   {"id", id},
                      {"isAllyAction", cell < 5}, {"isInProgress", in_progress},
                      {"pickTurn", pick_turn},    {"type", type}};
}

}  // namespace

std::string ChampSelectBody(const ChampSelectState& state, const std::string& puuid) {
  constexpr int kLeona = 89, kLulu = 117, kAatrox = 266;
  // A non-empty bench switches the whole session to the bench form: no bans, no positions, rerolls
  // allowed and another queue id.
  const bool bench = !state.bench.empty();
  // True only while a pick is set but not completed; it drives the timer, the phase and the team
  // mate who picks in the same turn.
  const bool player_picking = state.pick && !state.pick_completed;
  // A trade gives the team mate the champion the player picked.
  const auto after_trade = [&](int champion) {
    // If the player completed a pick of 103 and now holds 117, the team mate who had 117 shows
    // 103. The actions further down keep the original picks. `pick_completed` and `pick` are
    // tested before the pick is read, as it may be absent.
    return state.pick_completed && state.pick && state.champion_id == champion &&
                   *state.pick != champion
               ? *state.pick
               : champion;
  };

  json::List actions;
  json::List my_team_bans;
  // Counted across bans and picks so that every action has its own id; without bans the picks
  // start at 1.
  int id = 0;
  if (!bench) {
    json::List bans;
    for (const auto& [cell, champion] : {std::pair{1, 555}, {kPlayerCell, 157}, {3, 53}}) {
      // A player without a pick has no ban either, and so appears in no action at all.
      if (cell == kPlayerCell && !state.pick) continue;
      bans.push_back(Action(++id, cell, champion, "ban", true, false, 1));
      my_team_bans.push_back(champion);
    }
    actions.push_back(std::move(bans));
  }
  actions.push_back(json::List{Action(++id, 1, kLeona, "pick", true, false, 2)});
  actions.push_back(json::List{Action(++id, 5, kAatrox, "pick", true, false, 3)});
  json::List turn;
  if (state.pick) {
    turn.push_back(
        Action(++id, kPlayerCell, *state.pick, "pick", state.pick_completed, player_picking, 4));
  }
  // Shares the player's turn, so it stays open exactly as long as the player is picking. Meanwhile
  // the team list below shows this team mate with champion 0 and Lulu only as the intent.
  turn.push_back(Action(++id, 3, kLulu, "pick", !player_picking, player_picking, 4));
  actions.push_back(std::move(turn));

  json::List my_team{
      TeamMember(1, after_trade(kLeona), 0, "4f1c2a7e-0000-4000-8000-00000000a001",
                 3012345678901234.0, "Fenwick", "EUW", bench ? "" : "utility"),
      TeamMember(kPlayerCell, state.champion_id, state.pick_intent, puuid,
                 2438639679219808.0, "", "", bench ? "" : "middle"),
      TeamMember(3, player_picking ? 0 : after_trade(kLulu), player_picking ? kLulu : 0,
                 "4f1c2a7e-0000-4000-8000-00000000a002", 3098765432109876.0, "Oriel", "EUW",
                 bench ? "" : "bottom"),
  };
  // Opponents show no identity; the one who has not picked yet, no champion.
  json::List their_team{TeamMember(5, kAatrox, 0, "", 0, "", "", ""),
                        TeamMember(6, 0, 0, "", 0, "", "", "")};
  json::List bench_champions;
  for (int champion : state.bench) {
    bench_champions.push_back(json::Object{{"championId", champion}, {"isPriority", false}});
  }
  json::List trades;
  // Trades with both team mates are offered only once the pick is completed.
  if (state.pick_completed) {
    trades.push_back(json::Object{{"cellId", 1}, {"id", 1}, {"state", "AVAILABLE"}});
    trades.push_back(json::Object{{"cellId", 3}, {"id", 2}, {"state", "AVAILABLE"}});
  }
  const json::Value timer = json::Object{
      {"adjustedTimeLeftInPhase", player_picking ? 27413 : 8862},
      {"internalNowInEpochMs", 1747296398614.0},
      {"isInfinite", false},
      {"phase", player_picking ? "BAN_PICK" : "FINALIZATION"},
      {"totalTimeInPhase", player_picking ? 30000 : 10000}};
  const json::Value session = json::Object{
      {"actions", std::move(actions)},
      {"allowBattleBoost", false},
      {"allowDuplicatePicks", false},
      {"allowLockedEvents", false},
      {"allowRerolling", bench},
      {"allowSkinSelection", true},
      {"bans", json::Object{{"myTeamBans", std::move(my_team_bans)},
                            {"numBans", bench ? 0 : 6},
                            {"theirTeamBans", json::List{}}}},
      {"benchChampions", std::move(bench_champions)},
      {"benchEnabled", bench},
      {"boostableSkinCount", 1},
      {"counter", 17},
      {"gameId", 6950000001.0},
      {"hasSimultaneousBans", true},
      {"hasSimultaneousPicks", bench},
      {"id", "a3b2c1d0-5e6f-4a7b-8c9d-0e1f2a3b4c5d"},
      {"isCustomGame", false},
      {"isLegacyChampSelect", false},
      {"isSpectating", state.spectating},
      {"localPlayerCellId", kPlayerCell},
      {"lockedEventIndex", -1},
      {"myTeam", std::move(my_team)},
      {"pickOrderSwaps", json::List{}},
      {"positionSwaps", json::List{}},
      {"queueId", bench ? 450 : 400},
      {"recoveryCounter", 0},
      {"rerollsRemaining", bench ? 1 : 0},
      {"skipChampionSelect", false},
      {"theirTeam", std::move(their_team)},
      {"timer", timer},
      {"trades", std::move(trades)}};
  return *json::EncodeCanonical(session);
}

}  // namespace fake
