// The game watcher: waits for the player's game to start, applies the
// champion's settings document (or the default one) through the verified
// patch, waits for the game to end, and starts over.
//
// Runs on the main thread. It shares the client connection and the store
// with the console UI, which uses them from the input thread at the same
// time; both accept that.
#pragma once

#include <memory>

#include "datadragon/models/champions.h"
#include "error/error.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "summoner/summoner.h"
#include "timing/sleep.h"

namespace background {

class Background {
 public:
  Background(std::shared_ptr<lolclient::LoLClient> lolClient,
             std::shared_ptr<settingsdb::SettingsDB> settingsDB,
             summoner::Summoner summoner, models::ChampionMap championMap,
             timing::SleepFunc sleep = timing::RealSleep());

  // Watches game after game until a step fails; returns that failure in its
  // context. There is no other way out.
  error::Error Loop();

  // Polls the session once a second until a game is in progress, then
  // returns the player's champion. Fails when a session request fails or the
  // champion is not in the champion map.
  [[nodiscard]] error::Result<std::shared_ptr<const models::Champion>>
  WaitForGameStart();

  // Polls the session every 10 seconds until the game is over.
  [[nodiscard]] error::Status WaitForGameEnd();

  // Whether Loop has sent a document since this watcher was made and seen
  // it take; settings found already in place do not count.
  bool applied() const { return applied_; }

  // Whether a session request was answered since this watcher was made.
  bool watched() const { return watched_; }

 private:
  const std::shared_ptr<lolclient::LoLClient> lolClient_;
  const std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  const summoner::Summoner summoner_;
  const models::ChampionMap championMap_;
  const timing::SleepFunc sleep_;
  bool applied_ = false;
  bool watched_ = false;

  // The session, noting that the client answered.
  [[nodiscard]] error::Result<game::Game> pollSession();
};

std::unique_ptr<Background> NewBackground(
    std::shared_ptr<lolclient::LoLClient> lolClient,
    std::shared_ptr<settingsdb::SettingsDB> settingsDB,
    summoner::Summoner summoner, models::ChampionMap championMap,
    timing::SleepFunc sleep = timing::RealSleep());

}  // namespace background
