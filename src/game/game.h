// The game session, as the client API reports it at "lol-gameflow/v1/session",
// with the phase classification and the champion lookup. Every member keeps
// its declared type: a member of another JSON type anywhere fails the decode.
// Plain data, read by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/value.h"

namespace game {

inline constexpr std::int64_t Phase_UNKNOWN = 0;
inline constexpr std::int64_t Phase_IN_PROGRESS = 1;
inline constexpr std::int64_t Phase_NO_GAME = 2;
inline constexpr std::int64_t Phase_CHAMP_SELECT = 3;
inline constexpr std::int64_t Phase_LOBBY = 4;
inline constexpr std::int64_t Phase_MATCHMAKING = 5;

// A JSON value of any kind; nullopt when absent or null.
using Generic = std::optional<json::Value>;

// A record whose members are all ignored.
struct EmptyRecord {};

struct GameClient {
  std::string ObserverServerIP;
  std::int64_t ObserverServerPort = 0;
  bool Running = false;
  std::string ServerIP;
  std::int64_t ServerPort = 0;
  bool Visible = false;
};

struct PlayerChampionSelection {
  double ChampionID = 0;
  double SelectedSkinIndex = 0;
  double Spell1ID = 0;
  double Spell2ID = 0;
  std::string SummonerInternalName;
  // Current clients identify the players of a game in progress by puuid.
  std::string Puuid;
};

struct GameTypeConfig {
  bool AdvancedLearningQuests = false;
  bool AllowTrades = false;
  std::string BanMode;
  std::int64_t BanTimerDuration = 0;
  bool BattleBoost = false;
  bool CrossTeamChampionPool = false;
  bool DeathMatch = false;
  bool DoNotRemove = false;
  bool DuplicatePick = false;
  bool ExclusivePick = false;
  std::int64_t ID = 0;
  bool LearningQuests = false;
  std::int64_t MainPickTimerDuration = 0;
  std::int64_t MaxAllowableBans = 0;
  std::string Name;
  bool OnboardCoopBeginner = false;
  std::string PickMode;
  std::int64_t PostPickTimerDuration = 0;
  bool Reroll = false;
  bool TeamChampionPool = false;
};

struct QueueRewards {
  bool IsChampionPointsEnabled = false;
  bool IsIPEnabled = false;
  bool IsXpEnabled = false;
  std::vector<Generic> PartySizeIpRewards;
};

struct Queue {
  std::vector<Generic> AllowablePremadeSizes;
  bool AreFreeChampionsAllowed = false;
  std::string AssetMutator;
  std::string Category;
  std::int64_t ChampionsRequiredToPlay = 0;
  std::string Description;
  std::string DetailedDescription;
  std::string GameMode;
  game::GameTypeConfig GameTypeConfig;
  std::int64_t ID = 0;
  bool IsRanked = false;
  bool IsTeamBuilderManaged = false;
  bool IsTeamOnly = false;
  std::int64_t LastToggledOffTime = 0;
  std::int64_t LastToggledOnTime = 0;
  std::int64_t MapID = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t MaxSummonerLevelForFirstWinOfTheDay = 0;
  std::int64_t MaximumParticipantListSize = 0;
  std::int64_t MinLevel = 0;
  std::int64_t MinimumParticipantListSize = 0;
  std::string Name;
  std::int64_t NumPlayersPerTeam = 0;
  std::string QueueAvailability;
  game::QueueRewards QueueRewards;
  bool RemovalFromGameAllowed = false;
  std::int64_t RemovalFromGameDelayMinutes = 0;
  std::string ShortName;
  bool ShowPositionSelector = false;
  bool SpectatorEnabled = false;
  std::string Type;
};

struct GameCustomization {
  std::string Regalia;
  std::string Perks;
  std::string SummonerEmotes;
  std::string WardSkin;
};

struct TeamOneEntry {
  double AccountID = 0;
  double AdjustmentFlags = 0;
  std::string BotDifficulty;
  // Current clients name each player's champion here; a number when set.
  Generic ChampionID;
  bool ClientInSynch = false;
  game::GameCustomization GameCustomization;
  double Index = 0;
  double LastSelectedSkinIndex = 0;
  Generic Locale;
  bool Minor = false;
  double OriginalAccountNumber = 0;
  std::string OriginalPlatformID;
  std::string PartnerID;
  double PickMode = 0;
  double PickTurn = 0;
  double ProfileIconID = 0;
  std::string Puuid;
  double QueueRating = 0;
  bool RankedTeamGuest = false;
  Generic SelectedPosition;
  Generic SelectedRole;
  double SummonerID = 0;
  std::string SummonerInternalName;
  std::string SummonerName;
  bool TeamOwner = false;
  Generic TeamParticipantID;
  double TeamRating = 0;
  Generic TimeAddedToQueue;
  double TimeChampionSelectStart = 0;
  double TimeGameCreated = 0;
  double TimeMatchmakingStart = 0;
  double VoterRating = 0;
};

struct TeamTwoEntry {
  std::string BotDifficulty;
  double BotSkillLevel = 0;
  Generic ChampionID;
  EmptyRecord GameCustomization;
  double LastSelectedSkinIndex = 0;
  Generic Locale;
  double PickMode = 0;
  double PickTurn = 0;
  Generic Role;
  Generic Spell1ID;
  Generic Spell2ID;
  // Current clients identify the players of a game in progress by puuid.
  std::string Puuid;
  std::string SummonerInternalName;
  std::string SummonerName;
  std::string TeamID;
};

struct GameData {
  std::int64_t GameID = 0;
  std::string GameName;
  bool IsCustomGame = false;
  std::string Password;
  std::vector<PlayerChampionSelection> PlayerChampionSelections;
  game::Queue Queue;
  bool SpectatorsAllowed = false;
  std::vector<TeamOneEntry> TeamOne;
  std::vector<TeamTwoEntry> TeamTwo;
};

struct GameDodge {
  std::vector<Generic> DodgeIds;
  std::string Phase;
  std::string State;
};

struct MapAssets {
  std::string ChampSelectBackgroundSound;
  std::string ChampSelectFlyoutBackground;
  std::string ChampSelectPlanningIntro;
  std::string GameSelectIconActive;
  std::string GameSelectIconActiveVideo;
  std::string GameSelectIconDefault;
  std::string GameSelectIconDisabled;
  std::string GameSelectIconHover;
  std::string GameSelectIconIntroVideo;
  std::string GameflowBackground;
  std::string GameselectButtonHoverSound;
  std::string IconDefeat;
  std::string IconDefeatVideo;
  std::string IconEmpty;
  std::string IconHover;
  std::string IconLeaver;
  std::string IconVictory;
  std::string IconVictoryVideo;
  std::string MapNorth;
  std::string MapSouth;
  std::string MusicInqueueLoopSound;
  std::string PartiesBackground;
  std::string PostgameAmbienceLoopSound;
  std::string ReadyCheckBackground;
  std::string ReadyCheckBackgroundSound;
  std::string SfxAmbiencePregameLoopSound;
  std::string SocialIconLeaver;
  std::string SocialIconVictory;
};

struct MapProperties {
  bool SuppressRunesMasteriesPerks = false;
};

struct Map {
  MapAssets Assets;
  EmptyRecord CategorizedContentBundles;
  std::string Description;
  std::string GameMode;
  std::string GameModeName;
  std::string GameModeShortName;
  std::string GameMutator;
  std::int64_t ID = 0;
  bool IsRGM = false;
  std::string MapStringID;
  std::string Name;
  EmptyRecord PerPositionDisallowedSummonerSpells;
  EmptyRecord PerPositionRequiredSummonerSpells;
  std::string PlatformID;
  std::string PlatformName;
  MapProperties Properties;
};

struct Game {
  game::GameClient GameClient;
  game::GameData GameData;
  game::GameDodge GameDodge;
  game::Map Map;
  std::string Phase;

  // The phase constant for the top-level phase text, compared byte for byte:
  // empty gives Phase_NO_GAME, an unknown text Phase_UNKNOWN.
  std::int64_t GetPhase() const;

  // The decimal champion number of the player's selection, or empty text
  // when the player has none. Looked for, in order: a selection whose puuid
  // is `puuid`; a team entry (teamOne, then teamTwo) whose puuid is `puuid`
  // and whose championId is a number, as current clients leave the puuid out
  // of the selections; a selection by internal name without regard to letter
  // case. An empty puuid or name matches nothing, so an account without one
  // is never mistaken for another player whose name is missing too.
  std::string GetChampionNumberForSummoner(std::string_view summonerInternalName,
                                           std::string_view puuid) const;
};

// The session in the first JSON value of `body`; null gives an empty record.
// Fails on malformed JSON, or with the first member whose JSON type does not
// fit its field.
[[nodiscard]] error::Result<Game> Decode(std::string_view body);

}  // namespace game
