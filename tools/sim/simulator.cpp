#include "simulator.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "gamesettings/gamesettings.h"
#include "json/canonical.h"
#include "json/parse.h"
#include "summoner/summoner.h"
#include "test_cert.h"
#include "testdata.h"
#include "text/text.h"

namespace sim {
namespace {

// The player logged in to the simulated client (a Riot-ID era account:
// no internal name, found in a game by puuid).
constexpr char kSummonerFile[] = "summoner-2025-riotid-empty-names.json";

constexpr char kInitialSettings[] = R"({
  "GameEvents": {"evtCameraLockToggle": "[y]", "evtCameraSnap": "[Space]",
                 "evtPlayerAttackMoveClick": "[Shift][Button 2]",
                 "evtPlayerMoveClick": "[Button 2]", "evtSelectSelf": "[F1]"},
  "HUDEvents": {"evtCastSpell1": "[q]", "evtCastSpell2": "[w]",
                "evtCastSpell3": "[e]", "evtCastSpell4": "[r]",
                "evtCastSpell1smart": false, "evtCastSpell2smart": false,
                "evtCastSpell3smart": false, "evtCastSpell4smart": false,
                "evtCastAvatarSpell1": "[d]", "evtCastAvatarSpell2": "[f]",
                "evtOpenShop": "[p]", "evtShowScoreBoard": "[o]"},
  "Quickbinds": {"evtCastSpell1smart": false, "evtCastSpell2smart": false,
                 "evtCastSpell3smart": false, "evtCastSpell4smart": false},
  "ShopEvents": {"evtShopFocusSearch": "[Ctrl][Return]",
                 "evtShopSwitchTabs": "[Ctrl][Tab]"}
})";

std::string RandomToken() {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string token;
  for (int i = 0; i < 22; ++i) token.push_back(kChars[pick(gen)]);
  return token;
}

std::string Canonical(const std::string& json) {
  auto doc = gamesettings::Decode(json, json::Extent::kWholeText);
  return doc ? *gamesettings::Encode(*doc) : json;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

const std::string& PlayerPuuid() {
  static const std::string puuid = summoner::Decode(testdata::Read(kSummonerFile))->Puuid;
  return puuid;
}

// `settings` with `setting` of `section` set to `value`, and the value as
// JSON. A binding such as [1] reads as a JSON list: only scalars are taken
// as JSON, everything else is the text typed.
std::pair<std::string, std::string> WithSetting(const std::string& settings,
                                                const std::string& section,
                                                const std::string& setting,
                                                const std::string& value) {
  auto doc = gamesettings::Decode(settings, json::Extent::kWholeText);
  if (!doc || doc->IsAbsent()) doc = gamesettings::GameSettings();
  auto parsed = json::Parse(value, json::Extent::kWholeText);
  const bool scalar = parsed && parsed->kind() != json::Kind::kList &&
                      parsed->kind() != json::Kind::kObject;
  json::Value v = scalar ? *parsed : json::Value(value);
  auto& slot = doc->sections()[section];
  if (!slot) slot = gamesettings::Settings();
  slot->insert_or_assign(setting, v);
  return {*gamesettings::Encode(*doc), *json::EncodeCanonical(v)};
}

}  // namespace

Simulator::Simulator(int data_dragon_port, const std::string& ca_file, std::ostream& out,
                     std::vector<std::string> client_program)
    : out_(out),
      data_dragon_(data_dragon_port),
      client_program_(std::move(client_program)),
      settings_(Canonical(kInitialSettings)) {
  std::filesystem::create_directories(std::filesystem::path(ca_file).parent_path());
  std::filesystem::copy_file(testcert::Localhost().cert, ca_file,
                             std::filesystem::copy_options::overwrite_existing);
  champions_ = *models::BuildChampionMap(
      *models::DecodeChampionList(testdata::Read("champion-11.14.1.json")));
  out_ << "static data: " << data_dragon_.url() << "\n";
  StartClient();
}

Simulator::~Simulator() {
  std::lock_guard lock(mu_);
  StopClient();
}

bool Simulator::ApiUp() {
  if (api_) return true;
  out_ << (process_ ? "the client's API is not listening yet\n" : "the client is not running\n");
  return false;
}

