#include "ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

size_t CountDifferences(const gamesettings::GameSettings& reference,
                        const gamesettings::GameSettings& settings) {
  size_t count = 0;
  for (const auto& [section, names] : reference.GetChanges(settings)) count += names.size();
  return count;
}

// "A", "A or B", "A, B or C".
std::string Alternatives(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

std::string DidYouMean(const std::vector<std::string>& names) {
  return names.empty() ? "" : fmt::format("Did you mean {}?", Alternatives(names));
}

// The commands that take a name, as the first word of a line.
constexpr std::string_view kNamedCommands[] = {"show", "delete", "undo"};

constexpr std::string_view kHelp[] = {
    "Commands:",
    "  NAME         capture the client's settings as champion NAME's document",
    "  default      capture them as the default document, for every other champion",
    "  list         list the documents, each with how many settings it changes",
    "  show NAME    show what NAME's document changes from the default",
    "  delete NAME  delete NAME's document (undo brings it back)",
    "  undo NAME    put back NAME's document as it was before its last change",
    "  help         show these commands",
    "  exit, quit   end varo",
};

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
       std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader,
       ChampionNames names)
    : lolClient_(std::move(lolClient)),
      settingsDB_(std::move(settingsDB)),
      reader_(std::move(reader)),
      names_(std::move(names)) {}

error::Result<std::shared_ptr<UI>> NewUI(
    std::shared_ptr<lolclient::LoLClient> lolClient,
    std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader,
    ChampionNames names) {
  auto ui = std::make_shared<UI>(std::move(lolClient), std::move(settingsDB),
                                 std::move(reader), std::move(names));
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
  const std::string line = parseString(input);
  if (line == "exit" || line == "quit") {
    plog::Infof("Goodbye!\n");
    return {{}, true};
  }
  if (line.empty()) return {{}, false};
  error::Status done;
  const size_t blank = line.find_first_of(" \t");
  const std::string word = line.substr(0, blank);
  const std::string rest =
      blank == std::string::npos ? "" : std::string(text::TrimSpace(line.substr(blank)));
  if (line == "help") {
    for (const std::string_view help_line : kHelp) Println(help_line);
  } else if (line == "list") {
    done = list();
  } else if (std::find(std::begin(kNamedCommands), std::end(kNamedCommands), word) !=
             std::end(kNamedCommands)) {
    if (rest.empty()) {
      Println(fmt::format("Type a name after \"{}\", for example: {} Ahri", word, word));
    } else if (word == "show") {
      done = show(rest);
    } else if (word == "delete") {
      done = remove(rest);
    } else {
      done = undo(rest);
    }
  } else {
    return capture(line);
  }
  Println("");
  return {done, false};
}

iopublisher::IOListener::Outcome UI::capture(const std::string& name) const {
  std::string champion = name;
  std::string note;
  if (name != "default") {
    const ChampionNames::Match match = names_.Resolve(name);
    if (match.kind == ChampionNames::Match::kResolved) {
      champion = match.name;
      note = fmt::format("Saved as {}", match.name);
    } else if (match.kind == ChampionNames::Match::kNone) {
      note = unknownNameNote(name);
    }
  }
  auto stored = settingsDB_->GetSettings(champion);
  if (!stored) {  // nothing printed, not even the empty line
    return {error::Wrap(stored.error(), "unable to get game settings: %s"), false};
  }
  const error::Status done = stored->IsAbsent()
                                 ? saveNewChampionSettings(champion, note)
                                 : overwriteChampionSettings(champion, *stored, note);
  Println("");
  return {done, false};
}

std::string UI::unknownNameNote(const std::string& name) const {
  if (names_.empty() || names_.NameOf(name) != nullptr) return "";  // nothing to tell by
  // A document stored under another spelling of a champion's name (by an
  // earlier version) is not applied either: that champion is the one meant.
  const ChampionNames::Match match = names_.Resolve(name);
  const std::vector<std::string> closest =
      match.kind == ChampionNames::Match::kNone ? match.suggestions
                                                : std::vector<std::string>{match.name};
  std::string note =
      fmt::format("No champion is named \"{}\", so no game applies this document.", name);
  if (!closest.empty()) note.append(" ").append(DidYouMean(closest));
  return note;
}

std::string UI::storedName(const std::string& name) const {
  const ChampionNames::Match match = names_.Resolve(name);
  return match.kind == ChampionNames::Match::kNone ? name : match.name;
}

std::string UI::displayName(const std::string& stored) const {
  const std::string* name = names_.NameOf(stored);
  return name != nullptr ? *name : stored;
}

void UI::printNoDocument(const std::string& name) const {
  Println(fmt::format("No document for {}", name));
  auto documents = settingsDB_->ListDocuments();
  if (!documents) return;
  std::vector<Candidate> candidates;
  for (const std::string& stored : *documents) {
    const std::string shown = displayName(stored);
    candidates.push_back({shown, {Compact(shown), Compact(stored)}});
  }
  if (const auto closest = Suggest(name, candidates); !closest.empty()) {
    Println(DidYouMean(closest));
  }
}

