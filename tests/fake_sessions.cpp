/*
 * Makes the JSON texts that tests feed to the fakes as session bodies and phase events. The short
 * session is spliced together from strings, while the event and the realistic session are built as
 * JSON values and then encoded. The only state kept between calls is the recorded session, parsed
 * once.
 */
#include "fake_sessions.h"

#include "json/canonical.h"
#include "json/parse.h"
#include "testdata.h"

namespace fake {

// `phase` and `puuid` go in unescaped, so they must hold no quotes or backslashes. With
// `champion_id` 0 the selections are an empty list, `[]`.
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

std::string PhaseEvent(const std::string& phase, const std::string& topic) {
  // 8 is the message type of an EVENT in WAMP 1.0.
  const json::Value event = json::List{
      8, topic, json::Object{{"data", phase}, {"eventType", "Update"}, {"uri", kPhaseUri}}};
  return *json::EncodeCanonical(event);
}

std::string RealisticSession(const std::string& phase, const std::string& puuid,
                             int champion_id) {
  // Read and parsed on the first call only; the recording must parse and have a "gameData" object.
  static const json::Value base =
      *json::Parse(testdata::Read("session-2024-aram-inprogress.json"),
                   json::Extent::kWholeText);
  json::Value session = base;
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
  // The player stands between the two others (42, `champion_id`, 236), so a reader that takes the
  // first or last selection gets a wrong champion.
  selections.push_back(selection("4f1c2a7e-0000-4000-8000-00000000a001", 42));
  if (champion_id != 0) selections.push_back(selection(puuid, champion_id));
  selections.push_back(selection("4f1c2a7e-0000-4000-8000-00000000a002", 236));
  top.find("gameData")->second.AsObject().insert_or_assign("playerChampionSelections",
                                                           std::move(selections));
  return *json::EncodeCanonical(session);
}

}  // namespace fake
