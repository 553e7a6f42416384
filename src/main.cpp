// varo: keeps the player's input settings per champion and applies them to
// the League of Legends client whenever a game starts.
//
// Start-up opens the settings store and starts the console reader; then the
// supervision loop runs one cycle after another on the main thread.
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

#include "datadragon/cache.h"
#include "https/https.h"
#include "iopublisher/iopublisher.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "supervisor/supervisor.h"

int main() {
  // Before any thread starts.
  https::GlobalInit();
#if defined(_WIN32)
  // Names and settings are UTF-8 throughout; the console shows them so.
  SetConsoleOutputCP(CP_UTF8);
#else
  // libcurl raises no signals of its own and leaves SIGPIPE to us: a peer
  // that closes while we write must give an error, not end varo.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  supervisor::Options options;
  options.opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(options.opSys);
  if (!settingsDB) {
    plog::FatalfWithCode("settingsdb", "unable to set up settings db: %s\n",
                         settingsDB.error().message);
  }
  if (auto cache = datadragon::UserChampionCache()) {
    options.cache = std::move(*cache);
  } else {
    plog::ErrorfWithBackup("cache", "no place to keep the champion list: %s\n",
                           cache.error().message);
  }
  // Lives, and reads the console, until the process ends.
  static const auto ioPublisher = iopublisher::NewIOPublisher();
  supervisor::Supervisor(std::move(options), *settingsDB, *ioPublisher).Run();
}
