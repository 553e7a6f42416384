#include "summoner/summoner.h"

#include <gtest/gtest.h>

#include "testdata.h"

namespace summoner {
namespace {

TEST(SummonerTest, EveryRealBodyDecodes) {
  const struct {
    const char* file;
    const char* internal_name;
    const char* shown;  // as the client shows the player's name
  } cases[] = {
      {"summoner-2025-riotid-empty-names.json", "", "犀利哥#56399"},
      {"summoner-pre-riotid-a.json", nullptr, "咸鱼养殖塘"},
      {"summoner-pre-riotid-b.json", nullptr, "Feyeing"},
      {"summoner-riotid-c.json", nullptr, "seb#katxu"},
  };
  for (const auto& c : cases) {
    auto s = Decode(testdata::Read(c.file));
    ASSERT_TRUE(s) << c.file << ": " << s.error().message;
    EXPECT_EQ(ShownName(*s), c.shown) << c.file;
    if (c.internal_name != nullptr) {
      EXPECT_EQ(s->InternalName, c.internal_name) << c.file;
    } else {
      EXPECT_FALSE(s->InternalName.empty()) << c.file;
    }
    EXPECT_NE(s->SummonerID, 0) << c.file;
    EXPECT_FALSE(s->Puuid.empty()) << c.file;
  }
}

TEST(SummonerTest, FieldsKeepTheirDeclaredTypes) {
  auto s = Decode(R"({"accountId":7,"internalName":"Me","unnamed":true,
                      "rerollPoints":{"maxRolls":2},"xpUntilNextLevel":null,
                      "whatever":[1,{"x":"y"},1e400,-1e400]})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->AccountID, 7);
  EXPECT_EQ(s->InternalName, "Me");
  EXPECT_TRUE(s->Unnamed);
  EXPECT_EQ(s->RerollPoints.MaxRolls, 2);

  auto fraction = Decode(R"({"summonerLevel":30.5})");
  ASSERT_FALSE(fraction);
  EXPECT_EQ(fraction.error().message,
            "cannot decode number with a fraction or exponent into "
            "summonerLevel of type integer");
  EXPECT_FALSE(Decode(R"({"rerollPoints":{"currentPoints":"1"}})"));
  EXPECT_FALSE(Decode(R"({"accountId":9223372036854775808})"));
  EXPECT_TRUE(Decode(R"({"accountId":-9223372036854775808})"));
  // A lone surrogate escape is one U+FFFD, wherever the reader meets it.
  for (const char* body : {R"({"internalName":"\udc00Me","x":"\ud83d"})",
                           R"({"x":"\ud83d","internalName":"\udc00Me"})",
                           R"({"internalName":"\udc00Me","x":1e400})"}) {
    auto lone = Decode(body);
    ASSERT_TRUE(lone) << body << ": " << lone.error().message;
    EXPECT_EQ(lone->InternalName, "\xef\xbf\xbdMe") << body;
  }

  auto null = Decode("null");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->InternalName, "");
}

}  // namespace
}  // namespace summoner
