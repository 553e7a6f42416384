// The current summoner, as the client API reports it at
// "lol-summoner/v1/current-summoner". Plain data, read by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"

namespace summoner {

struct RerollPoints {
  std::int64_t CurrentPoints = 0;
  std::int64_t MaxRolls = 0;
  std::int64_t NumberOfRolls = 0;
  std::int64_t PointsCostToRoll = 0;
  std::int64_t PointsToReroll = 0;
};

struct Summoner {
  std::int64_t AccountID = 0;
  std::string DisplayName;
  // The Riot ID, "GameName#TagLine", by which the client names the player
  // since Riot IDs came; empty before.
  std::string GameName;
  std::string TagLine;
  // Matched against the session's champion selections; empty for many
  // accounts of the Riot-ID era, which is why Puuid is matched first.
  std::string InternalName;
  bool NameChangeFlag = false;
  std::int64_t PercentCompleteForNextLevel = 0;
  std::int64_t ProfileIconID = 0;
  std::string Puuid;
  summoner::RerollPoints RerollPoints;
  std::int64_t SummonerID = 0;
  std::int64_t SummonerLevel = 0;
  bool Unnamed = false;
  std::int64_t XpSinceLastLevel = 0;
  std::int64_t XpUntilNextLevel = 0;
};

// The player's name as the client shows it: the Riot ID where there is one,
// else the display name.
std::string ShownName(const Summoner& summoner);

// The summoner in the first JSON value of `body`; null gives an empty record.
// Fails on malformed JSON, or with the first member whose JSON type does not
// fit its field.
[[nodiscard]] error::Result<Summoner> Decode(std::string_view body);

}  // namespace summoner
