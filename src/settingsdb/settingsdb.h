// The settings store: one file per settings document in the per-user data
// directory, named by the lower-cased name plus ".json" ("default.json" for
// the default document), holding the document's canonical encoding; and the
// history of each name, every version it replaced, in a folder of its own.
//
// Opening the store makes the data directory the process's working
// directory; documents are then addressed by file name alone. The store
// holds no changing state. Reads may come from any thread at any time: every
// change replaces a document's file in one step, so a read sees a whole
// document, the old or the new, and never finds none where there was one.
// Changes come from one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "gamesettings/gamesettings.h"
#include "opsys/opsys.h"
#include "settingsdb/history.h"

namespace settingsdb {

inline constexpr int directoryPerms = 0755;
inline constexpr int filePerms = 0644;
// A temporary file of the store this old at start was left by a write that
// was cut off.
inline constexpr std::chrono::seconds staleAfter{60};

// The file operations a change is made of. Each change is a sequence of them
// that undoes its earlier steps when a later one fails; tests make one fail.
struct FileOps {
  std::function<error::Status(const std::string&, std::string_view, int)> writeAtomically;
  std::function<error::Status(const std::string&, const std::string&)> rename;
  std::function<error::Status(const std::string&)> remove;
};
FileOps RealFileOps();

// A kept version of a document, as the commands show it.
struct KeptVersion {
  size_t number;  // 1 for the newest
  // When it was replaced; nullopt for one kept by an earlier varo, which
  // did not record it.
  std::optional<std::chrono::system_clock::time_point> replaced;
  // Absent: there was no document then (before the first capture, or after
  // a delete), or it cannot be read (`unreadable` says why).
  gamesettings::GameSettings settings;
  std::string unreadable;
};

class SettingsDB {
 public:
  SettingsDB(std::string path, opsys::OpSys opSys, FileOps ops = RealFileOps())
      : path_(std::move(path)), opSys_(std::move(opSys)), ops_(std::move(ops)) {}

  // The document stored under `champion` (any letter case). No file, an
  // empty file or one holding null gives an absent document. Fails when the
  // file cannot be read or decoded, when its name is longer than the file
  // system holds, or when the name could leave the data directory (it holds
  // "/", "\", ":" or a NUL byte).
  [[nodiscard]] error::Result<gamesettings::GameSettings> GetSettings(
      std::string_view champion) const;

  // Stores `settings` under `champion`, replacing what was there in one
  // step; what it replaces (a document, or none) joins the name's history
  // first. Storing the bytes already stored changes nothing. An absent
  // document is refused: removing one is DeleteSettings' job. Refuses the
  // same names as GetSettings.
  [[nodiscard]] error::Status PutSettings(
      std::string_view champion, const gamesettings::GameSettings& settings) const;

  // The names of the stored documents (file names without ".json", in
  // lower case), "default" among them, in no fixed order.
  [[nodiscard]] error::Result<std::vector<std::string>> ListDocuments() const;

  // Whether `champion` has a document or a history under exactly this name.
  [[nodiscard]] bool Known(std::string_view champion) const;

  // Moves the document of `champion` into its history; false when there is
  // none. The default is never deleted.
  [[nodiscard]] error::Result<bool> DeleteSettings(std::string_view champion) const;

  // The kept versions of `champion`, newest first.
  [[nodiscard]] error::Result<std::vector<KeptVersion>> History(
      std::string_view champion) const;

  // What RestoreSettings did: the document it replaced (absent: there was
  // none) and the version that took its place (absent: the name now has no
  // document).
  struct Restored {
    gamesettings::GameSettings replaced;
    gamesettings::GameSettings restored;
  };
  // Puts back version `number` (1 for the newest) of `champion`: the version
  // leaves the history and becomes the document, and the document it
  // replaces joins the history, so that restoring version 1 twice returns to
  // where it started. nullopt when there is no such version. The default
  // always keeps a document: a version of none is refused for it.
  [[nodiscard]] error::Result<std::optional<Restored>> RestoreSettings(
      std::string_view champion, size_t number) const;

  // Moves the document of `from` and its history to the name `to`. Fails
  // without changing anything when `to` has a document or `from` has
  // neither a document nor a history.
  [[nodiscard]] error::Status RenameSettings(std::string_view from, std::string_view to) const;

  // GetSettings and PutSettings under the name "default".
  [[nodiscard]] error::Result<gamesettings::GameSettings> GetDefaultSettings() const;
  [[nodiscard]] error::Status PutDefaultSettings(
      const gamesettings::GameSettings& settings) const;

  // Moves the versions that earlier varos kept, one per name in a folder of
  // their own, into the names' histories. Run once at opening.
  [[nodiscard]] error::Status AdoptEarlierVersions() const;

  const std::string& path() const { return path_; }
  const opsys::OpSys& opSys() const { return opSys_; }

 private:
  // Puts `bytes` into the history of the document in `file` as its newest
  // version; returns the version's path, for undoing the step.
  [[nodiscard]] error::Result<std::string> keep(const std::string& file,
                                                std::string_view bytes) const;
  // Drops the oldest versions of `file` beyond those the store keeps.
  void prune(const std::string& file) const;

  // The steps of a change. Each fails only when it was not made: one that
  // was made but reports a failure (its folder could not be synced, say)
  // must not be undone, or the undoing would lose what it moved.
  [[nodiscard]] error::Status write(const std::string& path, std::string_view bytes) const;
  [[nodiscard]] error::Status move(const std::string& from, const std::string& to) const;
  [[nodiscard]] error::Status erase(const std::string& path) const;

  const std::string path_;
  const opsys::OpSys opSys_;
  const FileOps ops_;
};

// Opens the store for the platform `opSys`: builds the data directory's
// path (printing it on standard output on macOS), creates the directory when
// it does not exist, and enters it. Call before any other thread starts.
[[nodiscard]] error::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(
    const opsys::OpSys& opSys);

}  // namespace settingsdb
