// The console UI: captures the client's current input settings under the
// name the user types (the champion's own Name where it is one in another
// spelling), lists what differs, and quits on "exit" or "quit". "list",
// "show NAME", "delete NAME", "undo NAME" and "help" look after the stored
// documents. Makes sure a default document exists when it is created.
//
// Created on the main thread; its listener operations run on the input
// thread while the game watcher uses the same client and store on the main
// thread. It holds no changing state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/error.h"
#include "iopublisher/iopublisher.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "ui/names.h"

namespace ui {

// Waits for the next console line (the publisher's hand-off), having run its
// argument once the line to come is sure to be the caller's.
using LineSource = std::function<std::string(const std::function<void()>& ready)>;

class UI : public iopublisher::IOListener {
 public:
  // `names`: the champions of this cycle's champion map; without them names
  // are stored as typed, unchecked.
  UI(std::shared_ptr<lolclient::LoLClient> lolClient,
     std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader,
     ChampionNames names = {});

  void PreInput() override;
  Outcome HandleInput(const std::string& input) override;
  // Ends the process with status 0, whatever the main thread is doing.
  void EndLoop() override;

  // Makes sure a default document is stored: when there is none, asks the
  // user to set up the client and press Enter, then captures it.
  [[nodiscard]] error::Status checkDefault() const;

 private:
  // A capture under `name`, a normalised line that is no command.
  [[nodiscard]] Outcome capture(const std::string& name) const;
  // `note` follows the confirmation line when not empty.
  [[nodiscard]] error::Status saveNewChampionSettings(const std::string& champion,
                                                      const std::string& note) const;
  [[nodiscard]] error::Status overwriteChampionSettings(
      const std::string& champion, const gamesettings::GameSettings& oldSettings,
      const std::string& note) const;
  [[nodiscard]] error::Status list() const;
  [[nodiscard]] error::Status show(const std::string& name) const;
  [[nodiscard]] error::Status remove(const std::string& name) const;
  [[nodiscard]] error::Status undo(const std::string& name) const;
  // The name a document of typed `name` is stored under: the champion's Name
  // when `name` resolves to one.
  std::string storedName(const std::string& name) const;
  // How a document stored under `stored` is shown: its champion's Name, or
  // the stored name itself.
  std::string displayName(const std::string& stored) const;
  // The note on a document name `name` (trimmed, in lower case) that no
  // champion has, "" for one that a champion has in lower case.
  std::string unknownNameNote(const std::string& name) const;
  // Prints that no document is stored under `name`, with the closest names
  // of those that are.
  void printNoDocument(const std::string& name) const;

  const std::shared_ptr<lolclient::LoLClient> lolClient_;
  const std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  const LineSource reader_;
  const ChampionNames names_;
};

// A UI whose default document is sure to exist (see checkDefault).
[[nodiscard]] error::Result<std::shared_ptr<UI>> NewUI(
    std::shared_ptr<lolclient::LoLClient> lolClient,
    std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader,
    ChampionNames names = {});

// A console line as a name: without line feeds, trimmed of Unicode white
// space, in lower case. A carriage return inside stays.
std::string parseString(std::string_view text);

// A value as a difference line shows it: text without quotes, true/false,
// numbers in their canonical form, lists and objects as canonical JSON, and
// "<nil>" for null or a missing value (nullptr).
std::string PlainValue(const json::Value* value);

}  // namespace ui
