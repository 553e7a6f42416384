// varo: keeps the player's input settings per champion and applies them to
// the League of Legends client whenever a game starts.
//
// Start-up opens the settings store and starts the console reader; then the
// supervision loop runs one cycle after another on the main thread.
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

#include "datadragon/cache.h"
#include "https/https.h"
#include "iopublisher/console_mode.h"
#include "iopublisher/iopublisher.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "supervisor/supervisor.h"
#include "ui/ui.h"
#include "version.h"

namespace {

constexpr char kUsage[] =
    "Usage: varo [-h | --help | -V | --version]\n"
    "\n"
    "varo keeps your League of Legends key bindings for each champion and puts\n"
    "them in place whenever a game starts. Start it with the client open, set up\n"
    "a champion's bindings in the client and type the champion's name at varo's\n"
    "prompt; type \"help\" there for the other commands. varo prints the folder\n"
    "where it keeps the documents when it starts. It waits for the client when\n"
    "the client is not open, and takes \"exit\" (or Ctrl-C) at any time.\n"
    "\n"
    "Its log goes to standard error; to keep all of it: varo 2> varo.log\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else happens: no store, no client, no console.
  // An argument varo does not know may be a typo of one it does: starting
  // anyway would surprise more than saying so.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("varo %s\n", varo::kVersion);
      return 0;
    }
    std::fprintf(stderr, "varo: unknown argument \"%s\"\n\n%s", argv[i], kUsage);
    return 2;
  }
  // Before any thread starts.
  https::GlobalInit();
#if defined(_WIN32)
  // Names and settings are UTF-8 throughout; the console shows them so.
  SetConsoleOutputCP(CP_UTF8);
  // A click into the window must not hold up varo's writes there.
  iopublisher::KeepClicksFromHoldingTheConsole();
#else
  // libcurl raises no signals of its own and leaves SIGPIPE to us: a peer
  // that closes while we write must give an error, not end varo.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  plog::Infof("varo %s", varo::kVersion);
  supervisor::Options options;
  options.opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(options.opSys);
  if (!settingsDB) {
    if (settingsDB.error().message.starts_with("varo is already running")) {
      plog::FatalfWithCode("running", "%s\n", settingsDB.error().message);
    }
    plog::FatalfWithCode("settingsdb", "unable to set up settings db: %s\n",
                         settingsDB.error().message);
  }
  if (auto cache = datadragon::UserChampionCache()) {
    options.cache = std::move(*cache);
  } else {
    plog::ErrorfWithBackup("cache", "no place to keep the champion list: %s\n",
                           cache.error().message);
  }
  // Both live, and the console answers, until the process ends.
  static std::shared_ptr<iopublisher::IOPublisher> ioPublisher;
  const auto console = std::make_shared<ui::UI>(*settingsDB, options.board);
  ioPublisher = iopublisher::NewIOPublisher();
  ioPublisher->Listen(console);
  supervisor::Supervisor(std::move(options), *settingsDB, console).Run();
}
