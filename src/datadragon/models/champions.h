// Champion records of the static-data service and the champion map built
// from its champion list. Records are built once and then only read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/value.h"

namespace models {

struct Info {
  std::int64_t Attack = 0;
  std::int64_t Defense = 0;
  std::int64_t Magic = 0;
  std::int64_t Difficulty = 0;
};

struct Image {
  std::string Full;
  std::string Sprite;
  std::string Group;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t W = 0;
  std::int64_t H = 0;
};

struct Stats {
  std::int64_t Hp = 0;
  std::int64_t Hpperlevel = 0;
  std::int64_t Mp = 0;
  std::int64_t Mpperlevel = 0;
  std::int64_t Movespeed = 0;
  std::int64_t Armor = 0;
  double Armorperlevel = 0;
  std::int64_t Spellblock = 0;
  double Spellblockperlevel = 0;
  std::int64_t Attackrange = 0;
  std::int64_t Hpregen = 0;
  std::int64_t Hpregenperlevel = 0;
  std::int64_t Mpregen = 0;
  std::int64_t Mpregenperlevel = 0;
  std::int64_t Crit = 0;
  std::int64_t Critperlevel = 0;
  std::int64_t Attackdamage = 0;
  std::int64_t Attackdamageperlevel = 0;
  double Attackspeedperlevel = 0;
  double Attackspeed = 0;
};

struct Champion {
  std::string Version;
  std::string ID;
  // The numeric id in decimal: the champion map's key.
  std::string Key;
  // The display name, which names the champion's settings document.
  std::string Name;
  std::string Title;
  std::string Blurb;
  models::Info Info;
  models::Image Image;
  std::vector<std::string> Tags;
  std::string Partype;
  models::Stats Stats;
};

// The champion-list document; each entry of Data is one undecoded champion.
struct ChampionListUnformatted {
  std::string Type;
  std::string Format;
  std::string Version;
  std::map<std::string, json::Value> Data;
};

// Champion key to its record.
using ChampionMap = std::map<std::string, std::shared_ptr<const Champion>>;

// The champion list in the first JSON value of `body` (null gives an empty
// list). Fails on malformed JSON or on a member of the wrong JSON type.
[[nodiscard]] error::Result<ChampionListUnformatted> DecodeChampionList(
    std::string_view body);

// The champion list held in a decoded JSON value, by the same rules.
[[nodiscard]] error::Result<ChampionListUnformatted> ChampionListFromValue(
    json::Value value);

// The list as the JSON object it was decoded from (members it does not keep
// left out), for writing it back.
json::Value ChampionListToValue(const ChampionListUnformatted& list);

// The record in one entry of the list, leniently: every member that fits its
// field fills it, every other field stays zero, and a value that is not an
// object gives an all-zero record. Fails only for an entry that holds a
// number that is not finite ("Unable to format champion into champion
// object"), which decoding never produces.
[[nodiscard]] error::Result<Champion> BuildChampion(const json::Value& obj);

// Every entry of `list` built and filed under its Key; of two entries with
// one key, one survives. Passes BuildChampion's error on unchanged.
[[nodiscard]] error::Result<ChampionMap> BuildChampionMap(
    const ChampionListUnformatted& list);

}  // namespace models
