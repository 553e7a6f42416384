// Saves two documents through the real store in the data folder of $HOME,
// for tools/check-store-sync.sh to watch under strace.
#include <cstdio>

#include "gamesettings/gamesettings.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"

int main() {
  auto db = settingsdb::NewSettingsDB(opsys::Current());
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().message.c_str());
    return 1;
  }
  for (const char* name : {"Ahri", "Ahri"}) {
    if (auto put = (*db)->PutSettings(name, gamesettings::GameSettings()); !put) {
      std::fprintf(stderr, "%s\n", put.error().message.c_str());
      return 1;
    }
  }
  return 0;
}
