// The member tables of the session records: JSON member names in field
// order, each with the field it fills.
#include "game/game.h"
#include "json/record_reader.h"

namespace game {

using json::Fields;
using json::Member;

const Fields<EmptyRecord>& FieldsOf(const EmptyRecord*) {
  static const Fields<EmptyRecord> fields{};
  return fields;
}

const Fields<GameClient>& FieldsOf(const GameClient*) {
  using R = GameClient;
  static const Fields<R> fields{
      {"observerServerIp", Member<&R::ObserverServerIP>},
      {"observerServerPort", Member<&R::ObserverServerPort>},
      {"running", Member<&R::Running>},
      {"serverIp", Member<&R::ServerIP>},
      {"serverPort", Member<&R::ServerPort>},
      {"visible", Member<&R::Visible>},
  };
  return fields;
}

const Fields<PlayerChampionSelection>& FieldsOf(const PlayerChampionSelection*) {
  using R = PlayerChampionSelection;
  static const Fields<R> fields{
      {"championId", Member<&R::ChampionID>},
      {"selectedSkinIndex", Member<&R::SelectedSkinIndex>},
      {"spell1Id", Member<&R::Spell1ID>},
      {"spell2Id", Member<&R::Spell2ID>},
      {"summonerInternalName", Member<&R::SummonerInternalName>},
      {"puuid", Member<&R::Puuid>},
  };
  return fields;
}

const Fields<GameTypeConfig>& FieldsOf(const GameTypeConfig*) {
  using R = GameTypeConfig;
  static const Fields<R> fields{
      {"advancedLearningQuests", Member<&R::AdvancedLearningQuests>},
      {"allowTrades", Member<&R::AllowTrades>},
      {"banMode", Member<&R::BanMode>},
      {"banTimerDuration", Member<&R::BanTimerDuration>},
      {"battleBoost", Member<&R::BattleBoost>},
      {"crossTeamChampionPool", Member<&R::CrossTeamChampionPool>},
      {"deathMatch", Member<&R::DeathMatch>},
      {"doNotRemove", Member<&R::DoNotRemove>},
      {"duplicatePick", Member<&R::DuplicatePick>},
      {"exclusivePick", Member<&R::ExclusivePick>},
      {"id", Member<&R::ID>},
      {"learningQuests", Member<&R::LearningQuests>},
      {"mainPickTimerDuration", Member<&R::MainPickTimerDuration>},
      {"maxAllowableBans", Member<&R::MaxAllowableBans>},
      {"name", Member<&R::Name>},
      {"onboardCoopBeginner", Member<&R::OnboardCoopBeginner>},
      {"pickMode", Member<&R::PickMode>},
      {"postPickTimerDuration", Member<&R::PostPickTimerDuration>},
      {"reroll", Member<&R::Reroll>},
      {"teamChampionPool", Member<&R::TeamChampionPool>},
  };
  return fields;
}

const Fields<QueueRewards>& FieldsOf(const QueueRewards*) {
  using R = QueueRewards;
  static const Fields<R> fields{
      {"isChampionPointsEnabled", Member<&R::IsChampionPointsEnabled>},
      {"isIpEnabled", Member<&R::IsIPEnabled>},
      {"isXpEnabled", Member<&R::IsXpEnabled>},
      {"partySizeIpRewards", Member<&R::PartySizeIpRewards>},
  };
  return fields;
}

const Fields<Queue>& FieldsOf(const Queue*) {
  using R = Queue;
  static const Fields<R> fields{
      {"allowablePremadeSizes", Member<&R::AllowablePremadeSizes>},
      {"areFreeChampionsAllowed", Member<&R::AreFreeChampionsAllowed>},
      {"assetMutator", Member<&R::AssetMutator>},
      {"category", Member<&R::Category>},
      {"championsRequiredToPlay", Member<&R::ChampionsRequiredToPlay>},
      {"description", Member<&R::Description>},
      {"detailedDescription", Member<&R::DetailedDescription>},
      {"gameMode", Member<&R::GameMode>},
      {"gameTypeConfig", Member<&R::GameTypeConfig>},
      {"id", Member<&R::ID>},
      {"isRanked", Member<&R::IsRanked>},
      {"isTeamBuilderManaged", Member<&R::IsTeamBuilderManaged>},
      {"isTeamOnly", Member<&R::IsTeamOnly>},
      {"lastToggledOffTime", Member<&R::LastToggledOffTime>},
      {"lastToggledOnTime", Member<&R::LastToggledOnTime>},
      {"mapId", Member<&R::MapID>},
      {"maxLevel", Member<&R::MaxLevel>},
      {"maxSummonerLevelForFirstWinOfTheDay",
       Member<&R::MaxSummonerLevelForFirstWinOfTheDay>},
      {"maximumParticipantListSize", Member<&R::MaximumParticipantListSize>},
      {"minLevel", Member<&R::MinLevel>},
      {"minimumParticipantListSize", Member<&R::MinimumParticipantListSize>},
      {"name", Member<&R::Name>},
      {"numPlayersPerTeam", Member<&R::NumPlayersPerTeam>},
      {"queueAvailability", Member<&R::QueueAvailability>},
      {"queueRewards", Member<&R::QueueRewards>},
      {"removalFromGameAllowed", Member<&R::RemovalFromGameAllowed>},
      {"removalFromGameDelayMinutes", Member<&R::RemovalFromGameDelayMinutes>},
      {"shortName", Member<&R::ShortName>},
      {"showPositionSelector", Member<&R::ShowPositionSelector>},
      {"spectatorEnabled", Member<&R::SpectatorEnabled>},
      {"type", Member<&R::Type>},
  };
  return fields;
}

const Fields<GameCustomization>& FieldsOf(const GameCustomization*) {
  using R = GameCustomization;
  static const Fields<R> fields{
      {"Regalia", Member<&R::Regalia>},
      {"perks", Member<&R::Perks>},
      {"summonerEmotes", Member<&R::SummonerEmotes>},
      {"wardSkin", Member<&R::WardSkin>},
  };
  return fields;
}

const Fields<TeamOneEntry>& FieldsOf(const TeamOneEntry*) {
  using R = TeamOneEntry;
  static const Fields<R> fields{
      {"accountId", Member<&R::AccountID>},
      {"adjustmentFlags", Member<&R::AdjustmentFlags>},
      {"botDifficulty", Member<&R::BotDifficulty>},
      {"championId", Member<&R::ChampionID>},
      {"clientInSynch", Member<&R::ClientInSynch>},
      {"gameCustomization", Member<&R::GameCustomization>},
      {"index", Member<&R::Index>},
      {"lastSelectedSkinIndex", Member<&R::LastSelectedSkinIndex>},
      {"locale", Member<&R::Locale>},
      {"minor", Member<&R::Minor>},
      {"originalAccountNumber", Member<&R::OriginalAccountNumber>},
      {"originalPlatformId", Member<&R::OriginalPlatformID>},
      {"partnerId", Member<&R::PartnerID>},
      {"pickMode", Member<&R::PickMode>},
      {"pickTurn", Member<&R::PickTurn>},
      {"profileIconId", Member<&R::ProfileIconID>},
      {"puuid", Member<&R::Puuid>},
      {"queueRating", Member<&R::QueueRating>},
      {"rankedTeamGuest", Member<&R::RankedTeamGuest>},
      {"selectedPosition", Member<&R::SelectedPosition>},
      {"selectedRole", Member<&R::SelectedRole>},
      {"summonerId", Member<&R::SummonerID>},
      {"summonerInternalName", Member<&R::SummonerInternalName>},
      {"summonerName", Member<&R::SummonerName>},
      {"teamOwner", Member<&R::TeamOwner>},
      {"teamParticipantId", Member<&R::TeamParticipantID>},
      {"teamRating", Member<&R::TeamRating>},
      {"timeAddedToQueue", Member<&R::TimeAddedToQueue>},
      {"timeChampionSelectStart", Member<&R::TimeChampionSelectStart>},
      {"timeGameCreated", Member<&R::TimeGameCreated>},
      {"timeMatchmakingStart", Member<&R::TimeMatchmakingStart>},
      {"voterRating", Member<&R::VoterRating>},
  };
  return fields;
}

const Fields<TeamTwoEntry>& FieldsOf(const TeamTwoEntry*) {
  using R = TeamTwoEntry;
  static const Fields<R> fields{
      {"botDifficulty", Member<&R::BotDifficulty>},
      {"botSkillLevel", Member<&R::BotSkillLevel>},
      {"championId", Member<&R::ChampionID>},
      {"gameCustomization", Member<&R::GameCustomization>},
      {"lastSelectedSkinIndex", Member<&R::LastSelectedSkinIndex>},
      {"locale", Member<&R::Locale>},
      {"pickMode", Member<&R::PickMode>},
      {"pickTurn", Member<&R::PickTurn>},
      {"role", Member<&R::Role>},
      {"spell1Id", Member<&R::Spell1ID>},
      {"spell2Id", Member<&R::Spell2ID>},
      {"puuid", Member<&R::Puuid>},
      {"summonerInternalName", Member<&R::SummonerInternalName>},
      {"summonerName", Member<&R::SummonerName>},
      {"teamId", Member<&R::TeamID>},
  };
  return fields;
}

const Fields<GameData>& FieldsOf(const GameData*) {
  using R = GameData;
  static const Fields<R> fields{
      {"gameId", Member<&R::GameID>},
      {"gameName", Member<&R::GameName>},
      {"isCustomGame", Member<&R::IsCustomGame>},
      {"password", Member<&R::Password>},
      {"playerChampionSelections", Member<&R::PlayerChampionSelections>},
      {"queue", Member<&R::Queue>},
      {"spectatorsAllowed", Member<&R::SpectatorsAllowed>},
      {"teamOne", Member<&R::TeamOne>},
      {"teamTwo", Member<&R::TeamTwo>},
  };
  return fields;
}

const Fields<GameDodge>& FieldsOf(const GameDodge*) {
  using R = GameDodge;
  static const Fields<R> fields{
      {"dodgeIds", Member<&R::DodgeIds>},
      {"phase", Member<&R::Phase>},
      {"state", Member<&R::State>},
  };
  return fields;
}

const Fields<MapAssets>& FieldsOf(const MapAssets*) {
  using R = MapAssets;
  static const Fields<R> fields{
      {"champ-select-background-sound", Member<&R::ChampSelectBackgroundSound>},
      {"champ-select-flyout-background", Member<&R::ChampSelectFlyoutBackground>},
      {"champ-select-planning-intro", Member<&R::ChampSelectPlanningIntro>},
      {"game-select-icon-active", Member<&R::GameSelectIconActive>},
      {"game-select-icon-active-video", Member<&R::GameSelectIconActiveVideo>},
      {"game-select-icon-default", Member<&R::GameSelectIconDefault>},
      {"game-select-icon-disabled", Member<&R::GameSelectIconDisabled>},
      {"game-select-icon-hover", Member<&R::GameSelectIconHover>},
      {"game-select-icon-intro-video", Member<&R::GameSelectIconIntroVideo>},
      {"gameflow-background", Member<&R::GameflowBackground>},
      {"gameselect-button-hover-sound", Member<&R::GameselectButtonHoverSound>},
      {"icon-defeat", Member<&R::IconDefeat>},
      {"icon-defeat-video", Member<&R::IconDefeatVideo>},
      {"icon-empty", Member<&R::IconEmpty>},
      {"icon-hover", Member<&R::IconHover>},
      {"icon-leaver", Member<&R::IconLeaver>},
      {"icon-victory", Member<&R::IconVictory>},
      {"icon-victory-video", Member<&R::IconVictoryVideo>},
      {"map-north", Member<&R::MapNorth>},
      {"map-south", Member<&R::MapSouth>},
      {"music-inqueue-loop-sound", Member<&R::MusicInqueueLoopSound>},
      {"parties-background", Member<&R::PartiesBackground>},
      {"postgame-ambience-loop-sound", Member<&R::PostgameAmbienceLoopSound>},
      {"ready-check-background", Member<&R::ReadyCheckBackground>},
      {"ready-check-background-sound", Member<&R::ReadyCheckBackgroundSound>},
      {"sfx-ambience-pregame-loop-sound", Member<&R::SfxAmbiencePregameLoopSound>},
      {"social-icon-leaver", Member<&R::SocialIconLeaver>},
      {"social-icon-victory", Member<&R::SocialIconVictory>},
  };
  return fields;
}

const Fields<MapProperties>& FieldsOf(const MapProperties*) {
  using R = MapProperties;
  static const Fields<R> fields{
      {"suppressRunesMasteriesPerks", Member<&R::SuppressRunesMasteriesPerks>},
  };
  return fields;
}

const Fields<Map>& FieldsOf(const Map*) {
  using R = Map;
  static const Fields<R> fields{
      {"assets", Member<&R::Assets>},
      {"categorizedContentBundles", Member<&R::CategorizedContentBundles>},
      {"description", Member<&R::Description>},
      {"gameMode", Member<&R::GameMode>},
      {"gameModeName", Member<&R::GameModeName>},
      {"gameModeShortName", Member<&R::GameModeShortName>},
      {"gameMutator", Member<&R::GameMutator>},
      {"id", Member<&R::ID>},
      {"isRGM", Member<&R::IsRGM>},
      {"mapStringId", Member<&R::MapStringID>},
      {"name", Member<&R::Name>},
      {"perPositionDisallowedSummonerSpells",
       Member<&R::PerPositionDisallowedSummonerSpells>},
      {"perPositionRequiredSummonerSpells",
       Member<&R::PerPositionRequiredSummonerSpells>},
      {"platformId", Member<&R::PlatformID>},
      {"platformName", Member<&R::PlatformName>},
      {"properties", Member<&R::Properties>},
  };
  return fields;
}

const Fields<Game>& FieldsOf(const Game*) {
  using R = Game;
  static const Fields<R> fields{
      {"gameClient", Member<&R::GameClient>},
      {"gameData", Member<&R::GameData>},
      {"gameDodge", Member<&R::GameDodge>},
      {"map", Member<&R::Map>},
      {"phase", Member<&R::Phase>},
  };
  return fields;
}

error::Result<Game> Decode(std::string_view body) {
  return json::DecodeRecord<Game>(body);
}

}  // namespace game
