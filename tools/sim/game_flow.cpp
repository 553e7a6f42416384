// The simulator's game flow as the real client moves through it: champion
// select (a draft, ARAM, spectating, a dodge), the game that follows, and
// the client taking the game's settings back when it ends. Each step serves
// what the client's API then answers and pushes what its event socket then
// sends: the phase, the champion-select session.
#include <algorithm>
#include <map>

#include "simulator.h"
#include "text/text.h"

namespace sim {
namespace {

const std::map<std::string, std::string> kPhases = {
    {"none", "None"},
    {"lobby", "Lobby"},
    {"champselect", "ChampSelect"},
    {"inprogress", "InProgress"},
    {"endofgame", "EndOfGame"},
};

// The bench an ARAM champion select starts with, less the player's own.
constexpr int kAramBench[] = {22, 51, 86, 99, 222};

}  // namespace

void Simulator::Phase(const std::string& name) {
  const auto it = kPhases.find(text::ToLower(name));
  if (it == kPhases.end()) return void(out_ << "unknown phase " << name << "\n");
  if (it->second == "ChampSelect" && !champ_select_) {
    return EnterChampSelect(fake::ChampSelectState{.pick = 0});
  }
  MoveTo(it->second);
}

void Simulator::MoveTo(const std::string& phase) {
  if (phase != "ChampSelect" && champ_select_) {
    champ_select_.reset();
    ServeChampSelect();
    out_ << "champion select ended\n";
  }
  const bool changed = phase_ != phase;
  const bool game_ends = phase_ == "InProgress" && changed;
  if (phase == "InProgress" && changed) {
    // The game reads its settings as it starts; later changes of the
    // client's reach only the next game.
    game_settings_ = api_ ? api_->settings() : settings_;
    game_changed_ = false;
  }
  phase_ = phase;
  // A new session pushes a phase that changed; the same phase again is
  // pushed all the same, as it was asked for.
  ServeSession();
  if (!changed && api_) api_->PushPhase(phase_);
  out_ << "phase " << phase_ << "\n";
  if (game_ends) EndGame();
}

void Simulator::EndGame() {
  // A game writes its settings files only when the player changed a
  // setting in it; the client then reads them back after the game, which
  // also undoes what the client was sent while the game ran.
  if (!game_changed_) return;
  game_changed_ = false;
  if (api_) {
    api_->SetSettings(game_settings_);
  } else {
    settings_ = game_settings_;
  }
  out_ << "the client took the game's settings back\n";
}

void Simulator::EnterChampSelect(const fake::ChampSelectState& state) {
  champ_select_ = state;
  MoveTo("ChampSelect");
  ServeChampSelect();
}

fake::ChampSelectState* Simulator::Picking() {
  if (!champ_select_) EnterChampSelect(fake::ChampSelectState{.pick = 0});
  if (!champ_select_->pick) {
    out_ << "the player has no pick in this champion select\n";
    return nullptr;
  }
  if (champ_select_->pick_completed) {
    out_ << "locked in already: " << NameOf(champ_select_->champion_id) << "\n";
    return nullptr;
  }
  return &*champ_select_;
}

void Simulator::Settle(int champion_id) {
  champion_id_ = champion_id;
  ServeSession();
}

void Simulator::Hover(const std::string& name) {
  const int id = Resolve(name);
  if (id == 0) return;
  fake::ChampSelectState* draft = Picking();
  if (draft == nullptr) return;
  draft->pick = id;
  draft->pick_intent = id;
  ServeChampSelect();
  out_ << "hovering " << NameOf(id) << "\n";
}

void Simulator::Lock(const std::string& name) {
  const bool hovered = champ_select_ && champ_select_->pick.value_or(0) != 0;
  if (name.empty() && !hovered) return void(out_ << "nothing hovered to lock in\n");
  const int id = name.empty() ? *champ_select_->pick : Resolve(name);
  if (id == 0) return;
  fake::ChampSelectState* draft = Picking();
  if (draft == nullptr) return;
  draft->pick = id;
  draft->pick_completed = true;
  draft->champion_id = id;
  draft->pick_intent = 0;
  ServeChampSelect();
  Settle(id);
  out_ << "locked in " << NameOf(id) << "\n";
}

void Simulator::Trade(const std::string& name) {
  if (!champ_select_ || !champ_select_->pick_completed) {
    return void(out_ << "nothing locked in to trade\n");
  }
  const int id = Resolve(name);
  if (id == 0) return;
  champ_select_->champion_id = id;
  ServeChampSelect();
  Settle(id);
  out_ << "traded for " << NameOf(id) << "\n";
}

void Simulator::Aram(const std::string& name) {
  if (champ_select_) return void(out_ << "in champion select already (dodge ends it)\n");
  const int id = Resolve(name);
  if (id == 0) return;
  fake::ChampSelectState state{.champion_id = id};
  for (int champion : kAramBench) {
    if (champion != id) state.bench.push_back(champion);
  }
  EnterChampSelect(state);
  Settle(id);
  out_ << "assigned " << NameOf(id) << "; " << BenchText() << "\n";
}

std::string Simulator::BenchText() const {
  std::string text = "bench:";
  for (int champion : champ_select_->bench) {
    text += (text.back() == ':' ? " " : ", ") + NameOf(champion);
  }
  return text;
}

void Simulator::BenchSwap(const std::string& how, const std::string& name) {
  if (!champ_select_ || champ_select_->bench.empty()) {
    return void(out_ << "no bench in this champion select (aram NAME has one)\n");
  }
  const int id = Resolve(name);
  if (id == 0) return;
  std::vector<int>& bench = champ_select_->bench;
  const auto on_bench = std::ranges::find(bench, id);
  if (how == "bench" && on_bench == bench.end()) {
    return void(out_ << NameOf(id) << " is not on the bench\n");
  }
  if (id == champ_select_->champion_id) {
    return void(out_ << "playing " << NameOf(id) << " already\n");
  }
  if (on_bench != bench.end()) bench.erase(on_bench);
  bench.push_back(champ_select_->champion_id);
  champ_select_->champion_id = id;
  ServeChampSelect();
  Settle(id);
  out_ << (how == "reroll" ? "rerolled to " + NameOf(id) : "took " + NameOf(id) + " from the bench")
       << "; " << BenchText() << "\n";
}

void Simulator::Spectate() {
  if (champ_select_) return void(out_ << "in champion select already (dodge ends it)\n");
  EnterChampSelect(fake::ChampSelectState{.spectating = true});
  Settle(0);
  out_ << "spectating champion select\n";
}

void Simulator::Dodge() {
  if (!champ_select_) return void(out_ << "not in champion select\n");
  out_ << "dodged\n";
  MoveTo("Lobby");
}

}  // namespace sim
