// The client API's paths, session bodies and event socket for tests, shared
// by the fake client API of every platform.
#pragma once

#include <string>

namespace fake {

inline constexpr char kSummonerPath[] = "/lol-summoner/v1/current-summoner";
inline constexpr char kSessionPath[] = "/lol-gameflow/v1/session";
inline constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";

// The event socket: a WebSocket at "/" of the API's port, speaking WAMP 1.0.
// The topic of phase changes, and the resource its events name.
inline constexpr char kPhaseTopic[] = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";
inline constexpr char kPhaseUri[] = "/lol-gameflow/v1/gameflow-phase";

// What the fake client does with an event socket.
enum class EventSocket {
  kServe,   // accepts it and pushes events
  kRefuse,  // answers the upgrade 404, as a client whose socket is not up yet
  kSilent,  // accepts it and then sends nothing, not even a pong: stuck
};

// The event of a phase change as the socket sends it on `topic`:
// [8, topic, {"data": phase, "eventType": "Update", "uri": kPhaseUri}].
std::string PhaseEvent(const std::string& phase, const std::string& topic = kPhaseTopic);

// A session body in the given phase ("InProgress", "Lobby", ...), with the
// player's selection when `champion_id` is not 0. Shaped like current
// clients: selections carry puuid and no internal name.
std::string SessionBody(const std::string& phase, const std::string& puuid = "",
                        int champion_id = 0);

// A session shaped like a real one of 2024 (a whole ARAM game, teams and
// all) in the given phase, whose selections are the player's (by puuid,
// when `champion_id` is not 0) and two other players'.
std::string RealisticSession(const std::string& phase, const std::string& puuid,
                             int champion_id);

}  // namespace fake
