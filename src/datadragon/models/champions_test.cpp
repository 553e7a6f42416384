/*
 * Follows champion-list text to the keyed map: DecodeChampionList is strict about the shape of the
 * whole document, while BuildChampion tolerates misfit members inside one entry. One test runs a
 * stored real list through both steps, and the others pin single rules with small inline JSON.
 * Entries stay undecoded in the list, so an odd champion has its effect only once BuildChampionMap
 * reaches it.
 */
#include "datadragon/models/champions.h"

#include <gtest/gtest.h>

#include <limits>

#include "json/parse.h"
#include "testdata.h"

namespace models {
namespace {

// EXPECT_TRUE lets the test go on after a parse failure, so a default value is returned then
// instead of dereferencing the error.
json::Value Json(std::string_view text) {
  auto v = json::Parse(text, json::Extent::kWholeText);
  EXPECT_TRUE(v) << v.error().message;
  return v ? *v : json::Value();
}

TEST(ChampionsTest, RealListBuildsTheWholeMap) {
  auto list = DecodeChampionList(testdata::Read("champion-11.14.1.json"));
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->Version, "11.14.1");
  auto map = BuildChampionMap(*list);
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_EQ(map->size(), 155u);
  ASSERT_TRUE(map->contains("103"));
  const Champion& ahri = *map->at("103");
  EXPECT_EQ(ahri.Name, "Ahri");
  EXPECT_EQ(ahri.ID, "Ahri");
  EXPECT_EQ(ahri.Info.Difficulty, 5);
  EXPECT_EQ(ahri.Image.Full, "Ahri.png");
  EXPECT_EQ(ahri.Tags, (std::vector<std::string>{"Mage", "Assassin"}));
  EXPECT_EQ(ahri.Stats.Hp, 526);
  EXPECT_EQ(ahri.Stats.Mp, 418);
  EXPECT_EQ(ahri.Stats.Hpregen, 0);  // 5.5 does not fit an integer
  EXPECT_EQ(ahri.Stats.Mpregen, 8);
  EXPECT_DOUBLE_EQ(ahri.Stats.Attackspeed, 0.668);
  EXPECT_EQ(map->at("266")->Name, "Aatrox");
}

TEST(ChampionsTest, BuildIsLenient) {
  auto c = BuildChampion(Json(R"({"key":"266","name":"Aatrox","title":7,
      "info":{"attack":8,"defense":"4"},"image":"x","tags":["Fighter",1],
      "stats":{"hp":580,"hpregen":8.5,"mp":1e2,"crit":1e21,"armor":-0,
               "attackspeed":0.651,"armorperlevel":"x"},"unknown":[1]})"));
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->Key, "266");
  EXPECT_EQ(c->Name, "Aatrox");
  EXPECT_EQ(c->Title, "");
  EXPECT_EQ(c->Info.Attack, 8);
  EXPECT_EQ(c->Info.Defense, 0);
  EXPECT_EQ(c->Image.Full, "");
  // The number 1 is not dropped: it leaves an empty string, so later tags would keep their
  // positions.
  EXPECT_EQ(c->Tags, (std::vector<std::string>{"Fighter", ""}));
  EXPECT_EQ(c->Stats.Hp, 580);
  // 8.5 has a fraction and 1e21 exceeds the int64 range (about 9.2e18), so both fields stay 0; 1e2
  // is integral and gives 100.
  EXPECT_EQ(c->Stats.Hpregen, 0);
  EXPECT_EQ(c->Stats.Mp, 100);
  EXPECT_EQ(c->Stats.Crit, 0);
  EXPECT_EQ(c->Stats.Armor, 0);
  EXPECT_DOUBLE_EQ(c->Stats.Attackspeed, 0.651);
  EXPECT_EQ(c->Stats.Armorperlevel, 0);

  auto text = BuildChampion(json::Value("Ahri"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Key, "");
  EXPECT_EQ(text->Name, "");

  // JSON text cannot spell NaN, so this value is assembled directly.
  auto nan = BuildChampion(json::Value(json::Object{
      {"stats", json::Object{{"hp", std::numeric_limits<double>::quiet_NaN()}}}}));
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().message, "Unable to format champion into champion object");
}

TEST(ChampionsTest, MapFilesEntriesByKeyNotByEntryName) {
  auto list = DecodeChampionList(R"({"data":{"Whatever":{"key":"266","name":"Aatrox"},
      "Broken":"text"}})");
  ASSERT_TRUE(list) << list.error().message;
  auto map = BuildChampionMap(*list);
  ASSERT_TRUE(map) << map.error().message;
  // "Broken" holds a string, which builds an all-zero record; its empty Key files it under ""
  // beside "266".
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("266")->Name, "Aatrox");
  EXPECT_EQ(map->at("")->Name, "");
}

TEST(ChampionsTest, ListDecoding) {
  for (const char* body : {"{}", R"({"data":null})", "null", R"({"type":"champion"})"}) {
    auto list = DecodeChampionList(body);
    ASSERT_TRUE(list) << body << ": " << list.error().message;
    EXPECT_TRUE(list->Data.empty()) << body;
    EXPECT_TRUE(BuildChampionMap(*list)->empty());
  }
  // An empty body holds no JSON value, unlike "null" above.
  for (const char* body : {"", "<html>502</html>", "[]", R"({"data":[]})",
                           R"({"version":11})"}) {
    EXPECT_FALSE(DecodeChampionList(body)) << body;
  }
}

}  // namespace
}  // namespace models
