#include "settingsdb/stored_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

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

// `message` of the JSON reader with its "(at offset N)" or "at offset N" told
// as a person finds the place in an editor: "at line L, column C" (columns
// in bytes, counted from 1).
std::string Placed(const std::string& message, std::string_view text) {
  size_t at = message.find("at offset ");
  if (at == std::string::npos) return message;
  size_t offset = 0;
  const char* digits = message.data() + at + 10;
  const auto [end, ec] = std::from_chars(digits, message.data() + message.size(), offset);
  if (ec != std::errc()) return message;
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t last_feed = before.rfind('\n');
  const size_t column =
      1 + (last_feed == std::string_view::npos ? before.size() : before.size() - last_feed - 1);
  size_t from = at, to = static_cast<size_t>(end - message.data());
  if (from > 0 && message[from - 1] == '(' && to < message.size() && message[to] == ')') {
    --from;
    ++to;
  }
  std::string placed = message.substr(0, from);
  while (!placed.empty() && (placed.back() == ' ' || placed.back() == '.')) placed.pop_back();
  return fmt::format("{} at line {}, column {}{}", placed, line, column, message.substr(to));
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

std::string KeptBytes(std::string_view document) {
  // The bytes of a document that holds null are broken, not "no document".
  if (document == kNoDocument) return std::string(document) + "\n";
  return std::string(document);
}

error::Result<gamesettings::GameSettings> DecodeStored(std::string_view bytes,
                                                       StoredFile what) {
  // The client's own settings are a few kilobytes: a file this large was
  // made by something else, and would only be sent to be refused or worse.
  if (bytes.size() > kLargestDocument) {
    return error::Errorf("it holds %d bytes, more than a document may (1 MiB)",
                         static_cast<long long>(bytes.size()));
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return gamesettings::GameSettings::Absent();
  }
  if (what == StoredFile::kVersion && bytes == kNoDocument) {
    return gamesettings::GameSettings::Absent();
  }
  auto settings = gamesettings::Decode(bytes, json::Extent::kWholeText);
  if (!settings) return error::Errorf("%s", Placed(settings.error().message, bytes));
  if (settings->IsAbsent()) {
    // Nobody stores null as a document: a hand edit, or another program.
    return error::Errorf("it holds null, not settings");
  }
  return settings;
}

error::Result<gamesettings::GameSettings> DecodeDocument(const std::string& file,
                                                        std::string_view bytes) {
  auto settings = DecodeStored(bytes, StoredFile::kDocument);
  if (!settings) {
    return error::Errorf(error::Kind::kBroken, "%s is broken: %s", file,
                         settings.error().message);
  }
  return settings;
}

}  // namespace settingsdb
