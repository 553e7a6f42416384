// Case mappings from the generated table, where utf8proc cannot be had
// (Windows, whose own normalization gives the compatibility form).
#include <windows.h>

#include "text/case_table.h"
#include "text/runes.h"
#include "text/windows_text.h"

namespace text::internal {

char32_t LowerRune(char32_t c) { return TableLower(c); }
char32_t FoldRune(char32_t c) { return TableFold(c); }

std::string CompatibleForm(std::string_view utf8) {
  const std::wstring wide = Widen(utf8);
  if (wide.empty()) return std::string(utf8);
  // The first call says how much room, an estimate; the second may say more.
  int room = NormalizeString(NormalizationKC, wide.data(), static_cast<int>(wide.size()),
                             nullptr, 0);
  for (int tries = 0; room > 0 && tries < 3; ++tries) {
    std::wstring normal(static_cast<size_t>(room), L'\0');
    const int n = NormalizeString(NormalizationKC, wide.data(), static_cast<int>(wide.size()),
                                  normal.data(), room);
    if (n > 0) {
      normal.resize(static_cast<size_t>(n));
      return Narrow(normal);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    room = -n;
  }
  return std::string(utf8);
}

}  // namespace text::internal
