// UTF-8 decoding by the book (Unicode table 3-7), without dependencies.
//
// Used where text must be walked character by character and invalid bytes
// must be told apart: the canonical JSON writer escapes each invalid byte, the
// JSON reader replaces it, the Unicode helpers map it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Rune {
  char32_t cp;  // kReplacementChar when !valid
  int width;    // bytes consumed; 1 for an invalid byte
  bool valid;
};

// The character starting at s[i] (i < s.size()).
inline Rune DecodeRune(std::string_view s, size_t i) {
  const auto b = [&](size_t k) {
    return static_cast<unsigned char>(s[i + k]);
  };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1, true};
  const size_t left = s.size() - i;
  const auto cont = [&](size_t k, unsigned char lo = 0x80,
                        unsigned char hi = 0xBF) {
    return k < left && b(k) >= lo && b(k) <= hi;
  };
  constexpr Rune kInvalid{kReplacementChar, 1, false};
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return kInvalid;
    return {char32_t(c & 0x1F) << 6 | (b(1) & 0x3F), 2, true};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return kInvalid;
    return {char32_t(c & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 |
                (b(2) & 0x3F),
            3, true};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return kInvalid;
    return {char32_t(c & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
                char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F),
            4, true};
  }
  return kInvalid;
}

// Appends the UTF-8 form of `cp` (a Unicode scalar value).
inline void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Turns UTF-16 that arrives in pieces into UTF-8, a surrogate pair split
// between two pieces included. A surrogate without its partner becomes
// U+FFFD.
class UTF16Decoder {
 public:
  void Append(std::u16string_view units, std::string& out) {
    for (char16_t unit : units) {
      if (high_ != 0) {
        const char16_t high = std::exchange(high_, 0);
        if (unit >= 0xDC00 && unit < 0xE000) {
          AppendRune(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (unit - 0xDC00));
          continue;
        }
        AppendRune(out, kReplacementChar);
      }
      if (unit >= 0xD800 && unit < 0xDC00) {
        high_ = unit;
      } else {
        AppendRune(out, unit >= 0xDC00 && unit < 0xE000 ? kReplacementChar : unit);
      }
    }
  }
  // Ends the text: a high surrogate still waiting for its partner is lost.
  void Finish(std::string& out) {
    if (std::exchange(high_, 0) != 0) AppendRune(out, kReplacementChar);
  }

 private:
  char16_t high_ = 0;  // waiting for the low half of its pair
};

inline bool IsASCII(std::string_view s) {
  // Eight bytes at a time: any high bit means a non-ASCII byte.
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// `s` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
inline std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    if (r.valid) {
      out.append(s.substr(i, r.width));
    } else {
      AppendRune(out, kReplacementChar);
    }
    i += r.width;
  }
  return out;
}

inline bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    if (!r.valid) return false;
    i += r.width;
  }
  return true;
}

}  // namespace text
