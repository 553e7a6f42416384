#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "fmt/format.h"
#include "game/game.h"
#include "text/text.h"

namespace game {

std::int64_t Game::GetPhase() const {
  if (Phase.empty()) return Phase_NO_GAME;
  if (Phase == "InProgress") return Phase_IN_PROGRESS;
  if (Phase == "ChampSelect") return Phase_CHAMP_SELECT;
  if (Phase == "Lobby") return Phase_LOBBY;
  if (Phase == "Matchmaking") return Phase_MATCHMAKING;
  return Phase_UNKNOWN;
}

namespace {

// The champion id truncated toward zero, in decimal. An id beyond the 64-bit
// range still gets a decimal text, which no champion key equals.
std::string ChampionNumber(double id) {
  const double whole = std::trunc(id);
  if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
    return fmt::format("{}", static_cast<std::int64_t>(whole));
  }
  return fmt::format("{:.0f}", whole);
}

// The champion of the team entry whose puuid is `puuid`, when that entry
// names one by a number.
template <class Entry>
std::optional<std::string> TeamChampion(const std::vector<Entry>& team,
                                        std::string_view puuid) {
  for (const auto& entry : team) {
    if (entry.Puuid == puuid && entry.ChampionID &&
        entry.ChampionID->kind() == json::Kind::kNumber) {
      return ChampionNumber(entry.ChampionID->AsNumber());
    }
  }
  return std::nullopt;
}

}  // namespace

std::string Game::GetChampionNumberForSummoner(
    std::string_view summonerInternalName, std::string_view puuid) const {
  const auto& selections = GameData.PlayerChampionSelections;
  if (!puuid.empty()) {
    for (const auto& s : selections) {
      if (s.Puuid == puuid) return ChampionNumber(s.ChampionID);
    }
    if (auto number = TeamChampion(GameData.TeamOne, puuid)) return *number;
    if (auto number = TeamChampion(GameData.TeamTwo, puuid)) return *number;
  }
  if (summonerInternalName.empty()) return "";
  const std::string wanted = text::ToLower(summonerInternalName);
  for (const auto& s : selections) {
    if (text::ToLower(s.SummonerInternalName) == wanted) {
      return ChampionNumber(s.ChampionID);
    }
  }
  return "";
}

}  // namespace game
