// The client API's paths and session bodies for tests, shared by the fake
// client API of every platform.
#pragma once

#include <string>

namespace fake {

inline constexpr char kSummonerPath[] = "/lol-summoner/v1/current-summoner";
inline constexpr char kSessionPath[] = "/lol-gameflow/v1/session";
inline constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";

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
