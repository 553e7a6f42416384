#include "datadragon/cache.h"

#include <utility>

#include "files/files.h"
#include "json/canonical.h"
#include "json/record_reader.h"

namespace datadragon {
namespace {

constexpr int kFolderPerms = 0755;
constexpr int kFilePerms = 0644;

// The file's form: {"champions": <the list as the service sent it>,
// "version": "11.14.1"}.
struct CacheFile {
  std::string Version;
  std::optional<json::Value> Champions;
};

const json::Fields<CacheFile>& FieldsOf(const CacheFile*) {
  using R = CacheFile;
  static const json::Fields<R> fields{
      {"version", json::Member<&R::Version>},
      {"champions", json::Member<&R::Champions>},
  };
  return fields;
}

}  // namespace

error::Result<std::optional<KeptChampions>> ChampionCache::Load() const {
  if (files::LookUp(path_) == files::Lookup::kMissing) return std::nullopt;
  auto content = files::ReadAll(path_);
  if (!content) return std::unexpected(content.error());
  auto file = json::DecodeRecord<CacheFile>(*content);
  if (!file) return error::Wrap(file.error(), "cannot decode " + path_ + ": %s");
  if (file->Version.empty() || !file->Champions) {
    return error::Errorf("cannot decode %s: no version or no champion list", path_);
  }
  auto list = models::ChampionListFromValue(std::move(*file->Champions));
  if (!list) return error::Wrap(list.error(), "cannot decode " + path_ + ": %s");
  return KeptChampions{std::move(file->Version), std::move(*list)};
}

error::Status ChampionCache::Store(const KeptChampions& kept) const {
  const size_t slash = path_.find_last_of("/\\");
  if (slash != std::string::npos) {
    const std::string folder = path_.substr(0, slash);
    if (files::LookUp(folder) == files::Lookup::kMissing) {
      if (auto made = files::MakeDirectories(folder, kFolderPerms); !made) return made;
    }
  }
  auto encoded = json::EncodeCanonical(json::Object{
      {"champions", models::ChampionListToValue(kept.list)},
      {"version", kept.version},
  });
  if (!encoded) return std::unexpected(encoded.error());
  return files::WriteAtomically(path_, *encoded, kFilePerms);
}

error::Result<ChampionCache> UserChampionCache() {
  auto folder = files::UserCacheDirectory();
  if (!folder) return std::unexpected(folder.error());
  return ChampionCache(*folder + "/varo/champions.json");
}

}  // namespace datadragon
