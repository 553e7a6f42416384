#include "text/text.h"

#include <utf8proc.h>

#include "text/utf8.h"

namespace text {
namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Simple case folding of one character. utf8proc folds fully (ß -> ss); where
// the full folding is longer than one character the simple lower-case mapping
// stands in, which is what simple folding gives for those characters.
char32_t FoldRune(char32_t c) {
  utf8proc_int32_t folded[4];
  utf8proc_int32_t last_boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(c), folded, 4, UTF8PROC_CASEFOLD,
      &last_boundclass);
  if (n == 1) return static_cast<char32_t>(folded[0]);
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

template <class MapRune>
std::string MapRunes(std::string_view s, MapRune map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    AppendRune(out, map(r.cp));
    i += r.width;
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view s) {
  if (IsASCII(s)) return AsciiLower(s);
  return MapRunes(s, [](char32_t c) {
    return static_cast<char32_t>(
        utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  });
}

std::string Fold(std::string_view s) {
  if (IsASCII(s)) return AsciiLower(s);
  return MapRunes(s, FoldRune);
}

bool EqualFold(std::string_view a, std::string_view b) {
  return Fold(a) == Fold(b);
}

bool IsSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0:
      return true;
    default:
      break;
  }
  if (c < 0x100) return false;
  const utf8proc_category_t cat =
      utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL ||
         cat == UTF8PROC_CATEGORY_ZP;
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    const Rune r = DecodeRune(s, start);
    if (!r.valid || !IsSpace(r.cp)) break;
    start += r.width;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last character.
    size_t k = end - 1;
    while (k > start && end - k < 4 &&
           (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) {
      --k;
    }
    const Rune r = DecodeRune(s, k);
    if (!r.valid || k + r.width != end || !IsSpace(r.cp)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

}  // namespace text
