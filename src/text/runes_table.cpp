// Case mappings from the generated table, where utf8proc cannot be had.
#include "text/case_table.h"
#include "text/runes.h"

namespace text::internal {

char32_t LowerRune(char32_t c) { return TableLower(c); }
char32_t FoldRune(char32_t c) { return TableFold(c); }

}  // namespace text::internal
