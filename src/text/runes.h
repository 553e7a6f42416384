// Per-character case mappings, one implementation per platform: utf8proc
// where it can be had, the system's own tables on Windows. Internal to text/.
#pragma once

namespace text::internal {

// The simple lower-case mapping of `c`.
char32_t LowerRune(char32_t c);
// The simple case folding of `c`.
char32_t FoldRune(char32_t c);

}  // namespace text::internal
