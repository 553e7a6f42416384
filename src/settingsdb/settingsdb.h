// The settings store: one file per settings document in the per-user data
// directory, named by the lower-cased name plus ".json" ("default.json" for
// the default document), holding the document's canonical encoding.
//
// Opening the store makes the data directory the process's working
// directory; documents are then addressed by file name alone. The store
// holds no changing state and may be used from two threads at once: a write
// replaces a file in one step, so a read sees the old document or the new.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "error/error.h"
#include "gamesettings/gamesettings.h"
#include "opsys/opsys.h"

namespace settingsdb {

inline constexpr int directoryPerms = 0755;
inline constexpr int filePerms = 0644;
// A temporary file of the store this old at start was left by a write that
// was cut off.
inline constexpr std::chrono::seconds staleAfter{60};

class SettingsDB {
 public:
  SettingsDB(std::string path, opsys::OpSys opSys)
      : path_(std::move(path)), opSys_(std::move(opSys)) {}

  // The document stored under `champion` (any letter case). No file, an
  // empty file or one holding null gives an absent document. Fails when the
  // file cannot be read or decoded, or when the name could leave the data
  // directory (it holds "/", "\", ":" or a NUL byte).
  [[nodiscard]] error::Result<gamesettings::GameSettings> GetSettings(
      std::string_view champion) const;

  // Stores `settings` (absent: "null") under `champion`, replacing what was
  // there in one step. Refuses the same names as GetSettings.
  [[nodiscard]] error::Status PutSettings(
      std::string_view champion, const gamesettings::GameSettings& settings) const;

  // GetSettings and PutSettings under the name "default".
  [[nodiscard]] error::Result<gamesettings::GameSettings> GetDefaultSettings() const;
  [[nodiscard]] error::Status PutDefaultSettings(
      const gamesettings::GameSettings& settings) const;

  const std::string& path() const { return path_; }
  const opsys::OpSys& opSys() const { return opSys_; }

 private:
  const std::string path_;
  const opsys::OpSys opSys_;
};

// Opens the store for the platform `opSys`: builds the data directory's
// path (printing it on standard output on macOS), creates the directory when
// it does not exist, and enters it. Call before any other thread starts.
[[nodiscard]] error::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(
    const opsys::OpSys& opSys);

}  // namespace settingsdb
