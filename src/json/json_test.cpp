/*
 * Checks the canonical encoder, the parser and the comparison of values, mostly with tables of
 * input and expected result. The table of exact readings compares what was parsed in its canonical
 * form, so a mismatch there can come from the parser or the encoder; the number and string tables
 * of the encoder build their values directly and help to tell which. Two long number texts made at
 * namespace scope serve both the reading and the comparison tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "json/canonical.h"
#include "json/parse.h"

namespace json {
namespace {

std::string Encoded(const Value& v) {
  auto r = EncodeCanonical(v);
  // Records a failure without ending the test, which is why the next line checks again before it
  // dereferences. The streamed message is evaluated only when the check fails, so error() is not
  // called on a success.
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : "";
}

TEST(CanonicalTest, NumbersTakeTheShortestFormThatReadsBack) {
  // 1e-6 and 1e20 must stay plain while 1e-7 and 1e21 take an exponent: they stand on both sides
  // of the two switches in notation. 9007199254740993 is 2^53 + 1, which no double holds, so the
  // literal itself is already 9007199254740992.
  const struct {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {100, "100"},
      {-3, "-3"},
      {2.50, "2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {0.0000001, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {2e-10, "2e-10"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992"},
      {123.456, "123.456"},
      {0.00001234, "0.00001234"},
      {-1.5e-7, "-1.5e-7"},
      {1e15, "1000000000000000"},
      {1e16, "10000000000000000"},
      {1.25e17, "125000000000000000"},
      {1e100, "1e+100"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(Value(c.in)), c.want) << c.in;
}

TEST(CanonicalTest, NonFiniteNumbersFail) {
  EXPECT_FALSE(EncodeCanonical(Value(std::nan(""))));
  // The infinity sits inside a list, so its error has to travel up from the element.
  EXPECT_FALSE(EncodeCanonical(
      Value(List{Value(std::numeric_limits<double>::infinity())})));
}

TEST(CanonicalTest, StringsUseOnlyTheListedEscapes) {
  const struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"<&>", R"("\u003c\u0026\u003e")"},
      {"a\tb", R"("a\tb")"},
      {"\x01", R"("\u0001")"},
      {"\b\f\x1f", R"("\u0008\u000c\u001f")"},
      {"\"\\/\n\r", R"("\"\\/\n\r")"},
      {"\x7f", "\"\x7f\""},
      {"é日😀", "\"é日😀\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {std::string("\0a", 2), R"("\u0000a")"},
      {"[q]", R"("[q]")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(Value(c.in)), c.want) << c.in;
}

TEST(CanonicalTest, ObjectsSortByNameBytesAtEveryLevel) {
  auto v = Parse(R"({"b":[{"z":1,"Z":2}],"a":{},"ab":[],"é":null,"A":true})",
                 Extent::kWholeText);
  ASSERT_TRUE(v) << v.error().message;
  // 'Z' is 0x5A and 'z' 0x7A, so capitals come first; "a" precedes "ab" as its prefix; "é" starts
  // with the byte 0xC3 and so follows the ASCII names.
  EXPECT_EQ(Encoded(*v),
            R"({"A":true,"a":{},"ab":[],"b":[{"Z":2,"z":1}],"é":null})");
}

// Numbers written with hundreds of digits whose value is in range.
// `head`, then `zeros` zeros, then `tail`.
std::string WithZeros(std::string_view head, size_t zeros, std::string_view tail) {
  std::string s(head);
  s.append(zeros, '0');
  s.append(tail);
  return s;
}
// A 1 and 400 zeros is 1e400, too large for a double, but e-400 brings the value back to exactly
// 1.
const std::string kLongOne = WithZeros("1", 400, "e-400");
// The 1 stands in decimal place 401, which makes 1e-401. The smallest double above zero is about
// 5e-324, so this reads as 0.
const std::string kLongTiny = WithZeros("0.", 400, "1");

TEST(ParseTest, ReadsValuesExactly) {
  const struct {
    std::string in;
    const char* canonical;
  } cases[] = {
      {"1.0", "1"},
      {"1E2", "100"},
      {"10e-1", "1"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {kLongOne, "1"},
      {WithZeros("-1", 400, "e-400"), "-1"},
      {kLongTiny, "0"},
      {WithZeros("-0.", 400, "1"), "-0"},
      {WithZeros("0.", 400, "1e+5"), "0"},
      {"0e400", "0"},
      {"-0.0E+999999999999", "-0"},
      {WithZeros("1", 300, ".0"), "1e+300"},
      {WithZeros("[0e400,\"1e400\",\"\\\"\",1,-1", 400, "e-400]"),
       R"([0,"1e400","\"",1,-1])"},  // text that only looks like a number
      {R"("\u0041\u00e9\ud83d\ude00")", "\"Aé😀\""},
      {R"("\u003c")", R"("\u003c")"},
      // Each lone surrogate escape is one U+FFFD, as an invalid byte is.
      {R"("\ud83d")", "\"\xef\xbf\xbd\""},
      {R"("\udc00")", "\"\xef\xbf\xbd\""},
      {R"("a\uD83Dz\uDE00\ud83d")", "\"a\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd\""},
      {R"("\ud83d\ud83d\ude00")", "\"\xef\xbf\xbd😀\""},
      {R"("\\ud83d")", R"("\\ud83d")"},  // an escaped backslash, then text
      {"\"\xed\xb0\x80\\udc00\"",  // the bytes of a surrogate stay three
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\"a\xff\"", "\"a\xef\xbf\xbd\""},  // invalid bytes become U+FFFD
      {R"({"x":1,"x":2})", R"({"x":2})"},  // the later member wins
      {" \n[ true , false,null ]\t", "[true,false,null]"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in, Extent::kWholeText);
    // Has to be ASSERT: the next line dereferences v.
    ASSERT_TRUE(v) << c.in << ": " << v.error().message;
    EXPECT_EQ(Encoded(*v), c.canonical) << c.in;
  }
}

TEST(ParseTest, LongNumbersCompareEqualToTheirPlainForm) {
  // The last pair differs in sign, 0 against -0: the two compare equal although their canonical
  // texts differ.
  for (const auto& [written, plain] :
       {std::pair{kLongOne, "1"}, {kLongTiny, "0"}, {std::string("0e400"), "-0"}}) {
    // Wrapped in an object and a list, so that Equal has to reach the number through both kinds of
    // container.
    auto a = Parse(std::string("{\"x\":[").append(written).append("]}"),
                   Extent::kWholeText);
    auto b = Parse(std::string("{\"x\":[").append(plain).append("]}"),
                   Extent::kWholeText);
    ASSERT_TRUE(a && b) << written;
    EXPECT_TRUE(Equal(*a, *b)) << written;
  }
}

TEST(ParseTest, ExtentDecidesWhatMayFollowTheValue) {
  EXPECT_TRUE(Parse(R"({"a":1} {"b":2})", Extent::kFirstValue));
  EXPECT_TRUE(Parse("null trailing garbage", Extent::kFirstValue));
  EXPECT_FALSE(Parse(R"({"a":1} {"b":2})", Extent::kWholeText));
  // The length of 4 keeps the NUL and the x in the text; a parser that took the NUL for the end
  // would accept it.
  EXPECT_FALSE(Parse(std::string("{}\0x", 4), Extent::kWholeText));
  EXPECT_TRUE(Parse("{}\r\n", Extent::kWholeText));
  // A leading zero ends the number, so the 1 is left over after the value.
  EXPECT_FALSE(Parse("01", Extent::kWholeText));
}

TEST(ParseTest, MalformedTextFails) {
  const std::string cases[] = {
      "", "   ", "{", R"({"a":})", "[1,]", "nul", "1e400", "-1e400",
      WithZeros("1", 400, ""), "\"a\x01\"", "'a'", "+1", "{a:1}",
      // A number beyond range makes the reader look again: what is not a
      // number must still fail.
      "[1e400,01]", "[0e400,1.]", "[0e400,-]", "[0e400,1e]", "[0e400,\"a]"};
  for (const std::string& c : cases) {
    // The fault lies in the first value itself, so the laxer extent must refuse these as well.
    for (Extent e : {Extent::kWholeText, Extent::kFirstValue}) {
      auto v = Parse(c, e);
      EXPECT_FALSE(v) << c;
      if (!v) {
        EXPECT_FALSE(v.error().message.empty());
      }
    }
  }
  EXPECT_EQ(Parse("", Extent::kFirstValue).error().message,
            "unexpected end of JSON input");
  // "[0e400," takes up offsets 0 to 6, so the number at fault starts at 7. The 0e400 before it is
  // a plain zero and must not be the one reported.
  EXPECT_EQ(Parse("[0e400,1e400]", Extent::kWholeText).error().message,
            "number 1e400 is out of range at offset 7");
}

TEST(ParseTest, RefusesNestingBeyondTheLimitWithoutCrashing) {
  // Exactly kMaxDepth levels are still accepted.
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(Parse(ok, Extent::kWholeText));
  // These brackets are never closed either, so the message is checked below: the depth must be
  // what stops the parser, before it reaches the end of the text.
  const std::string deep(100000, '[');
  auto v = Parse(deep, Extent::kWholeText);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().message.find("nesting deeper than"), std::string::npos)
      << v.error().message;
}

TEST(ValueTest, EqualComparesWithinAKind) {
  // Numbers compare as doubles, so the sign of a zero and an integer argument make no difference.
  // Kinds do: "1" is not 1, and an empty object is not an empty list.
  EXPECT_TRUE(Equal(Value(0.0), Value(-0.0)));
  EXPECT_TRUE(Equal(Value(1), Value(1.0)));
  EXPECT_FALSE(Equal(Value("1"), Value(1)));
  EXPECT_FALSE(Equal(Value("Q"), Value("q")));
  EXPECT_TRUE(Equal(Value(List{1, "a"}), Value(List{1.0, "a"})));
  EXPECT_FALSE(Equal(Value(List{1, "a"}), Value(List{"a", 1})));
  EXPECT_FALSE(Equal(Value(List{1}), Value(List{1, 1})));
  EXPECT_TRUE(Equal(Value(Object{{"a", 1}}), Value(Object{{"a", 1.0}})));
  EXPECT_FALSE(Equal(Value(Object{{"a", 1}}), Value(Object{{"b", 1}})));
  EXPECT_FALSE(Equal(Value(Object{}), Value(List{})));
}

}  // namespace
}  // namespace json
