// Unicode text helpers: lower-casing, case-insensitive matching, trimming.
//
// All mappings are simple (one character to one character), applied
// character by character; a byte that is not valid UTF-8 is treated as
// U+FFFD. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `s` with every character replaced by its simple lower-case mapping
// ("AhRi" -> "ahri", "ΑΓΑΘΟΣ" -> "αγαθοσ").
std::string ToLower(std::string_view s);

// `s` with every character replaced by its simple case folding. Two texts
// match without regard to letter case when their foldings are equal.
std::string Fold(std::string_view s);

// True when `a` and `b` are equal without regard to letter case.
bool EqualFold(std::string_view a, std::string_view b);

// True for Unicode white space (the White_Space property).
bool IsSpace(char32_t c);

// `s` without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

// `s` as text pasted or typed in another form is meant: in Unicode's
// compatibility composition (NFKC: "ＡＨＲＩ" gives "AHRI"), without the
// characters that show nothing (a zero-width space pasted from chat).
std::string Compatible(std::string_view s);

}  // namespace text
