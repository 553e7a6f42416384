#include "settingsdb/stored_files.h"

#include "files/files.h"
#include "json/canonical.h"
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

}  // namespace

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
  std::string file = lowered + ".json";
  // Reads too: the system's own "File name too long" would not say why.
  if (auto fits = files::CheckNameLength(file); !fits) return std::unexpected(fits.error());
  return file;
}

bool IsDefault(const std::string& file) { return file == "default.json"; }

error::Result<gamesettings::GameSettings> DecodeStored(const std::string& bytes) {
  if (bytes.empty()) return gamesettings::GameSettings::Absent();
  return gamesettings::Decode(bytes, json::Extent::kWholeText);
}

}  // namespace settingsdb
