// Per-character case mappings, one implementation per platform: utf8proc
// where it can be had, the system's own tables on Windows. Internal to text/.
#pragma once

#include <string>
#include <string_view>

namespace text::internal {

// The simple lower-case mapping of `c`.
char32_t LowerRune(char32_t c);
// The simple case folding of `c`.
char32_t FoldRune(char32_t c);

// `utf8` in Unicode's compatibility composition (NFKC: full-width letters
// become plain ones, ligatures their letters). Text that is not valid UTF-8
// comes back as it was.
std::string CompatibleForm(std::string_view utf8);

}  // namespace text::internal
