#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/case_table.h"
#include "text/runes.h"
#include "text/utf8.h"

namespace text {
namespace {

TEST(TextTest, ToLowerMapsEveryCharacterSimply) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"AhRi", "ahri"},
      {"Kai'Sa", "kai'sa"},
      {"Nunu & Willump", "nunu & willump"},
      {"ΑΓΑΘΟΣ", "αγαθοσ"},            // Greek, final sigma not special
      {"ДРАВЕН", "дравен"},            // Cyrillic
      {"İ", "i"},                      // one character to one
      {"STRASSE ẞ", "strasse ß"},      // capital sharp s maps to ß
      {"a\xffZ", "a\xef\xbf\xbdz"},    // an invalid byte becomes U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

TEST(TextTest, EqualFoldIgnoresLetterCaseOnly) {
  const struct {
    std::string a, b;
    bool want;
  } cases[] = {
      {"phase", "PHASE", true},
      {"Phase", "phase", true},
      {"summonerInternalName", "SUMMONERINTERNALNAME", true},
      {"k", "\u212A", true},       // Kelvin sign folds to k
      {"S", "\u017F", true},       // long s folds to s
      {"σ", "ς", true},            // final sigma folds to sigma
      {"ΣΑ", "σα", true},
      {"phase", "phases", false},
      {"a", "á", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " / " << c.b;
  }
}

TEST(TextTest, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"  AhRi  ", "AhRi"},
      {"\t\n\v\f\r ahri \r\n", "ahri"},
      {"\u00a0\u3000\u2003ahri\u2028\u0085", "ahri"},
      {"ah ri", "ah ri"},
      {"a\rb", "a\rb"},               // inner carriage return stays
      {"\u200bahri", "\u200bahri"},  // zero-width space is no white space
      {"   ", ""},
      {"", ""},
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(Utf8Test, DecodesValidSequencesAndRejectsEachInvalidByte) {
  const struct {
    std::string in;
    bool valid;
  } cases[] = {
      {"abc", true},
      {"\xc3\xa9", true},
      {"\xe2\x80\xa8", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc0\x80", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUTF8(c.in), c.valid) << c.in;
  EXPECT_EQ(ToValidUTF8("a\xe2\x82z"), "a\ufffd\ufffdz");
}

// Console input arrives in pieces that may split a surrogate pair.
TEST(Utf8Test, DecodesUTF16PiecesWhereverTheyAreCut) {
  const struct {
    std::vector<std::u16string> pieces;
    std::string want;
  } cases[] = {
      {{u"Kai'Sa é"}, "Kai'Sa \u00e9"},
      {{u"a\xD83D", u"\xDE00" u"b"}, "a\U0001F600b"},  // pair split between pieces
      {{u"\xD83D", u"", u"\xDE00"}, "\U0001F600"},
      {{u"\xDE00" u"x"}, "\ufffdx"},                     // low half alone
      {{u"\xD83D" u"x"}, "\ufffdx"},                     // high half alone
      {{u"\xD83D\xD83D\xDE00"}, "\ufffd\U0001F600"},
      {{u"z\xD83D"}, "z\ufffd"},                     // cut off at the end
  };
  for (const auto& c : cases) {
    UTF16Decoder decoder;
    std::string out;
    for (const auto& piece : c.pieces) decoder.Append(piece, out);
    decoder.Finish(out);
    EXPECT_EQ(out, c.want) << c.want;
  }
}

#if !defined(_WIN32)
// The table that builds without utf8proc use gives what utf8proc gives, for
// every character.
TEST(CaseTableTest, MatchesUtf8proc) {
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (internal::TableLower(c) != internal::LowerRune(c) ||
        internal::TableFold(c) != internal::FoldRune(c)) {
      if (++differences < 10) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(differences, 0);
}
#endif

}  // namespace
}  // namespace text
