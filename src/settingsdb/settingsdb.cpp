#include "settingsdb/settingsdb.h"

#include <fmt/printf.h>

#include <cstdio>

#include "files/files.h"
#include "json/canonical.h"
#include "plog/plog.h"
#include "text/text.h"

namespace settingsdb {
namespace {

// True for names that Windows maps to devices whatever their extension
// (con, prn, aux, nul, com1-com9, lpt1-lpt9, and com and lpt with a
// superscript 1, 2 or 3): "con.json" is no file there.
bool IsWindowsDeviceName(std::string_view lowered) {
  std::string_view stem = lowered.substr(0, lowered.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return number == "\u00b9" || number == "\u00b2" || number == "\u00b3";
}

// The file of the document stored under `champion`. Names are file names
// inside the data directory and nothing else: a separator or a drive colon
// could reach another directory, and a NUL byte would cut the name short.
error::Result<std::string> championToFileName(std::string_view champion,
                                              const opsys::OpSys& opSys) {
  std::string quoted;
  json::AppendString(quoted, champion);
  if (champion.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return error::Errorf("invalid name %s: a name may not hold \"/\", \"\\\", \":\" "
                         "or a NUL byte",
                         quoted);
  }
  // ".", ".." and every hidden name: they would make odd files, and the
  // store's own temporary files begin with ".".
  if (champion.starts_with(".")) {
    return error::Errorf("invalid name %s: a name may not begin with \".\"", quoted);
  }
  std::string lowered = text::ToLower(champion);
  if (opSys.IsWindows() && IsWindowsDeviceName(lowered)) {
    return error::Errorf("invalid name %s: Windows keeps it for a device", quoted);
  }
  return lowered + ".json";
}

// The data directory on Windows. The profile folder named after USERNAME is
// wrong for an account renamed after its profile was made, a profile on
// another drive, or a Documents folder moved elsewhere (as cloud backup does
// by default): the system's Documents folder is. Documents of earlier runs
// stay where they are, so a VaroData that exists at the old place is kept.
std::string windowsDataDirectory() {
  const std::string legacy =
      fmt::sprintf("C:/Users/%s/Documents/VaroData", files::Getenv("USERNAME"));
  if (files::LookUp(legacy) == files::Lookup::kExists) return legacy;
  auto documents = files::DocumentsDirectory();
  if (!documents) return legacy;
  return *documents + "\\VaroData";
}

}  // namespace

error::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys) {
  std::string path;
  if (opSys.IsMac()) {
    auto home = files::HomeDirectory();
    if (!home) return error::Wrap(home.error(), "unable to find home directory: %s");
    path = fmt::sprintf("%s/Documents/VaroData", *home);
  } else if (opSys.IsWindows()) {
    path = windowsDataDirectory();
  } else {
    return error::Errorf("unrecognized OS: %s", opSys.String());
  }
  // Players look for their files here.
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  if (files::LookUp(path) == files::Lookup::kMissing) {
    if (auto made = files::MakeDirectories(path, directoryPerms); !made) {
      return error::Wrap(made.error(), "unable to build settings db. Path not valid: %s");
    }
  }
  if (auto entered = files::ChangeDirectory(path); !entered) {
    return error::Wrap(entered.error(), "unable to change into settings directory: %s");
  }
  // What writes cut off by a closed window or a power cut left behind. A
  // younger one may belong to another varo writing right now.
  if (auto cleaned = files::RemoveStaleTemporaryFiles(path, staleAfter); !cleaned) {
    plog::ErrorfWithBackup("settingsdb", "unable to remove a leftover temporary file: %s\n",
                           cleaned.error().message);
  }
  return std::make_shared<SettingsDB>(path, opSys);
}

error::Result<gamesettings::GameSettings> SettingsDB::GetSettings(
    std::string_view champion) const {
  auto file = championToFileName(champion, opSys_);
  if (!file) return std::unexpected(file.error());
  if (files::LookUp(*file) == files::Lookup::kMissing) {
    return gamesettings::GameSettings::Absent();
  }
  auto content = files::ReadAll(*file);
  if (!content) {
    return error::Wrap(content.error(), "unable to read champion settings data file: %s");
  }
  if (content->empty()) return gamesettings::GameSettings::Absent();
  auto settings = gamesettings::Decode(*content, json::Extent::kWholeText);
  if (!settings) {
    return error::Wrap(settings.error(),
                       "unable parse data file into champion settings: %s");
  }
  return settings;
}

error::Status SettingsDB::PutSettings(std::string_view champion,
                                      const gamesettings::GameSettings& settings) const {
  auto file = championToFileName(champion, opSys_);
  if (!file) return std::unexpected(file.error());
  auto encoded = gamesettings::Encode(settings);
  if (!encoded) {
    return error::Wrap(encoded.error(), "unable to marshal settings into json: %s");
  }
  if (files::LookUp(*file) == files::Lookup::kExists) {
    auto old = files::ReadAll(*file);
    if (!old) return error::Wrap(old.error(), "unable to keep the previous version: %s");
    if (*old != *encoded) {
      if (auto kept = keepPrevious(*file, *old); !kept) return kept;
    }
  }
  return files::WriteAtomically(*file, *encoded, filePerms);
}

error::Status SettingsDB::keepPrevious(const std::string& file, std::string_view bytes) const {
  if (auto folder = previousFolder(); !folder) return folder;
  if (auto kept = files::WriteAtomically(previousFile(file), bytes, filePerms); !kept) {
    return error::Wrap(kept.error(), "unable to keep the previous version: %s");
  }
  return {};
}

error::Status SettingsDB::previousFolder() const {
  if (files::LookUp(kPreviousFolder) != files::Lookup::kMissing) return {};
  if (auto made = files::MakeDirectories(kPreviousFolder, directoryPerms); !made) {
    return error::Wrap(made.error(), "unable to make the folder of previous versions: %s");
  }
  return {};
}

std::string SettingsDB::previousFile(const std::string& file) {
  return std::string(kPreviousFolder) + "/" + file;
}

error::Result<std::vector<std::string>> SettingsDB::ListDocuments() const {
  auto names = files::ListFiles(".");
  if (!names) return error::Wrap(names.error(), "unable to list the documents: %s");
  std::vector<std::string> documents;
  for (const std::string& name : *names) {
    if (files::IsTemporaryName(name) || name.starts_with(".") || !name.ends_with(".json")) {
      continue;
    }
    documents.push_back(name.substr(0, name.size() - 5));
  }
  return documents;
}

error::Result<bool> SettingsDB::DeleteSettings(std::string_view champion) const {
  auto file = championToFileName(champion, opSys_);
  if (!file) return std::unexpected(file.error());
  if (files::LookUp(*file) == files::Lookup::kMissing) return false;
  if (auto folder = previousFolder(); !folder) return std::unexpected(folder.error());
  if (auto moved = files::Rename(*file, previousFile(*file)); !moved) {
    return error::Wrap(moved.error(), "unable to delete the document: %s");
  }
  return true;
}

error::Result<SettingsDB::Undone> SettingsDB::UndoSettings(std::string_view champion) const {
  auto file = championToFileName(champion, opSys_);
  if (!file) return std::unexpected(file.error());
  const std::string previous = previousFile(*file);
  const bool has_current = files::LookUp(*file) != files::Lookup::kMissing;
  const bool has_previous = files::LookUp(previous) != files::Lookup::kMissing;
  const auto failed = [](const error::Error& e) {
    return error::Wrap(e, "unable to undo: %s");
  };
  if (!has_previous) {
    if (!has_current) return Undone::kNothing;
    if (auto folder = previousFolder(); !folder) return std::unexpected(folder.error());
    if (auto moved = files::Rename(*file, previous); !moved) return failed(moved.error());
    return Undone::kRemoved;
  }
  if (has_current) {
    // Three renames, each in one step: whatever cuts the swap short, both
    // versions are still on the disk under one name or another.
    const std::string aside = previous + files::kTemporarySuffix;
    if (auto moved = files::Rename(previous, aside); !moved) return failed(moved.error());
    if (auto moved = files::Rename(*file, previous); !moved) return failed(moved.error());
    if (auto moved = files::Rename(aside, *file); !moved) return failed(moved.error());
    return Undone::kRestored;
  }
  if (auto moved = files::Rename(previous, *file); !moved) return failed(moved.error());
  return Undone::kRestored;
}

error::Result<gamesettings::GameSettings> SettingsDB::GetDefaultSettings() const {
  return GetSettings("default");
}

error::Status SettingsDB::PutDefaultSettings(
    const gamesettings::GameSettings& settings) const {
  return PutSettings("default", settings);
}

}  // namespace settingsdb
