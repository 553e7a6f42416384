#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>

#include "json/canonical.h"
#include "plog/plog.h"
#include "process/process.h"
#include "text/text.h"

namespace ui {
namespace {

// One print to standard output, flushed so that prompts show through a pipe.
// One call with the line feed: stdio's lock keeps a line of the other thread
// from landing inside it, and the flush hands it on in one write.
void Println(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The value of `name` in section `section` of `doc`, or nullptr.
const json::Value* Find(const gamesettings::GameSettings& doc,
                        const std::string& section, const std::string& name) {
  const auto s = doc.sections().find(section);
  if (s == doc.sections().end() || !s->second) return nullptr;
  const auto v = s->second->find(name);
  return v == s->second->end() ? nullptr : &v->second;
}

void PrintDifferences(const gamesettings::GameSettings& reference,
                      const gamesettings::GameSettings& newSettings) {
  for (const auto& [section, names] : reference.GetChanges(newSettings)) {
    for (const auto& [name, changed] : names) {
      const std::string propertyName = name.starts_with("evt") ? name.substr(3) : name;
      Println(fmt::sprintf("%s: %s -> %s", propertyName,
                           PlainValue(Find(reference, section, name)),
                           PlainValue(Find(newSettings, section, name))));
    }
  }
}

}  // namespace

std::string PlainValue(const json::Value* value) {
  if (value == nullptr || value->IsNull()) return "<nil>";
  switch (value->kind()) {
    case json::Kind::kString:
      return value->AsString();
    case json::Kind::kBool:
      return value->AsBool() ? "true" : "false";
    default: {
      auto encoded = json::EncodeCanonical(*value);
      return encoded ? *encoded : "<nil>";
    }
  }
}

std::string parseString(std::string_view text) {
  std::string without_feeds;
  for (char c : text) {
    if (c != '\n') without_feeds.push_back(c);
  }
  return text::ToLower(text::TrimSpace(without_feeds));
}

UI::UI(std::shared_ptr<lolclient::LoLClient> lolClient,
       std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader)
    : lolClient_(std::move(lolClient)),
      settingsDB_(std::move(settingsDB)),
      reader_(std::move(reader)) {}

error::Result<std::shared_ptr<UI>> NewUI(
    std::shared_ptr<lolclient::LoLClient> lolClient,
    std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader) {
  auto ui = std::make_shared<UI>(std::move(lolClient), std::move(settingsDB),
                                 std::move(reader));
  if (auto checked = ui->checkDefault(); !checked) {
    return error::Wrap(checked.error(), "unable to check default settings: %s");
  }
  return ui;
}

error::Status UI::checkDefault() const {
  auto current = settingsDB_->GetDefaultSettings();
  if (!current) return error::Wrap(current.error(), "unable to get default settings: %s");
  if (!current->IsAbsent()) return {};
  // Asked only once the answer cannot slip past: a line read before that
  // would go to no one.
  reader_([] {
    Println("No default settings detected. Change your settings to a good default, "
            "then press \"Enter\"");
  });  // what the line says does not matter
  auto captured = lolClient_->GetGameSettings();
  if (!captured) return error::Wrap(captured.error(), "unable to get default settings: %s");
  if (auto put = settingsDB_->PutDefaultSettings(*captured); !put) {
    return error::Wrap(put.error(), "unable to put default settings: %s");
  }
  return {};
}

void UI::PreInput() {
  Println("Please enter a champion name to save their game settings, or \"exit\" to "
          "quit. Enter \"default\" to change default settings");
}

iopublisher::IOListener::Outcome UI::HandleInput(const std::string& input) {
  const std::string name = parseString(input);
  if (name == "exit") {
    plog::Infof("Goodbye!\n");
    return {{}, true};
  }
  if (name.empty()) return {{}, false};
  auto stored = settingsDB_->GetSettings(name);
  if (!stored) {
    return {error::Wrap(stored.error(), "unable to get game settings: %s"), false};
  }
  const error::Status done = stored->IsAbsent()
                                 ? saveNewChampionSettings(name)
                                 : overwriteChampionSettings(name, *stored);
  Println("");
  return {done, false};
}

error::Status UI::saveNewChampionSettings(const std::string& champion) const {
  auto newSettings = lolClient_->GetGameSettings();
  if (!newSettings) {
    return error::Wrap(newSettings.error(), "Unable to get new game settings: %s");
  }
  if (auto put = settingsDB_->PutSettings(champion, *newSettings); !put) return put;
  Println("Champion settings saved");
  auto defaultSettings = settingsDB_->GetDefaultSettings();
  if (!defaultSettings) {
    return error::Wrap(defaultSettings.error(), "Unable to get default game settings: %s");
  }
  Println("Differences from default settings:");
  PrintDifferences(*defaultSettings, *newSettings);
  return {};
}

error::Status UI::overwriteChampionSettings(
    const std::string& champion, const gamesettings::GameSettings& oldSettings) const {
  auto newSettings = lolClient_->GetGameSettings();
  if (!newSettings) {
    return error::Wrap(newSettings.error(), "Unable to get new game settings: %s");
  }
  if (auto put = settingsDB_->PutSettings(champion, *newSettings); !put) return put;
  Println("Champion settings overwritten");
  Println("Differences from previously saved settings:");
  PrintDifferences(oldSettings, *newSettings);
  return {};
}

void UI::EndLoop() {
  // The main thread may be inside a request: end here, without running
  // destructors under its feet.
  std::fflush(stdout);
  std::fflush(stderr);
  process::EndNow(0);
}

}  // namespace ui
