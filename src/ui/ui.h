// The console UI: captures the client's current input settings under the
// champion the user names (the champion's own Name, however it was typed),
// lists what differs, and quits on "exit" or "quit". A name no champion has
// is captured only through "save NAME", so that a typo makes no document.
// "list", "show", "history", "undo", "restore", "rename" and "delete" look
// after the stored documents and every version they replaced. Makes sure a
// default document exists when it is created.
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
#include "ui/print.h"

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
  // user to set up the client and press Enter, then captures it. "exit" or
  // "quit" there end the process; any other text is explained and asked
  // again.
  [[nodiscard]] error::Status checkDefault() const;

 private:
  // Runs the command that `line` (normalised, not empty) names, or captures
  // it as a champion's name. Prints the empty line that ends a command.
  [[nodiscard]] error::Status dispatch(const std::string& line) const;

  // The commands, each given the text after its name.
  [[nodiscard]] error::Status help(const std::string& rest) const;
  [[nodiscard]] error::Status list(const std::string& rest) const;
  [[nodiscard]] error::Status show(const std::string& typed) const;
  [[nodiscard]] error::Status history(const std::string& typed) const;
  [[nodiscard]] error::Status remove(const std::string& typed) const;
  [[nodiscard]] error::Status undo(const std::string& typed) const;
  [[nodiscard]] error::Status restore(const std::string& rest) const;
  [[nodiscard]] error::Status rename(const std::string& rest) const;
  [[nodiscard]] error::Status save(const std::string& typed) const;
  // A line that is no command: a champion's name.
  [[nodiscard]] error::Status capture(const std::string& typed) const;

  // Captures the client's settings as the document of `champion` (a stored
  // name); `note` follows the confirmation line when not empty.
  [[nodiscard]] error::Status captureAs(const std::string& champion,
                                        const std::string& note) const;
  [[nodiscard]] error::Status saveNewChampionSettings(
      const std::string& champion, const gamesettings::GameSettings& newSettings,
      const std::string& note) const;
  [[nodiscard]] error::Status overwriteChampionSettings(
      const std::string& champion, const gamesettings::GameSettings& oldSettings,
      const gamesettings::GameSettings& newSettings, const std::string& note) const;
  // Puts back version `number` of `typed`'s document and says what changed.
  [[nodiscard]] error::Status restoreVersion(const std::string& typed, size_t number) const;

  // Names, in one direction: typed -> stored -> shown.
  //
  // The stored name that typed `typed` (normalised) means for a command on
  // what is stored: the spelling typed when a document or a history exists
  // under it (an earlier varo stored names as typed), else the champion it
  // resolves to, else the text itself.
  std::string storedName(const std::string& typed) const;
  // The stored name a capture under typed `typed` writes to, for "save":
  // the champion it resolves to, else the text itself.
  std::string captureName(const std::string& typed) const;
  // How a stored name is shown: its champion's Name, or the stored name
  // itself, made safe for a terminal.
  std::string displayName(const std::string& stored) const;
  // The note on a stored name that no game applies ("" when one does, or
  // when there is no champion list to tell by).
  std::string unappliedNote(const std::string& stored) const;
  // Prints that no document is stored under `typed`, with the closest names
  // of those that are.
  void printNoDocument(const std::string& typed) const;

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

}  // namespace ui
