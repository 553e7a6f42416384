#include "simulator.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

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

const std::map<std::string, std::string> kPhases = {
    {"none", "None"},
    {"lobby", "Lobby"},
    {"champselect", "ChampSelect"},
    {"inprogress", "InProgress"},
    {"endofgame", "EndOfGame"},
};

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

Simulator::~Simulator() { StopClient(); }

void Simulator::StartClient() {
  if (api_) return void(out_ << "the client is running already\n");
  api_ = std::make_unique<fake::ClientApi>(RandomToken());
  api_->SetSummoner(testdata::Read(kSummonerFile));
  api_->SetSettings(settings_);
  ServeSession();
  process_ = std::make_unique<fake::ClientProcess>(api_->port(), api_->token(), client_program_);
  out_ << "client started: API on " << api_->url() << ", token " << api_->token() << "\n";
}

void Simulator::StopClient() {
  if (!api_) return;
  settings_ = api_->settings();
  for (const auto& r : api_->requests()) {
    if (r.method == "PATCH") patches_.push_back(r.body);
  }
  process_.reset();
  api_->Stop();
  api_.reset();
  out_ << "client stopped\n";
}

void Simulator::ServeSession() {
  if (!api_) return;
  static const std::string puuid = [] {
    return summoner::Decode(testdata::Read(kSummonerFile))->Puuid;
  }();
  api_->SetSessions({fake::RealisticSession(phase_, puuid, champion_id_)});
}

bool Simulator::Run(const std::string& line) {
  const auto words = Words(line);
  if (words.empty() || words[0].starts_with("#")) return true;
  const std::string& command = words[0];
  if (command == "quit" || command == "exit") return false;
  if (command == "help") {
    Help();
  } else if (command == "phase" && words.size() == 2) {
    Phase(words[1]);
  } else if (command == "champion" && words.size() >= 2) {
    Champion(line.substr(line.find(words[1])));
  } else if (command == "set" && words.size() >= 4) {
    const size_t value_at = line.find(words[3], line.find(words[2]) + words[2].size());
    Set(words[1], words[2], line.substr(value_at));
  } else if (command == "show") {
    Show();
  } else if (command == "patches") {
    Patches();
  } else if (command == "stop") {
    StopClient();
  } else if (command == "start") {
    StartClient();
  } else if (command == "sleep" && words.size() == 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(
        static_cast<long>(std::stod(words[1]) * 1000)));
  } else if (command == "wait-patch" && words.size() <= 2) {
    WaitForPatch(words.size() == 2 ? std::stoi(words[1]) : 30);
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
          "                          move the game flow\n"
          "  champion NAME           the champion the player plays (Ahri, Dr. Mundo, ...)\n"
          "  set SECTION SETTING VALUE\n"
          "                          change one input setting (set HUDEvents "
          "evtCastSpell1 [w]);\n"
          "                          VALUE is JSON (true, 2.5, \"x\") or else text\n"
          "  show                    the input settings served now\n"
          "  patches                 every settings PATCH received\n"
          "  stop | start            close or open the client (a new port and token)\n"
          "  sleep SECONDS           pause, in scripts\n"
          "  wait-patch [SECONDS]    wait for the next PATCH (default 30 s)\n"
          "  dump FILE               write the settings served now to FILE\n"
          "  quit\n";
}

void Simulator::Phase(const std::string& name) {
  const auto it = kPhases.find(text::ToLower(name));
  if (it == kPhases.end()) return void(out_ << "unknown phase " << name << "\n");
  phase_ = it->second;
  ServeSession();
  out_ << "phase " << phase_ << "\n";
}

void Simulator::Champion(const std::string& name) {
  const std::string wanted = text::ToLower(text::TrimSpace(name));
  for (const auto& [key, champion] : champions_) {
    if (text::ToLower(champion->Name) == wanted) {
      champion_id_ = std::stoi(key);
      ServeSession();
      out_ << "playing " << champion->Name << " (" << key << ")\n";
      return;
    }
  }
  out_ << "no champion called " << name << "\n";
}

void Simulator::Set(const std::string& section, const std::string& setting,
                    const std::string& value) {
  if (!api_) return void(out_ << "the client is not running\n");
  auto doc = gamesettings::Decode(api_->settings(), json::Extent::kWholeText);
  if (!doc || doc->IsAbsent()) doc = gamesettings::GameSettings();
  auto parsed = json::Parse(value, json::Extent::kWholeText);
  json::Value v = parsed ? *parsed : json::Value(value);
  auto& slot = doc->sections()[section];
  if (!slot) slot = gamesettings::Settings();
  slot->insert_or_assign(setting, v);
  api_->SetSettings(*gamesettings::Encode(*doc));
  out_ << section << "." << setting << " = " << *json::EncodeCanonical(v) << "\n";
}

void Simulator::Show() {
  if (!api_) return void(out_ << "the client is not running\n");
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
  if (!api_) return void(out_ << "the client is not running\n");
  std::ofstream(file, std::ios::binary) << api_->settings();
  out_ << "settings written to " << file << "\n";
}

void Simulator::WaitForPatch(int seconds) {
  if (!api_) return void(out_ << "the client is not running\n");
  const auto count = [&] {
    int n = 0;
    for (const auto& r : api_->requests()) n += r.method == "PATCH";
    return n;
  };
  const int before = count();
  for (int i = 0; i < seconds * 10 && count() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  out_ << (count() > before ? "PATCH received\n" : "no PATCH came\n");
}

}  // namespace sim
