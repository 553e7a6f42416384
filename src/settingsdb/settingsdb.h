// The settings store: one file per settings document in the per-user data
// directory, named by the lower-cased name plus ".json" ("default.json" for
// the default document), holding the document's canonical encoding, and one
// previous version of each in a folder of its own.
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
#include <vector>

#include "error/error.h"
#include "gamesettings/gamesettings.h"
#include "opsys/opsys.h"

namespace settingsdb {

inline constexpr int directoryPerms = 0755;
// The folder of the data directory holding each name's previous version, as
// a file of the same name. Its name begins with ".", which no document's may.
inline constexpr char kPreviousFolder[] = ".previous";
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
  // there in one step. A document it replaces with other bytes becomes the
  // name's previous version first (one level), so that no capture typed by
  // mistake loses one. Refuses the same names as GetSettings.
  [[nodiscard]] error::Status PutSettings(
      std::string_view champion, const gamesettings::GameSettings& settings) const;

  // The names of the stored documents (file names without ".json", in
  // lower case), "default" among them, in no fixed order.
  [[nodiscard]] error::Result<std::vector<std::string>> ListDocuments() const;

  // Moves the document of `champion` to its previous version, replacing
  // that; false when there is no document.
  [[nodiscard]] error::Result<bool> DeleteSettings(std::string_view champion) const;

  // What UndoSettings did.
  enum class Undone {
    kNothing,   // neither a document nor a previous version
    kRestored,  // the previous version is the document now
    kRemoved,   // there was no previous version: the document became it
  };
  // Swaps the document of `champion` with its previous version, either of
  // them possibly missing: undoing twice returns to where it started.
  [[nodiscard]] error::Result<Undone> UndoSettings(std::string_view champion) const;

  // GetSettings and PutSettings under the name "default".
  [[nodiscard]] error::Result<gamesettings::GameSettings> GetDefaultSettings() const;
  [[nodiscard]] error::Status PutDefaultSettings(
      const gamesettings::GameSettings& settings) const;

  const std::string& path() const { return path_; }
  const opsys::OpSys& opSys() const { return opSys_; }

 private:
  // Makes `bytes`, the document in `file`, that name's previous version.
  [[nodiscard]] error::Status keepPrevious(const std::string& file,
                                           std::string_view bytes) const;
  // Makes the folder of previous versions when there is none.
  [[nodiscard]] error::Status previousFolder() const;
  // The previous version of the document in `file`.
  static std::string previousFile(const std::string& file);

  const std::string path_;
  const opsys::OpSys opSys_;
};

// Opens the store for the platform `opSys`: builds the data directory's
// path (printing it on standard output on macOS), creates the directory when
// it does not exist, and enters it. Call before any other thread starts.
[[nodiscard]] error::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(
    const opsys::OpSys& opSys);

}  // namespace settingsdb