error::Status UI::list() const {
  auto documents = settingsDB_->ListDocuments();
  if (!documents) return std::unexpected(documents.error());
  auto defaultSettings = settingsDB_->GetDefaultSettings();
  if (!defaultSettings) {
    return error::Wrap(defaultSettings.error(), "Unable to get default game settings: %s");
  }
  // Alphabetical by the name shown, whatever its letter case.
  std::vector<std::pair<std::string, std::string>> shown;  // (sort key, stored)
  for (const std::string& stored : *documents) {
    if (stored != "default") shown.emplace_back(text::ToLower(displayName(stored)), stored);
  }
  std::sort(shown.begin(), shown.end());
  Println("Documents, each with how many settings differ from the default:");
  Println(defaultSettings->IsAbsent() ? "default (none stored)" : "default");
  for (const auto& [key, stored] : shown) {
    const std::string name = displayName(stored);
    auto settings = settingsDB_->GetSettings(stored);
    if (!settings) {
      Println(fmt::format("{}: unreadable: {}", name, settings.error().message));
      continue;
    }
    const size_t count = CountDifferences(*defaultSettings, *settings);
    std::string entry = fmt::format("{}: {}", name, count);
    if (const std::string note = unknownNameNote(stored); !note.empty()) {
      entry.append(" (").append(note).append(")");
    }
    Println(entry);
  }
  return {};
}

error::Status UI::show(const std::string& typed) const {
  const std::string name = storedName(typed);
  auto settings = settingsDB_->GetSettings(name);
  if (!settings) return error::Wrap(settings.error(), "unable to get game settings: %s");
  if (settings->IsAbsent()) {
    printNoDocument(typed);
    return {};
  }
  auto defaultSettings = settingsDB_->GetDefaultSettings();
  if (!defaultSettings) {
    return error::Wrap(defaultSettings.error(), "Unable to get default game settings: %s");
  }
  Println(fmt::format("Differences of {} from default settings:",
                      displayName(text::ToLower(name))));
  PrintDifferences(*defaultSettings, *settings);
  return {};
}

error::Status UI::remove(const std::string& typed) const {
  const std::string name = storedName(typed);
  if (text::ToLower(name) == "default") {
    Println("The default document cannot be deleted; \"undo default\" puts back its "
            "previous version");
    return {};
  }
  auto deleted = settingsDB_->DeleteSettings(name);
  if (!deleted) return std::unexpected(deleted.error());
  if (!*deleted) {
    printNoDocument(typed);
    return {};
  }
  const std::string shown = displayName(text::ToLower(name));
  Println(fmt::format("Deleted the document of {}; \"undo {}\" brings it back", shown, shown));
  return {};
}

error::Status UI::undo(const std::string& typed) const {
  const std::string name = storedName(typed);
  auto undone = settingsDB_->UndoSettings(name);
  if (!undone) return std::unexpected(undone.error());
  const std::string shown = displayName(text::ToLower(name));
  switch (*undone) {
    case settingsdb::SettingsDB::Undone::kNothing:
      Println(fmt::format("Nothing to undo for {}", shown));
      break;
    case settingsdb::SettingsDB::Undone::kRestored:
      Println(fmt::format("Put back the previous version of the document of {}", shown));
      break;
    case settingsdb::SettingsDB::Undone::kRemoved:
      // Before its last capture or undo there was none.
      Println(fmt::format("{} had no document before; \"undo {}\" brings this one back",
                          shown, shown));
      break;
  }
  return {};
}

error::Status UI::saveNewChampionSettings(const std::string& champion,
                                          const std::string& note) const {
  auto newSettings = lolClient_->GetGameSettings();
  if (!newSettings) {
    return error::Wrap(newSettings.error(), "Unable to get new game settings: %s");
  }
  if (auto put = settingsDB_->PutSettings(champion, *newSettings); !put) return put;
  Println("Champion settings saved");
  if (!note.empty()) Println(note);
  auto defaultSettings = settingsDB_->GetDefaultSettings();
  if (!defaultSettings) {
    return error::Wrap(defaultSettings.error(), "Unable to get default game settings: %s");
  }
  Println("Differences from default settings:");
  PrintDifferences(*defaultSettings, *newSettings);
  return {};
}

error::Status UI::overwriteChampionSettings(
    const std::string& champion, const gamesettings::GameSettings& oldSettings,
    const std::string& note) const {
  auto newSettings = lolClient_->GetGameSettings();
  if (!newSettings) {
    return error::Wrap(newSettings.error(), "Unable to get new game settings: %s");
  }
  if (auto put = settingsDB_->PutSettings(champion, *newSettings); !put) return put;
  Println("Champion settings overwritten");
  if (!note.empty()) Println(note);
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
