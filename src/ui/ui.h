// The console UI: captures the client's current input settings under the
// name the user types, lists what differs, and quits on "exit". Makes sure
// a default document exists when it is created.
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

namespace ui {

// Waits for the next console line (the publisher's hand-off), having run its
// argument once the line to come is sure to be the caller's.
using LineSource = std::function<std::string(const std::function<void()>& ready)>;

class UI : public iopublisher::IOListener {
 public:
  UI(std::shared_ptr<lolclient::LoLClient> lolClient,
     std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader);

  void PreInput() override;
  Outcome HandleInput(const std::string& input) override;
  // Ends the process with status 0, whatever the main thread is doing.
  void EndLoop() override;

  // Makes sure a default document is stored: when there is none, asks the
  // user to set up the client and press Enter, then captures it.
  [[nodiscard]] error::Status checkDefault() const;

 private:
  [[nodiscard]] error::Status saveNewChampionSettings(const std::string& champion) const;
  [[nodiscard]] error::Status overwriteChampionSettings(
      const std::string& champion, const gamesettings::GameSettings& oldSettings) const;

  const std::shared_ptr<lolclient::LoLClient> lolClient_;
  const std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  const LineSource reader_;
};

// A UI whose default document is sure to exist (see checkDefault).
[[nodiscard]] error::Result<std::shared_ptr<UI>> NewUI(
    std::shared_ptr<lolclient::LoLClient> lolClient,
    std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader);

// A console line as a name: without line feeds, trimmed of Unicode white
// space, in lower case. A carriage return inside stays.
std::string parseString(std::string_view text);

// A value as a difference line shows it: text without quotes, true/false,
// numbers in their canonical form, lists and objects as canonical JSON, and
// "<nil>" for null or a missing value (nullptr).
std::string PlainValue(const json::Value* value);

}  // namespace ui
