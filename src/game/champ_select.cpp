#include "game/champ_select.h"

#include <optional>
#include <vector>

#include "json/parse.h"

namespace game {
namespace {

const json::Value* Member(const json::Value& value, std::string_view name) {
  if (value.kind() != json::Kind::kObject) return nullptr;
  const auto it = value.AsObject().find(name);
  return it == value.AsObject().end() ? nullptr : &it->second;
}

std::optional<double> Number(const json::Value& value, std::string_view name) {
  const json::Value* member = Member(value, name);
  if (member == nullptr || member->kind() != json::Kind::kNumber) return std::nullopt;
  return member->AsNumber();
}

bool True(const json::Value& value, std::string_view name) {
  const json::Value* member = Member(value, name);
  return member != nullptr && member->kind() == json::Kind::kBool && member->AsBool();
}

// The actions of the session: a list of groups, each a list of actions, in
// the order they are taken. A flat list of actions is taken as it is.
std::vector<const json::Value*> Actions(const json::Value& session) {
  std::vector<const json::Value*> actions;
  const json::Value* groups = Member(session, "actions");
  if (groups == nullptr || groups->kind() != json::Kind::kList) return actions;
  for (const json::Value& group : groups->AsList()) {
    if (group.kind() == json::Kind::kList) {
      for (const json::Value& action : group.AsList()) actions.push_back(&action);
    } else {
      actions.push_back(&group);
    }
  }
  return actions;
}

}  // namespace

ChampSelection SettledChampion(const json::Value& session) {
  ChampSelection selection;
  if (True(session, "isSpectating")) {
    selection.spectating = true;
    return selection;
  }
  const std::optional<double> cell = Number(session, "localPlayerCellId");
  const json::Value* team = Member(session, "myTeam");
  if (!cell || team == nullptr || team->kind() != json::Kind::kList) return selection;
  const json::Value* player = nullptr;
  for (const json::Value& member : team->AsList()) {
    if (Number(member, "cellId") == cell) {
      player = &member;
      break;
    }
  }
  if (player == nullptr) return selection;
  const double champion = Number(*player, "championId").value_or(0);

  bool hasPick = false;
  std::optional<double> locked;  // the champion of the player's last completed pick
  for (const json::Value* action : Actions(session)) {
    const json::Value* type = Member(*action, "type");
    if (Number(*action, "actorCellId") != cell || type == nullptr ||
        type->kind() != json::Kind::kString || type->AsString() != "pick") {
      continue;
    }
    hasPick = true;
    if (True(*action, "completed")) locked = Number(*action, "championId").value_or(0);
  }
  if (hasPick && !locked) return selection;  // choosing, or only hovering
  // After a lock-in the team entry follows trades, which the completed
  // action does not: it keeps the champion first picked.
  const double settled = champion != 0 ? champion : locked.value_or(0);
  if (settled <= 0) return selection;
  selection.championId = static_cast<std::int64_t>(settled);
  selection.picked = hasPick;
  return selection;
}

error::Result<ChampSelection> DecodeChampSelect(std::string_view body) {
  auto session = json::Parse(body, json::Extent::kWholeText);
  if (!session) return std::unexpected(session.error());
  return SettledChampion(*session);
}

}  // namespace game
