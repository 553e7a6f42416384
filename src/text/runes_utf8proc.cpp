// Case mappings from utf8proc.
#include <utf8proc.h>

#include <cstdlib>

#include "text/runes.h"

namespace text::internal {

char32_t LowerRune(char32_t c) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// utf8proc folds fully (ß -> ss); where the full folding is longer than one
// character the simple lower-case mapping stands in, which is what simple
// folding gives for those characters.
char32_t FoldRune(char32_t c) {
  utf8proc_int32_t folded[4];
  utf8proc_int32_t last_boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(c), folded, 4, UTF8PROC_CASEFOLD, &last_boundclass);
  if (n == 1) return static_cast<char32_t>(folded[0]);
  return LowerRune(c);
}

std::string CompatibleForm(std::string_view utf8) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
      static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  if (n < 0) return std::string(utf8);
  std::string out(reinterpret_cast<const char*>(mapped), static_cast<size_t>(n));
  std::free(mapped);
  return out;
}

}  // namespace text::internal