void Simulator::StartClient(double api_after, double login_after) {
  if (process_) return void(out_ << "the client is running already\n");
  const std::string token = RandomToken();
  const int port = fake::FreePort();
  if (api_after <= 0) OpenApi(port, token, login_after <= 0);
  process_ = std::make_unique<fake::ClientProcess>(port, token, client_program_);
  out_ << "client started: API on https://127.0.0.1:" << port << "/, token " << token;
  if (api_after > 0) out_ << " (listening in " << api_after << " s)";
  if (login_after > 0) out_ << " (player logs in after " << login_after << " s more)";
  out_ << "\n";
  if (api_after <= 0 && login_after <= 0) return;
  staging_stopped_ = false;
  // Runs while Run() waits for the next command, so it takes mu_ for each
  // step, and gives up as soon as the client is stopped.
  stager_ = std::thread([this, port, token, api_after, login_after] {
    std::unique_lock lock(mu_);
    const auto wait = [&](double seconds) {
      return !stop_staging_.wait_for(lock, std::chrono::duration<double>(seconds),
                                     [this] { return staging_stopped_; });
    };
    if (api_after > 0) {
      if (!wait(api_after)) return;
      OpenApi(port, token, login_after <= 0);
      out_ << "client API listening" << std::endl;
    }
    if (login_after > 0) {
      if (!wait(login_after)) return;
      api_->SetLoggedIn(logged_in_ = true);
      out_ << "player logged in" << std::endl;
    }
  });
}

void Simulator::OpenApi(int port, const std::string& token, bool logged_in) {
  api_ = std::make_unique<fake::ClientApi>(token, port);
  api_->SetSummoner(testdata::Read(kSummonerFile));
  api_->SetSettings(settings_);
  api_->SetLoggedIn(logged_in_ = logged_in);
  api_->SetEventSocket(events_);
  ServeSession();
  ServeChampSelect();
}

void Simulator::StopClient() {
  if (stager_.joinable()) {
    staging_stopped_ = true;
    stop_staging_.notify_all();
    // The stager needs mu_ to see that it must stop.
    mu_.unlock();
    stager_.join();
    mu_.lock();
  }
  if (!process_) return;
  if (api_) {
    settings_ = api_->settings();
    for (const auto& r : api_->requests()) {
      if (r.method == "PATCH") patches_.push_back(r.body);
    }
  }
  process_.reset();
  if (api_) api_->Stop();
  api_.reset();
  out_ << "client stopped\n";
}

void Simulator::StaticData(const std::string& state) {
  data_dragon_.SetHanging(state == "hang");
  if (state == "down") {
    const fake::Reply outage{503, "<html><body>Service Unavailable</body></html>"};
    data_dragon_.SetVersions(outage);
    data_dragon_.SetChampions("11.2.1", outage);
  } else {
    data_dragon_.SetVersions({200, testdata::Read("versions-2021-01.json")});
    data_dragon_.SetChampions("11.2.1", {200, testdata::Read("champion-11.14.1.json")});
  }
  out_ << "static data " << (state == "up" ? "up" : state == "down" ? "down (503)" : "hanging")
       << "\n";
}

void Simulator::ServeSession() {
  if (!api_) return;
  api_->SetSessions({fake::RealisticSession(phase_, PlayerPuuid(), champion_id_)});
}

void Simulator::ServeChampSelect() {
  if (!api_) return;
  api_->SetChampSelect(champ_select_ ? fake::ChampSelectBody(*champ_select_, PlayerPuuid()) : "");
}

bool Simulator::Run(const std::string& line) {
  try {
    return Dispatch(line);
  } catch (const std::exception&) {  // a number that is not one
    out_ << "cannot read: " << line << " (try help)\n";
    return true;
  }
}

