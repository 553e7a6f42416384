// The last champion list that decoded, kept in the user's cache folder so
// that varo goes on working while the static-data service cannot be reached
// (an outage, a network that blocks it). Used by the main thread only.
#pragma once

#include <optional>
#include <string>

#include "datadragon/datadragon.h"
#include "datadragon/models/champions.h"
#include "error/error.h"

namespace datadragon {

// A champion list with the version it was fetched for.
struct KeptChampions {
  Version version;
  models::ChampionListUnformatted list;
};

class ChampionCache {
 public:
  // The cache in the file at `path`.
  explicit ChampionCache(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The list kept, or nothing when no file is there. Fails when the file
  // cannot be read or does not hold a kept list.
  [[nodiscard]] error::Result<std::optional<KeptChampions>> Load() const;

  // Replaces what is kept with `kept` in one step, making the folder when
  // it is missing.
  [[nodiscard]] error::Status Store(const KeptChampions& kept) const;

 private:
  std::string path_;
};

// The cache of this user: "champions.json" in a folder "varo" of the
// platform's cache folder.
[[nodiscard]] error::Result<ChampionCache> UserChampionCache();

}  // namespace datadragon
