#include "files/files.h"

namespace files {
namespace {

// Whether `text` is decimal digits, a "-" and decimal digits.
bool IsNumberPair(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != dash && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  const std::string_view suffix = kTemporarySuffix;
  if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
      name.ends_with(suffix)) {
    return IsNumberPair(
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
  }
  // Earlier versions named them after the target: ".ahri.json.tmp-PID-N".
  const size_t tmp = name.rfind(".tmp-");
  return name.starts_with(".") && tmp != std::string_view::npos && tmp > 0 &&
         IsNumberPair(name.substr(tmp + 5));
}

}  // namespace files
