/*
 * Lower-cases, folds, compares and trims UTF-8 text by decoding one character at a time. ToLower,
 * Fold and Compatible first test for plain ASCII, which needs no decoding and none of the
 * platform's mappings. Folding leaves compatibility forms alone, so a caller who wants full-width
 * letters to match plain ones has to apply Compatible as well.
 */
#include "text/text.h"

#include "text/runes.h"
#include "text/utf8.h"

namespace text {
namespace {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The result can differ from `s` in byte length, so the reserved size is only a first guess. The
// loop advances by the decoded width, which must never be zero.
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
  return MapRunes(s, internal::LowerRune);
}

namespace {

// Characters that show nothing (Unicode's default ignorables that a pasted
// name may carry): soft hyphen, joiners and zero-width spaces, direction
// marks, variation selectors, Hangul fillers, tags.
bool ShowsNothing(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 ||
         (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || c == 0xFFA0 || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

// Normalizes first, then drops what shows nothing: a full-width A followed by U+200B becomes "A".
std::string Compatible(std::string_view s) {
  if (IsASCII(s)) return std::string(s);
  const std::string normal = internal::CompatibleForm(s);
  std::string out;
  out.reserve(normal.size());
  for (size_t i = 0; i < normal.size();) {
    const Rune r = DecodeRune(normal, i);
    // Bytes that do not decode are copied unchanged.
    if (!r.valid || !ShowsNothing(r.cp)) out.append(normal, i, static_cast<size_t>(r.width));
    i += static_cast<size_t>(r.width);
  }
  return out;
}

std::string Fold(std::string_view s) {
  if (IsASCII(s)) return AsciiLower(s);
  return MapRunes(s, internal::FoldRune);
}

bool EqualFold(std::string_view a, std::string_view b) {
  return Fold(a) == Fold(b);
}

// The White_Space property: a short, stable list.
bool IsSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The result is a view into the caller's bytes and must not outlive them; text of spaces alone
// gives an empty one.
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
    // Three steps back at most, as a UTF-8 character has up to four bytes: for U+3000 (E3 80 80)
    // `k` moves back two.
    while (k > start && end - k < 4 &&
           (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) {
      --k;
    }
    const Rune r = DecodeRune(s, k);
    // The character must end exactly at `end`; otherwise the last bytes are not part of it and
    // stay.
    if (!r.valid || k + r.width != end || !IsSpace(r.cp)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

}  // namespace text
