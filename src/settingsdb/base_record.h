// The base of what varo sends: the client's settings with every setting
// that varo itself changed, and that neither document of the game names,
// put back to the value it had before. Without it, a setting that only one
// champion's document names would stay in the client for every champion
// after.
//
// The record of those changes lives in a file of the data directory, read
// once and replaced whole on each change, so that it outlives a restart and
// a send cut off midway. One object per store, which the game watcher and
// the console may call from two threads: each call holds its mutex.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "gamesettings/gamesettings.h"
#include "json/value.h"

namespace settingsdb {

// The record's file in the data directory. Its name begins with ".", which
// no document's may, so the store lists it among none of them.
inline constexpr char kBaseRecordFile[] = ".base.json";

// What varo changed in the client's settings that the default does not
// name, each setting with the value it had before and the value varo set.
class BaseRecord {
 public:
  // `read` gives the record file's content (nullopt: no file); `write`
  // replaces it whole, in one step.
  BaseRecord(std::function<error::Result<std::optional<std::string>>()> read,
             std::function<error::Status(std::string_view)> write);
  BaseRecord(const BaseRecord&) = delete;
  BaseRecord& operator=(const BaseRecord&) = delete;

  struct Composed {
    gamesettings::GameSettings target;  // what to send
    // Why the record could not be read or kept ("" when all went well);
    // sending goes on regardless.
    std::string unkept;
  };
  // What to send over `current` (the client's settings as just read): the
  // base, then `fallback`, then `own` over it (either may be absent: it
  // names nothing). A setting varo set that the client no longer holds as
  // set (the player changed it in the client) is forgotten: the client's
  // value is its base from then on. Keeps the record in its file before
  // returning, so that a send cut off midway still knows each setting's own
  // value.
  [[nodiscard]] Composed Compose(const gamesettings::GameSettings& current,
                                 const gamesettings::GameSettings& fallback,
                                 const gamesettings::GameSettings& own);

  // The send of the last Compose took (or was in place already), and the
  // client holds `held` now: forgets what is back to its own value or named
  // by the default, and notes each value as the client holds it (it may
  // store a value in a form of its own), keeping the file whole. Returns ""
  // or why the record could not be kept.
  [[nodiscard]] std::string Settled(const gamesettings::GameSettings& held);

  // Whether the record holds no setting to put back.
  [[nodiscard]] bool Empty();

 private:
  struct Change {
    json::Value before;
    json::Value set;
    // What an earlier send set, while this one is not known to have taken.
    std::optional<json::Value> was;
  };
  // Section name to setting name to its change.
  using Changes = std::map<std::string, std::map<std::string, Change, std::less<>>, std::less<>>;

  // The changes that the bytes of a record file hold, or why they hold
  // none; and the bytes that hold `changes`.
  static error::Result<Changes> decode(std::string_view bytes);
  static error::Result<std::string> encode(const Changes& changes);

  // Reads the file on first use; returns why it could not be, once.
  std::string load();
  // Writes `changes_` when it differs from the file; returns why it could
  // not be written, or "".
  std::string keep();

  const std::function<error::Result<std::optional<std::string>>()> read_;
  const std::function<error::Status(std::string_view)> write_;

  std::mutex mu_;
  bool loaded_ = false;  // guarded by mu_
  std::string unsaid_;   // guarded by mu_: why the file could not be read, not said yet
  Changes changes_;      // guarded by mu_
  // The record once the last Compose's send has taken; nullopt when none
  // waits for Settled.
  std::optional<Changes> settled_;  // guarded by mu_
  std::string stored_;              // guarded by mu_: the file's bytes as last read or written
};

}  // namespace settingsdb
