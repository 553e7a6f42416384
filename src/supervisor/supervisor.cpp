#include "supervisor/supervisor.h"

#include <algorithm>
#include <utility>

#include "background/background.h"
#include "constants/constants.h"
#include "plog/plog.h"
#include "ui/ui.h"

namespace supervisor {

using std::chrono::milliseconds;

namespace {

// Whether a cycle that watched ended in a way that is no fault to wait out:
// it watched for long, sent a document that took, or the client answered
// and then went away (closed, or restarted: the next discovery finds it).
bool SoundWatch(bool watchedLong, const background::Background& b,
                const lolclient::LoLClient& lolClient) {
  return watchedLong || b.applied() || (b.watched() && lolClient.LostTouch());
}

}  // namespace

milliseconds Backoff::After(bool sound) {
  if (sound || next_ == milliseconds(0)) next_ = constants::kFirstRetryPause;
  const milliseconds pause = next_;
  next_ = std::min<milliseconds>(next_ * 2, constants::kLongestRetryPause);
  return pause;
}

Supervisor::Supervisor(Options options, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                       std::shared_ptr<ui::UI> console)
    : options_(std::move(options)),
      settingsDB_(std::move(settingsDB)),
      console_(std::move(console)),
      discovery_(options_.sleep) {}

void Supervisor::Run() {
  for (;;) RunOnce();
}

void Supervisor::RunOnce() {
  const milliseconds pause = backoff_.After(runCycle());
  plog::Debugf("Starting over in %d s\n", static_cast<int>(pause.count() / 1000));
  options_.sleep(pause);
}

bool Supervisor::runCycle() {
  auto client = options_.discover ? options_.discover()
                                  : discovery_.waitForPortAndToken(options_.opSys);
  if (!client) {
    plog::ErrorfWithBackup("discovery", "error getting port and auth token: %s\n",
                           client.error().message);
    return false;
  }
  auto lolClient = lolclient::NewLoLClient(client->authToken, constants::kClientURLTemplate,
                                           client->port, options_.sleep);
  const bool sound = connectedCycle(lolClient);
  // Whatever ended the cycle, its connection serves no command after it.
  console_->TakeBack(ui::Absence::kNotReached);
  return sound;
}

bool Supervisor::connectedCycle(const std::shared_ptr<lolclient::LoLClient>& lolClient) {
  auto summoner = waitForLogin(*lolClient);
  if (!summoner) {
    plog::ErrorfWithBackup("summoner", "unable to get current summoner: %s\n",
                           summoner.error().message);
    return false;
  }
  console_->Lend(lolClient);
  if (auto checked = console_->checkDefault(*lolClient); !checked) {
    plog::ErrorfWithBackup(
        "ui", "unable to open UI: %s\n",
        error::Wrap(checked.error(), "unable to check default settings: %s").error().message);
    return false;
  }
  // Without a champion list games cannot be told apart, but the console
  // already works: only the watcher waits.
  auto championMap = waitForChampionMap(*lolClient);
  if (!championMap) {
    plog::ErrorfWithBackup("datadragon", "stopped waiting for the champion list: %s\n",
                           championMap.error().message);
    return false;
  }
  console_->SetChampionNames(ui::ChampionNames(*championMap));
  lolclient::PhaseSubscriber subscribe;
  if (options_.events == Options::Events::kListen) {
    subscribe = [lolClient] { return lolClient->SubscribeToPhase(); };
  }
  auto b = background::NewBackground(lolClient, settingsDB_, std::move(*summoner),
                                     std::move(*championMap), options_.sleep,
                                     std::move(subscribe));
  const auto started = options_.now();
  const error::Error stopped = b->Loop();
  const bool watchedLong = options_.now() - started >= constants::kSoundWatch;
  console_->TakeBack(ui::Absence::kNotReached);
  plog::ErrorfWithBackup("background", "Error in background thread: %s\n", stopped.message);
  plog::Debugf("Background thread killed\n");
  return SoundWatch(watchedLong, *b, *lolClient);
}

error::Result<models::ChampionMap> Supervisor::waitForChampionMap(
    const lolclient::LoLClient& lolClient) {
  auto map = championMap();
  if (map) return std::move(*map);
  plog::Infof("Waiting for the champion list to watch games; the console works meanwhile\n");
  Backoff pauses;
  while (!map) {
    options_.sleep(pauses.After(false));
    // The client may have gone meanwhile: that ends the cycle as always.
    auto still = lolClient.GetLoggedInSummoner();
    if (!still) return std::unexpected(still.error());
    if (!*still) return error::Errorf("the player logged out");
    map = championMap(/*quiet=*/true);
  }
  plog::Infof("Got the champion list\n");
  return std::move(*map);
}

std::optional<models::ChampionMap> Supervisor::championMap(bool quiet) {
  const auto fromCache = [this]() -> std::optional<models::ChampionMap> {
    if (!kept()) {
      if (!nothingKeptReported_) {
        plog::Infof("No champion list kept from an earlier run to fall back on\n");
        nothingKeptReported_ = true;
      }
      return std::nullopt;
    }
    plog::Infof("Using the champion list of version %s kept from an earlier run\n",
                kept()->version);
    return kept()->map;
  };
  auto dataDragon = options_.newDataDragon();
  auto version = dataDragon->GetMostRecentVersion();
  if (!version) {
    if (!quiet) {
      plog::ErrorfWithBackup("datadragon",
                             "unable to get most recent datadragon version: %s\n",
                             version.error().message);
    }
    return fromCache();
  }
  // The list of a version never changes: the one kept serves as well.
  if (kept() && kept()->version == *version) return kept()->map;
  auto list = dataDragon->GetUnformattedChampionList(*version);
  if (!list) {
    if (!quiet) {
      plog::ErrorfWithBackup("datadragon", "unable to get champion map by key: %s\n",
                             list.error().message);
    }
    return fromCache();
  }
  auto map = models::BuildChampionMap(*list);
  if (!map) {
    if (!quiet) {
      plog::ErrorfWithBackup("datadragon", "unable to get champion map by key: %s\n",
                             map.error().message);
    }
    return fromCache();
  }
  keep({std::move(*version), std::move(*list)}, *map);
  return std::move(*map);
}

const std::optional<Supervisor::Kept>& Supervisor::kept() {
  if (cacheRead_ || !options_.cache) return kept_;
  cacheRead_ = true;
  auto loaded = options_.cache->Load();
  if (!loaded) {
    plog::ErrorfWithBackup("cache", "ignoring the kept champion list: %s\n",
                           loaded.error().message);
    return kept_;
  }
  if (!*loaded) return kept_;
  auto map = models::BuildChampionMap((*loaded)->list);
  if (!map) {
    plog::ErrorfWithBackup("cache", "ignoring the kept champion list: %s\n",
                           map.error().message);
    return kept_;
  }
  kept_ = Kept{std::move((*loaded)->version), std::move(*map)};
  return kept_;
}

void Supervisor::keep(datadragon::KeptChampions fresh, models::ChampionMap map) {
  kept();  // a file that cannot be read is reported before it is replaced
  if (options_.cache) {
    if (auto stored = options_.cache->Store(fresh); !stored) {
      plog::ErrorfWithBackup("cache", "unable to keep the champion list: %s\n",
                             stored.error().message);
    }
  }
  kept_ = Kept{std::move(fresh.version), std::move(map)};
}

error::Result<summoner::Summoner> Supervisor::waitForLogin(
    const lolclient::LoLClient& lolClient) {
  auto summoner = lolClient.GetLoggedInSummoner();
  if (summoner && !*summoner) {
    console_->TakeBack(ui::Absence::kNotLoggedIn);
    plog::Infof("Waiting for a player to log in to the client\n");
    while (summoner && !*summoner) {
      options_.sleep(constants::kLoginPollInterval);
      summoner = lolClient.GetLoggedInSummoner();
    }
  }
  if (!summoner) return std::unexpected(summoner.error());
  return std::move(**summoner);
}

}  // namespace supervisor
