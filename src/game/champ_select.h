// The player's champion in a champion-select session, as the client API
// reports it at "lol-champ-select/v1/session" and in that resource's events:
// whether it is settled (the game will be played with it unless a trade, a
// reroll or a bench swap changes it), and which it is.
//
// The session's shape drifts between client versions, so only the members
// needed are read, each where it has the expected type; everything else is
// tolerated. Plain functions of their argument.
#pragma once

#include <cstdint>
#include <string_view>

#include "error/error.h"
#include "json/value.h"

namespace game {

struct ChampSelection {
  // The player watches the game rather than plays it.
  bool spectating = false;
  // The player's champion once settled; 0 while it is not (nothing chosen
  // yet, or only hovered: a hover is not a choice).
  std::int64_t championId = 0;
  // Settled by the player's own pick (locked in), rather than assigned by
  // the mode (ARAM and others, where the player has no pick action).
  bool picked = false;
};

// The player's selection in `session`: the member of "myTeam" whose
// "cellId" is "localPlayerCellId". Settled when the player's own pick action
// ("actorCellId" the player's cell, "type" "pick") is completed, or, where
// the player has no pick action at all, as soon as their "championId" is
// not 0. A session without the player, or not an object, settles nothing.
ChampSelection SettledChampion(const json::Value& session);

// SettledChampion of the session in `body`; fails when it is not JSON.
[[nodiscard]] error::Result<ChampSelection> DecodeChampSelect(std::string_view body);

}  // namespace game
