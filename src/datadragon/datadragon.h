// The client of the static-data service: game versions and the champion
// list, turned into the champion map. Used by the main thread only; every
// call fetches anew, nothing is cached.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "datadragon/models/champions.h"
#include "error/error.h"
#include "https/https.h"

namespace datadragon {

// A version text as the service lists it ("11.14.1").
using Version = std::string;

// Whether `a` is an older version than `b`: their parts between dots are
// compared in turn, as numbers ("11.9.1" is older than "11.10.1"), a part
// that is no number ("lolpatch_3") as text and older than any number.
bool IsOlder(const Version& a, const Version& b);

class DataDragonClient {
 public:
  // The service at `base_url` (ending with "/"), its certificate verified
  // against `ca_file` or, when that is empty, the system's trust store.
  DataDragonClient(std::string base_url, std::string ca_file);

  // Every version, newest first as the service lists them. Fails when the
  // request or the decoding fails, or with "No versions found".
  [[nodiscard]] error::Result<std::vector<Version>> GetVersions() const;

  // The first version of the list.
  [[nodiscard]] error::Result<Version> GetMostRecentVersion() const;

  // The champion list of `clientVersion`, each entry undecoded.
  [[nodiscard]] error::Result<models::ChampionListUnformatted>
  GetUnformattedChampionList(const Version& clientVersion) const;

  // Every champion of `clientVersion`, keyed by its Key.
  [[nodiscard]] error::Result<models::ChampionMap> GetChampionMapByKey(
      const Version& clientVersion) const;

 private:
  // The answer whatever its status: a JSON body is used as it comes.
  [[nodiscard]] error::Result<https::Response> get(const std::string& path) const;

  const https::Client http_;
  const std::string base_url_;
};

// The client of the service this build was configured for.
std::unique_ptr<DataDragonClient> NewDataDragonClient();

}  // namespace datadragon