bool Simulator::Dispatch(const std::string& line) {
  const auto words = Words(line);
  if (words.empty() || words[0].starts_with("#")) return true;
  const std::string& command = words[0];
  if (command == "quit" || command == "exit") return false;
  if (command == "sleep" && words.size() == 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(
        static_cast<long>(std::stod(words[1]) * 1000)));
    return true;
  }
  if (command == "wait-patch" && words.size() <= 2) {
    WaitForPatch(words.size() == 2 ? std::stoi(words[1]) : 30);
    return true;
  }
  // A champion's name may have spaces (Dr. Mundo): all after the command.
  const std::string name =
      words.size() < 2 ? "" : line.substr(line.find(words[1], line.find(command) + command.size()));
  std::lock_guard lock(mu_);
  if (command == "help") {
    Help();
  } else if (command == "phase" && words.size() == 2) {
    Phase(words[1]);
  } else if (command == "events" && words.size() <= 2) {
    Events(words.size() == 2 ? words[1] : "");
  } else if (command == "champion" && words.size() >= 2) {
    Champion(name);
  } else if ((command == "set" || command == "ingame") && words.size() >= 4) {
    const size_t value_at = line.find(words[3], line.find(words[2]) + words[2].size());
    if (command == "set") {
      Set(words[1], words[2], line.substr(value_at));
    } else {
      InGame(words[1], words[2], line.substr(value_at));
    }
  } else if (command == "hover" && words.size() >= 2) {
    Hover(name);
  } else if (command == "lock") {
    Lock(name);
  } else if (command == "trade" && words.size() >= 2) {
    Trade(name);
  } else if (command == "aram" && words.size() >= 2) {
    Aram(name);
  } else if ((command == "reroll" || command == "bench") && words.size() >= 2) {
    BenchSwap(command, name);
  } else if (command == "spectate" && words.size() == 1) {
    Spectate();
  } else if (command == "dodge" && words.size() == 1) {
    Dodge();
  } else if (command == "show") {
    Show();
  } else if (command == "patches") {
    Patches();
  } else if (command == "stop") {
    StopClient();
  } else if (command == "start" && words.size() <= 3) {
    StartClient(words.size() > 1 ? std::stod(words[1]) : 0,
                words.size() > 2 ? std::stod(words[2]) : 0);
  } else if ((command == "login" || command == "logout") && words.size() == 1) {
    if (!ApiUp()) return true;
    api_->SetLoggedIn(logged_in_ = command == "login");
    out_ << (logged_in_ ? "player logged in\n" : "player logged out\n");
  } else if ((command == "hang" || command == "unhang") && words.size() == 1) {
    if (!ApiUp()) return true;
    api_->SetHanging(command == "hang");
    out_ << (command == "hang" ? "client API hanging\n" : "client API answering\n");
  } else if (command == "data" && words.size() == 2 &&
             (words[1] == "up" || words[1] == "down" || words[1] == "hang")) {
    StaticData(words[1]);
  } else if (command == "dump" && words.size() == 2) {
    Dump(words[1]);
  } else {
    out_ << "unknown command: " << line << " (try help)\n";
  }
  return true;
}

void Simulator::Help() {
  out_ << "commands:\n"
          "  phase none|lobby|champselect|inprogress|endofgame\n"
          "                          move the game flow (and tell the event socket);\n"
          "                          champselect enters a draft, nothing hovered yet;\n"
          "                          any other phase ends champion select\n"
          "  champion NAME           the champion the player plays (Ahri, Dr. Mundo, ...)\n"
          "  hover NAME              in champion select (entered as a draft when not in\n"
          "                          it), the player hovers NAME\n"
          "  lock [NAME]             the player locks in NAME, or the one hovered: the\n"
          "                          game is played with it\n"
          "  trade NAME              after locking in, a trade gives the player NAME\n"
          "  aram NAME               enter champion select with NAME assigned, and a\n"
          "                          bench\n"
          "  reroll NAME | bench NAME\n"
          "                          in ARAM, a reroll gives the player NAME, or NAME\n"
          "                          is taken from the bench; the one before goes there\n"
          "  spectate                enter champion select as a spectator\n"
          "  dodge                   champion select ends without a game (phase Lobby)\n"
          "  set SECTION SETTING VALUE\n"
          "                          change one input setting (set HUDEvents "
          "evtCastSpell1 [w]);\n"
          "                          VALUE is a JSON string, number, boolean or null\n"
          "                          (true, 2.5, \"x\"), or else text ([1] is text)\n"
          "  ingame SECTION SETTING VALUE\n"
          "                          the player changes a setting in the running game;\n"
          "                          the client takes it when the game ends\n"
          "  show                    the input settings served now\n"
          "  patches                 every settings PATCH received\n"
          "  stop | start            close or open the client (a new port and token)\n"
          "  start API LOGIN         open it in stages: its API listens API seconds\n"
          "                          later, a player logs in LOGIN seconds after that\n"
          "  login | logout          the player logs in to the client, or out\n"
          "  hang | unhang           the client API accepts requests and answers none\n"
          "  events [serve|refuse|silent|drop]\n"
          "                          the event socket (on the API's port): served,\n"
          "                          refused (404), or accepted and then silent, also\n"
          "                          the open ones; drop cuts the open ones once and\n"
          "                          serves on; alone, how it stands\n"
          "  data up|down|hang       the static-data service answers, fails (503) or\n"
          "                          accepts requests and answers none\n"
          "  sleep SECONDS           pause, in scripts\n"
          "  wait-patch [SECONDS]    wait for the next PATCH (default 30 s)\n"
          "  dump FILE               write the settings served now to FILE\n"
          "  quit\n";
}

