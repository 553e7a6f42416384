#include "datadragon/models/champions.h"

#include <cmath>
#include <utility>

#include "json/parse.h"

namespace models {
namespace {

using json::Kind;
using json::Object;
using json::Value;

bool HasNonFinite(const Value& v) {
  switch (v.kind()) {
    case Kind::kNumber:
      return !std::isfinite(v.AsNumber());
    case Kind::kList:
      for (const Value& e : v.AsList()) {
        if (HasNonFinite(e)) return true;
      }
      return false;
    case Kind::kObject:
      for (const auto& [name, member] : v.AsObject()) {
        if (HasNonFinite(member)) return true;
      }
      return false;
    default:
      return false;
  }
}

// Lenient field readers: a value the field cannot hold leaves it untouched.
// An entry's numbers are doubles; an integer field takes those that the
// canonical encoding writes as a plain integer within the 64-bit range.
void Fill(const Value& v, std::string& out) {
  if (v.kind() == Kind::kString) out = v.AsString();
}

void Fill(const Value& v, std::int64_t& out) {
  if (v.kind() != Kind::kNumber) return;
  const double d = v.AsNumber();
  if (d == std::trunc(d) && d >= -9223372036854775808.0 &&
      d < 9223372036854775808.0) {
    out = static_cast<std::int64_t>(d);
  }
}

void Fill(const Value& v, double& out) {
  if (v.kind() == Kind::kNumber) out = v.AsNumber();
}

void Fill(const Value& v, std::vector<std::string>& out) {
  if (v.kind() != Kind::kList) return;
  out.assign(v.AsList().size(), std::string());
  for (size_t i = 0; i < out.size(); ++i) Fill(v.AsList()[i], out[i]);
}

// Fills `out` from member `name` of `obj`, when there is one.
template <class T>
void Member(const Object& obj, std::string_view name, T& out) {
  const auto it = obj.find(name);
  if (it != obj.end()) Fill(it->second, out);
}

template <class T, class FillFields>
void Record(const Object& obj, std::string_view name, T& out,
            FillFields fill) {
  const auto it = obj.find(name);
  if (it != obj.end() && it->second.kind() == Kind::kObject) {
    fill(it->second.AsObject(), out);
  }
}

void FillInfo(const Object& o, Info& i) {
  Member(o, "attack", i.Attack);
  Member(o, "defense", i.Defense);
  Member(o, "magic", i.Magic);
  Member(o, "difficulty", i.Difficulty);
}

void FillImage(const Object& o, Image& i) {
  Member(o, "full", i.Full);
  Member(o, "sprite", i.Sprite);
  Member(o, "group", i.Group);
  Member(o, "x", i.X);
  Member(o, "y", i.Y);
  Member(o, "w", i.W);
  Member(o, "h", i.H);
}

void FillStats(const Object& o, Stats& s) {
  Member(o, "hp", s.Hp);
  Member(o, "hpperlevel", s.Hpperlevel);
  Member(o, "mp", s.Mp);
  Member(o, "mpperlevel", s.Mpperlevel);
  Member(o, "movespeed", s.Movespeed);
  Member(o, "armor", s.Armor);
  Member(o, "armorperlevel", s.Armorperlevel);
  Member(o, "spellblock", s.Spellblock);
  Member(o, "spellblockperlevel", s.Spellblockperlevel);
  Member(o, "attackrange", s.Attackrange);
  Member(o, "hpregen", s.Hpregen);
  Member(o, "hpregenperlevel", s.Hpregenperlevel);
  Member(o, "mpregen", s.Mpregen);
  Member(o, "mpregenperlevel", s.Mpregenperlevel);
  Member(o, "crit", s.Crit);
  Member(o, "critperlevel", s.Critperlevel);
  Member(o, "attackdamage", s.Attackdamage);
  Member(o, "attackdamageperlevel", s.Attackdamageperlevel);
  Member(o, "attackspeedperlevel", s.Attackspeedperlevel);
  Member(o, "attackspeed", s.Attackspeed);
}

// A text member of the list document: a string, null, or a mismatch.
error::Status Text(const Object& obj, std::string_view name, std::string& out) {
  const auto it = obj.find(name);
  if (it == obj.end() || it->second.IsNull()) return {};
  if (it->second.kind() != Kind::kString) {
    return error::Errorf("cannot decode %s into %s of type text",
                         json::KindName(it->second.kind()), std::string(name));
  }
  out = it->second.AsString();
  return {};
}

}  // namespace

error::Result<ChampionListUnformatted> DecodeChampionList(std::string_view body) {
  auto parsed = json::Parse(body, json::Extent::kFirstValue);
  if (!parsed) return std::unexpected(parsed.error());
  return ChampionListFromValue(std::move(*parsed));
}

error::Result<ChampionListUnformatted> ChampionListFromValue(json::Value value) {
  ChampionListUnformatted list;
  if (value.IsNull()) return list;
  if (value.kind() != Kind::kObject) {
    return error::Errorf("cannot decode %s into the champion list",
                         json::KindName(value.kind()));
  }
  Object& obj = value.AsObject();
  for (auto [name, field] : {std::pair{"type", &list.Type},
                             std::pair{"format", &list.Format},
                             std::pair{"version", &list.Version}}) {
    if (auto s = Text(obj, name, *field); !s) return std::unexpected(s.error());
  }
  const auto data = obj.find("data");
  if (data != obj.end() && !data->second.IsNull()) {
    if (data->second.kind() != Kind::kObject) {
      return error::Errorf("cannot decode %s into data of type object",
                           json::KindName(data->second.kind()));
    }
    for (auto& [name, entry] : data->second.AsObject()) {
      list.Data.emplace(name, std::move(entry));
    }
  }
  return list;
}

json::Value ChampionListToValue(const ChampionListUnformatted& list) {
  Object data;
  for (const auto& [name, entry] : list.Data) data.insert_or_assign(name, entry);
  return Object{{"data", std::move(data)},
                {"format", list.Format},
                {"type", list.Type},
                {"version", list.Version}};
}

error::Result<Champion> BuildChampion(const json::Value& obj) {
  if (HasNonFinite(obj)) {
    return error::Errorf("Unable to format champion into champion object");
  }
  Champion c;
  if (obj.kind() != Kind::kObject) return c;
  const Object& o = obj.AsObject();
  Member(o, "version", c.Version);
  Member(o, "id", c.ID);
  Member(o, "key", c.Key);
  Member(o, "name", c.Name);
  Member(o, "title", c.Title);
  Member(o, "blurb", c.Blurb);
  Record(o, "info", c.Info, FillInfo);
  Record(o, "image", c.Image, FillImage);
  Member(o, "tags", c.Tags);
  Member(o, "partype", c.Partype);
  Record(o, "stats", c.Stats, FillStats);
  return c;
}

error::Result<ChampionMap> BuildChampionMap(const ChampionListUnformatted& list) {
  ChampionMap map;
  for (const auto& [name, entry] : list.Data) {
    auto champion = BuildChampion(entry);
    if (!champion) return std::unexpected(champion.error());
    auto key = champion->Key;
    map.insert_or_assign(std::move(key),
                         std::make_shared<const Champion>(std::move(*champion)));
  }
  return map;
}

}  // namespace models
