// The console UI: captures the client's current input settings under the
// champion the user names (the champion's own Name, however it was typed),
// lists what differs, and quits on "exit" or "quit". A name no champion has
// is captured only through "save NAME", so that a typo makes no document.
// "list", "show", "history", "undo", "restore", "rename" and "delete" look
// after the stored documents and every version they replaced.
//
// One UI serves the whole run, attached to the input publisher from start to
// end, so that the console answers whether or not there is a client. Each
// cycle of the supervision loop lends it the client connection while it has
// one, and the champion names once it has them; the lent state is replaced
// as one unit under a lock, and each command works on the state it found
// when it began (a connection it holds stays alive until it returns).
// Commands run on the input thread; Lend, TakeBack, SetChampionNames and
// checkDefault on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
// argument once the line to come is sure to be the caller's; nullopt when
// the console has no more.
using LineSource =
    std::function<std::optional<std::string>(const std::function<void()>& ready)>;

// Why the console has no client to capture from.
enum class Absence {
  kNotReached,   // not running, or not answering yet
  kNotLoggedIn,  // running, nobody logged in
};

class UI : public iopublisher::IOListener {
 public:
  UI(std::shared_ptr<settingsdb::SettingsDB> settingsDB, LineSource reader);

  // Hands the console the cycle's connection: captures read from it.
  void Lend(std::shared_ptr<lolclient::LoLClient> lolClient);
  // Takes the connection back; captures answer with `why` until the next.
  void TakeBack(Absence why);
  // The champions names resolve to from now on, kept across cycles.
  void SetChampionNames(ChampionNames names);

  void PreInput() override;
  Outcome HandleInput(const std::string& input) override;
  // Ends the process with status 0, whatever the main thread is doing.
  void EndLoop() override;

  // Makes sure a default document is stored: when there is none, asks the
  // user to set up the client and press Enter, then captures it from
  // `lolClient`. "exit" or "quit" there end the process; any other text is
  // explained and asked again.
  [[nodiscard]] error::Status checkDefault(const lolclient::LoLClient& lolClient) const;

 private:
  // What a cycle lends the console, replaced whole.
  struct Lent {
    std::shared_ptr<lolclient::LoLClient> client;  // none: `absence` says why
    Absence absence = Absence::kNotReached;
    std::shared_ptr<const ChampionNames> names = std::make_shared<const ChampionNames>();
  };
  Lent lent() const;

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
  // What a command on stored names looks for under the spelling typed.
  enum class Stored { kDocument, kDocumentOrHistory };
  // The stored name that typed `typed` (normalised) means for a command on
  // what is stored: the spelling typed when `what` exists under it (an
  // earlier varo stored names as typed), else the champion it resolves to,
  // else the text itself.
  std::string storedName(const std::string& typed, Stored what) const;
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
  // Says that the document of `shown` cannot be used, why and where, and how
  // to mend it.
  void printBroken(const std::string& shown, const error::Error& why) const;

  const ChampionNames& names() const { return *now_.names; }

  const std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  const LineSource reader_;
  mutable std::mutex mu_;
  Lent lent_;  // guarded by mu_
  // The lent state the command under way began with; HandleInput takes it,
  // on the input thread, which alone reads it.
  Lent now_;
};

// A console line as a name: without line feeds, trimmed of Unicode white
// space, in lower case. A carriage return inside stays.
std::string parseString(std::string_view text);

}  // namespace ui
