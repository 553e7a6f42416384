// Makes each kind of change through the real store in the data folder of
// $HOME (a capture, an overwrite, an undo, a delete), for
// tools/check-store-sync.sh to watch under strace.
#include <cstdio>

#include "gamesettings/gamesettings.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"

namespace {

int Failed(const error::Error& e) {
  std::fprintf(stderr, "%s\n", e.message.c_str());
  return 1;
}

}  // namespace

int main() {
  auto db = settingsdb::NewSettingsDB(opsys::Current());
  if (!db) return Failed(db.error());
  gamesettings::GameSettings changed;
  changed.sections()["s"] = gamesettings::Settings{};
  for (const auto& doc : {gamesettings::GameSettings(), changed}) {
    if (auto put = (*db)->PutSettings("Ahri", doc); !put) return Failed(put.error());
  }
  if (auto undone = (*db)->RestoreSettings("Ahri", 1); !undone) return Failed(undone.error());
  if (auto deleted = (*db)->DeleteSettings("Ahri"); !deleted) return Failed(deleted.error());
  return 0;
}
