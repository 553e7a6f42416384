// Case mappings from the generated table, where utf8proc cannot be had
// (Windows, whose own normalization gives the compatibility form).
#include <windows.h>

#include <algorithm>

#include "text/case_table.h"
#include "text/runes.h"
#include "text/windows_text.h"

namespace text::internal {

char32_t LowerRune(char32_t c) { return TableLower(c); }
char32_t FoldRune(char32_t c) { return TableFold(c); }

namespace {

// What utf8proc leaves out as default-ignorable and NFKC keeps: the format
// characters that show nothing.
bool ShowsNothing(wchar_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F);
}

}  // namespace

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
      std::erase_if(normal, ShowsNothing);
      return Narrow(normal);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    room = -n;
  }
  return std::string(utf8);
}

}  // namespace text::internal
