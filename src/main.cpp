// varo: keeps the player's input settings per champion and applies them to
// the League of Legends client whenever a game starts.
//
// Start-up opens the settings store and starts the console reader; then the
// supervision loop runs one cycle after another on the main thread, each
// building everything anew from client discovery on, so that a restarted
// client, a new static-data version or another summoner is picked up.
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "background/background.h"
#include "constants/constants.h"
#include "datadragon/datadragon.h"
#include "discovery.h"
#include "https/https.h"
#include "iopublisher/iopublisher.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "ui/ui.h"

namespace {

// One cycle of the supervision loop. Every failure is logged here and ends
// the cycle; the caller starts the next one at once.
void RunCycle(const opsys::OpSys& opSys, discovery::Discovery& discovery,
              const std::shared_ptr<settingsdb::SettingsDB>& settingsDB,
              iopublisher::IOPublisher& ioPublisher) {
  auto client = discovery.waitForPortAndToken(opSys);
  if (!client) {
    plog::ErrorfWithBackup("discovery", "error getting port and auth token: %s\n",
                           client.error().message);
    return;
  }
  auto lolClient = lolclient::NewLoLClient(client->authToken,
                                           constants::kClientURLTemplate, client->port);
  auto dataDragon = datadragon::NewDataDragonClient();
  auto version = dataDragon->GetMostRecentVersion();
  if (!version) {
    plog::ErrorfWithBackup("datadragon", "unable to get most recent datadragon version: %s\n",
                           version.error().message);
    return;
  }
  auto championMap = dataDragon->GetChampionMapByKey(*version);
  if (!championMap) {
    plog::ErrorfWithBackup("datadragon", "unable to get champion map by key: %s\n",
                           championMap.error().message);
    return;
  }
  auto summoner = lolClient->GetCurrentSummoner();
  if (!summoner) {
    plog::ErrorfWithBackup("summoner", "unable to get current summoner: %s\n",
                           summoner.error().message);
    return;
  }
  auto b = background::NewBackground(lolClient, settingsDB, std::move(*summoner),
                                     std::move(*championMap));
  auto ui = ui::NewUI(lolClient, settingsDB,
                      [&ioPublisher](const std::function<void()>& ready) {
                        return ioPublisher.TakeNextLine(ready);
                      });
  if (!ui) {
    plog::ErrorfWithBackup("ui", "unable to open UI: %s\n", ui.error().message);
    return;
  }
  ioPublisher.Listen(*ui);
  const error::Error stopped = b->Loop();
  ioPublisher.RemoveListener();
  plog::ErrorfWithBackup("background", "Error in background thread: %s\n", stopped.message);
  plog::Debugf("Background thread killed\n");
}

}  // namespace

int main() {
  // Before any thread starts.
  https::GlobalInit();
#if defined(_WIN32)
  // Names and settings are UTF-8 throughout; the console shows them so.
  SetConsoleOutputCP(CP_UTF8);
#endif
  const opsys::OpSys opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(opSys);
  if (!settingsDB) {
    plog::FatalfWithCode("settingsdb", "unable to set up settings db: %s\n",
                         settingsDB.error().message);
  }
  // Lives, and reads the console, until the process ends.
  static const auto ioPublisher = iopublisher::NewIOPublisher();
  discovery::Discovery discovery;
  for (;;) RunCycle(opSys, discovery, *settingsDB, *ioPublisher);
}
