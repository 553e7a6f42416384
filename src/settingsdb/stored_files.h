// How the store names and reads its files; shared by its documents and
// their histories.
#pragma once

#include <string>
#include <string_view>

#include "error/error.h"
#include "gamesettings/gamesettings.h"
#include "opsys/opsys.h"

namespace settingsdb {

// The file of the document stored under `champion`: its lower-case form
// plus ".json". Fails for a name that could reach outside the data
// directory, make a hidden file, name a Windows device, or is longer than
// the file system holds.
[[nodiscard]] error::Result<std::string> championToFileName(std::string_view champion,
                                                            const opsys::OpSys& opSys);

// Whether `file` is the default document's.
bool IsDefault(const std::string& file);

// The document in the bytes of a stored file: an empty file, or null, holds
// none.
[[nodiscard]] error::Result<gamesettings::GameSettings> DecodeStored(const std::string& bytes);

// What a history keeps for "there was no document": it reads back as none.
inline constexpr std::string_view kNoDocument = "null";

}  // namespace settingsdb
