#include "background/background.h"

#include <utility>

#include "constants/constants.h"
#include "plog/plog.h"

namespace background {

Background::Background(std::shared_ptr<lolclient::LoLClient> lolClient,
                       std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                       summoner::Summoner summoner,
                       models::ChampionMap championMap, timing::SleepFunc sleep)
    : lolClient_(std::move(lolClient)),
      settingsDB_(std::move(settingsDB)),
      summoner_(std::move(summoner)),
      championMap_(std::move(championMap)),
      sleep_(std::move(sleep)) {}

std::unique_ptr<Background> NewBackground(
    std::shared_ptr<lolclient::LoLClient> lolClient,
    std::shared_ptr<settingsdb::SettingsDB> settingsDB,
    summoner::Summoner summoner, models::ChampionMap championMap,
    timing::SleepFunc sleep) {
  return std::make_unique<Background>(std::move(lolClient), std::move(settingsDB),
                                      std::move(summoner), std::move(championMap),
                                      std::move(sleep));
}

error::Error Background::Loop() {
  for (;;) {
    auto champion = WaitForGameStart();
    if (!champion) {
      return error::Wrap(champion.error(), "failed to wait for game start: %s").error();
    }
    auto settings = settingsDB_->GetSettings((*champion)->Name);
    if (!settings) {
      return error::Wrap(settings.error(), "unable to get settings for chosen champion: %s")
          .error();
    }
    // A document that cannot be read stops the watcher above; only a
    // champion without any document falls back to the default.
    if (!settings->IsAbsent()) {
      plog::Infof("Champion settings applied\n");
    } else {
      settings = settingsDB_->GetDefaultSettings();
      if (!settings) {
        return error::Wrap(settings.error(),
                           "unable to get settings for chosen champion: %s")
            .error();
      }
      if (!settings->IsAbsent()) {
        plog::Infof("No champion-specific settings: using default settings\n");
      }
    }
    if (settings->IsAbsent()) {
      // Sending it would leave the client with no bindings at all.
      plog::Infof("No settings applied: there is no document for %s and no default. Type "
                  "\"default\" to save the client's current settings as the default\n",
                  (*champion)->Name);
    } else if (auto patched = lolClient_->PatchGameSettingsMultiple(*settings); !patched) {
      return error::Wrap(patched.error(), "unable to change game settings: %s").error();
    } else if (*patched == lolclient::LoLClient::PatchOutcome::kConfirmed) {
      // Settings found already in place were not sent: nothing was applied.
      applied_ = true;
    }
    if (auto ended = WaitForGameEnd(); !ended) {
      return error::Wrap(ended.error(), "failed to wait for game to end: %s").error();
    }
  }
}

error::Result<game::Game> Background::pollSession() {
  auto session = lolClient_->GetGameSession();
  if (session) watched_ = true;
  return session;
}

error::Result<std::shared_ptr<const models::Champion>> Background::WaitForGameStart() {
  auto session = pollSession();
  while (session && session->GetPhase() != game::Phase_IN_PROGRESS) {
    plog::Periodicf("No game started\n");
    sleep_(constants::kGameStartPollInterval);
    session = pollSession();
  }
  if (!session) return std::unexpected(session.error());

  std::string number =
      session->GetChampionNumberForSummoner(summoner_.InternalName, summoner_.Puuid);
  if (number.empty()) {
    plog::Debugf("Failed to get current champion: trying again in 5 seconds");
    sleep_(constants::kSelectionRetryDelay);
    // One more look on a new session; its phase is not examined again.
    session = pollSession();
    if (!session) return std::unexpected(session.error());
    number =
        session->GetChampionNumberForSummoner(summoner_.InternalName, summoner_.Puuid);
  }
  const auto champion = championMap_.find(number);
  if (champion == championMap_.end()) {
    return error::Errorf("unable to get champion from champion number %s", number);
  }
  plog::Infof("Game started. Chosen champ: %s\n", champion->second->Name);
  return champion->second;
}

error::Status Background::WaitForGameEnd() {
  for (;;) {
    auto session = pollSession();
    if (!session) return std::unexpected(session.error());
    if (session->GetPhase() != game::Phase_IN_PROGRESS) break;
    sleep_(constants::kGameEndPollInterval);
  }
  plog::Infof("Game finished\n");
  return {};
}

}  // namespace background