void Simulator::Events(const std::string& behaviour) {
  static const std::map<std::string, fake::EventSocket> kBehaviours = {
      {"serve", fake::EventSocket::kServe},
      {"refuse", fake::EventSocket::kRefuse},
      {"silent", fake::EventSocket::kSilent},
  };
  static const std::map<fake::EventSocket, std::string> kNames = {
      {fake::EventSocket::kServe, "served"},
      {fake::EventSocket::kRefuse, "refused"},
      {fake::EventSocket::kSilent, "silent"},
  };
  if (behaviour == "drop") {
    if (!ApiUp()) return;
    const int open = api_->OpenEventSockets();
    api_->DropEventSockets();
    out_ << "event sockets dropped: " << open << "\n";
    return;
  }
  if (!behaviour.empty()) {
    const auto it = kBehaviours.find(behaviour);
    if (it == kBehaviours.end()) {
      return void(out_ << "unknown event socket behaviour " << behaviour << "\n");
    }
    events_ = it->second;
    if (api_) api_->SetEventSocket(events_);
  }
  out_ << "event socket " << kNames.at(events_);
  if (api_) {
    out_ << ": " << api_->OpenEventSockets() << " open, " << api_->EventSubscriptions()
         << " subscriptions so far";
  }
  out_ << "\n";
}

int Simulator::Resolve(const std::string& name) {
  const std::string wanted = text::ToLower(text::TrimSpace(name));
  for (const auto& [key, champion] : champions_) {
    if (text::ToLower(champion->Name) == wanted) return std::stoi(key);
  }
  out_ << "no champion called " << name << "\n";
  return 0;
}

std::string Simulator::NameOf(int champion_id) const {
  const auto it = champions_.find(std::to_string(champion_id));
  const std::string name = it == champions_.end() ? "?" : it->second->Name;
  return name + " (" + std::to_string(champion_id) + ")";
}

void Simulator::Champion(const std::string& name) {
  const int id = Resolve(name);
  if (id == 0) return;
  champion_id_ = id;
  ServeSession();
  out_ << "playing " << NameOf(id) << "\n";
}

void Simulator::Set(const std::string& section, const std::string& setting,
                    const std::string& value) {
  if (!ApiUp()) return;
  const auto [settings, shown] = WithSetting(api_->settings(), section, setting, value);
  api_->SetSettings(settings);
  out_ << section << "." << setting << " = " << shown << "\n";
}

void Simulator::InGame(const std::string& section, const std::string& setting,
                       const std::string& value) {
  if (phase_ != "InProgress") return void(out_ << "no game is running\n");
  const auto [settings, shown] = WithSetting(game_settings_, section, setting, value);
  game_settings_ = settings;
  game_changed_ = true;
  out_ << "in game: " << section << "." << setting << " = " << shown
       << " (the client takes it when the game ends)\n";
}

void Simulator::Show() {
  if (!ApiUp()) return;
  out_ << api_->settings() << "\n";
}

void Simulator::Patches() {
  std::vector<std::string> all = patches_;
  if (api_) {
    for (const auto& r : api_->requests()) {
      if (r.method == "PATCH") all.push_back(r.body);
    }
  }
  if (all.empty()) out_ << "no PATCH received\n";
  for (size_t i = 0; i < all.size(); ++i) out_ << i + 1 << ": " << all[i] << "\n";
}

void Simulator::Dump(const std::string& file) {
  if (!ApiUp()) return;
  std::ofstream(file, std::ios::binary) << api_->settings();
  out_ << "settings written to " << file << "\n";
}

void Simulator::WaitForPatch(int seconds) {
  std::unique_lock lock(mu_);
  if (!ApiUp()) return;
  const auto count = [&] {
    int n = 0;
    for (const auto& r : api_->requests()) n += r.method == "PATCH";
    return n;
  };
  const int before = count();
  for (int i = 0; i < seconds * 10 && api_ && count() == before; ++i) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lock.lock();
  }
  out_ << (api_ && count() > before ? "PATCH received\n" : "no PATCH came\n");
}

}  // namespace sim
