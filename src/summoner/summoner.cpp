#include "summoner/summoner.h"

#include "json/record_reader.h"

namespace summoner {

using json::Member;

const json::Fields<RerollPoints>& FieldsOf(const RerollPoints*) {
  using R = RerollPoints;
  static const json::Fields<R> fields{
      {"currentPoints", Member<&R::CurrentPoints>},
      {"maxRolls", Member<&R::MaxRolls>},
      {"numberOfRolls", Member<&R::NumberOfRolls>},
      {"pointsCostToRoll", Member<&R::PointsCostToRoll>},
      {"pointsToReroll", Member<&R::PointsToReroll>},
  };
  return fields;
}

const json::Fields<Summoner>& FieldsOf(const Summoner*) {
  using R = Summoner;
  static const json::Fields<R> fields{
      {"accountId", Member<&R::AccountID>},
      {"displayName", Member<&R::DisplayName>},
      {"gameName", Member<&R::GameName>},
      {"internalName", Member<&R::InternalName>},
      {"nameChangeFlag", Member<&R::NameChangeFlag>},
      {"percentCompleteForNextLevel", Member<&R::PercentCompleteForNextLevel>},
      {"profileIconId", Member<&R::ProfileIconID>},
      {"puuid", Member<&R::Puuid>},
      {"rerollPoints", Member<&R::RerollPoints>},
      {"summonerId", Member<&R::SummonerID>},
      {"summonerLevel", Member<&R::SummonerLevel>},
      {"tagLine", Member<&R::TagLine>},
      {"unnamed", Member<&R::Unnamed>},
      {"xpSinceLastLevel", Member<&R::XpSinceLastLevel>},
      {"xpUntilNextLevel", Member<&R::XpUntilNextLevel>},
  };
  return fields;
}

error::Result<Summoner> Decode(std::string_view body) {
  return json::DecodeRecord<Summoner>(body);
}

std::string ShownName(const Summoner& summoner) {
  if (summoner.GameName.empty()) return summoner.DisplayName;
  if (summoner.TagLine.empty()) return summoner.GameName;
  return summoner.GameName + "#" + summoner.TagLine;
}

}  // namespace summoner
