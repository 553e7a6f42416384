/*
 * Checks the settings document through its JSON text: Doc decodes a literal, Canonical encodes the
 * result, and the tests compare that text or the set of changes. The tables pair inputs with
 * expected results, and each failure message names the input. Overlay is not exercised here.
 */
#include "gamesettings/gamesettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gamesettings {
namespace {

GameSettings Doc(std::string_view text) {
  auto doc = Decode(text, json::Extent::kWholeText);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. The message, and with it error(), is evaluated only on failure.
  EXPECT_TRUE(doc) << text << ": " << doc.error().message;
  return doc ? *doc : GameSettings();
}

std::string Canonical(const GameSettings& doc) {
  auto text = Encode(doc);
  EXPECT_TRUE(text) << text.error().message;
  return text ? *text : "";
}

TEST(GameSettingsTest, EncodesCanonically) {
  // The expected texts fix the key order ("A" before "a" before "b"), the escaping of <, > and &,
  // and the number format: 2.50 becomes 2.5, and 0.000001 stays decimal while 0.0000001 becomes
  // 1e-7.
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"b":{"y":true,"x":false},"a":null,"A":{}})",
       R"({"A":{},"a":null,"b":{"x":false,"y":true}})"},
      {"null", "null"},
      {"{}", "{}"},
      {R"({"s":{"v":"<&>","t":"a\tb","c":"\u0001"}})",
       R"({"s":{"c":"\u0001","t":"a\tb","v":"\u003c\u0026\u003e"}})"},
      {R"({"n":{"a":100,"b":2.50,"c":0.000001,"d":0.0000001,"e":1e21,"f":-0}})",
       R"({"n":{"a":100,"b":2.5,"c":0.000001,"d":1e-7,"e":1e+21,"f":-0}})"},
      {R"({"s":{"deep":{"z":[1,{"b":null,"a":[]}],"a":"\u0041"}}})",
       R"({"s":{"deep":{"a":"A","z":[1,{"a":[],"b":null}]}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Canonical(Doc(c.in)), c.want) << c.in;
}

TEST(GameSettingsTest, SameContentInAnyOrderEncodesIdentically) {
  const auto a = Doc(R"({"HUDEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"},
                         "GameEvents":{"evtPlayerMoveClick":"[Button 2]"}})");
  const auto b = Doc(R"( {"GameEvents" : {"evtPlayerMoveClick":"[Button 2]"},
                          "HUDEvents" : {"evtCastSpell2":"[w]","evtCastSpell1":"[q]"}} )");
  EXPECT_EQ(Canonical(a), Canonical(b));
}

TEST(GameSettingsTest, DecodingRules) {
  EXPECT_TRUE(Doc("null").IsAbsent());
  EXPECT_TRUE(Doc(" null\n").IsAbsent());
  EXPECT_FALSE(Doc("{}").IsAbsent());
  EXPECT_FALSE(NewGameSettings().IsAbsent());
  EXPECT_TRUE(NewGameSettings().sections().empty());

  const auto nulls = Doc(R"({"a":null,"b":{}})");
  // Two sections show that the null one is kept rather than dropped. ASSERT stops the test here,
  // since at() throws for a missing name.
  ASSERT_EQ(nulls.sections().size(), 2u);
  EXPECT_FALSE(nulls.sections().at("a").has_value());
  EXPECT_TRUE(nulls.sections().at("b")->empty());

  // The last of two equal names wins whole, with no merging of x and y. Decode's emplace would
  // keep the first, so this rests on the parser's handling of duplicates.
  const auto dup = Doc(R"({"a":{"x":1},"a":{"y":2}})");
  EXPECT_EQ(Canonical(dup), R"({"a":{"y":2}})");

  // Covers a top level that is no object, sections that are neither object nor null, cut-off or
  // empty text, and a second value after the first, which kWholeText does not allow.
  for (const char* bad : {"[]", R"("x")", "1", "true", R"({"a":1})",
                          R"({"a":[]})", R"({"a":"s"})", "{", "", "{} {}"}) {
    EXPECT_FALSE(Decode(bad, json::Extent::kWholeText)) << bad;
  }
  // A response body: the first value counts, the rest is never read.
  auto body = Decode(R"({"a":{"x":1}}garbage)", json::Extent::kFirstValue);
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(Canonical(*body), R"({"a":{"x":1}})");
}

using Changes = ChangeSet;
Changes Set(std::initializer_list<std::pair<std::string, std::vector<std::string>>> in) {
  Changes out;
  for (const auto& [section, names] : in) {
    // A section listed without names gets no entry, matching GetChanges, which never reports an
    // empty section.
    for (const auto& n : names) out[section][n] = true;
  }
  return out;
}

TEST(GameSettingsTest, GetChangesMarksWhatDiffersBothWays) {
  // Equality is by value, so 1 equals 1.0 and 0 equals -0. A null setting differs from a missing
  // one, though a null section equals a missing one. In the last case the first pass marks b, c
  // and d, and the second marks b again and adds e.
  const struct {
    const char* old_doc;
    const char* new_doc;
    Changes want;
  } cases[] = {
      {R"({"a":{"x":1}})", R"({"a":{"x":1.0}})", {}},
      {R"({"a":{"x":0}})", R"({"a":{"x":-0}})", {}},
      {R"({"a":{"x":"1"}})", R"({"a":{"x":1}})", Set({{"a", {"x"}}})},
      {R"({"a":{"x":null}})", R"({"a":{}})", Set({{"a", {"x"}}})},
      {R"({"a":{"x":null}})", R"({"a":{"x":null}})", {}},
      {R"({"a":{}})", "{}", {}},
      {R"({"a":null})", "{}", {}},
      {R"({"a":null})", R"({"a":{"x":1}})", Set({{"a", {"x"}}})},
      {"null", R"({"k":{"x":true,"y":"[q]"}})", Set({{"k", {"x", "y"}}})},
      {"null", "null", {}},
      {R"({"s":{"n":"Q"}})", R"({"s":{"n":"q"}})", Set({{"s", {"n"}}})},
      {R"({"s":{"l":[1,2]}})", R"({"s":{"l":[1,2]}})", {}},
      {R"({"s":{"l":[1,2]}})", R"({"s":{"l":[2,1]}})", Set({{"s", {"l"}}})},
      {R"({"s":{"o":{"a":1,"b":2}}})", R"({"s":{"o":{"b":2,"a":1}}})", {}},
      {R"({"s":{"o":{"a":1}}})", R"({"s":{"o":{"a":true}}})", Set({{"s", {"o"}}})},
      {R"({"s":{"a":1,"b":2,"c":3},"t":{"d":false}})",
       R"({"s":{"a":1,"b":5},"u":{"e":true}})",
       Set({{"s", {"b", "c"}}, {"t", {"d"}}, {"u", {"e"}}})},
  };
  for (const auto& c : cases) {
    const auto old_doc = Doc(c.old_doc);
    const auto new_doc = Doc(c.new_doc);
    EXPECT_EQ(old_doc.GetChanges(new_doc), c.want) << c.old_doc << " vs " << c.new_doc;
    // The same expected set in the other direction checks that swapping old and new changes
    // nothing.
    EXPECT_EQ(new_doc.GetChanges(old_doc), c.want) << c.new_doc << " vs " << c.old_doc;
  }
}

}  // namespace
}  // namespace gamesettings
