#include "datadragon/cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "temp_dir.h"

namespace datadragon {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ChampionCacheTest, LivesInTheUsersCacheFolder) {
  TempDir home;
  home.BecomeHome();
  const struct {
    const char* xdg;  // nullptr: not set
    std::string want;
  } cases[] = {
      {nullptr, home.path() + "/.cache/varo/champions.json"},
      {"", home.path() + "/.cache/varo/champions.json"},
      {"relative/cache", home.path() + "/.cache/varo/champions.json"},  // invalid: ignored
      {"/var/cache/me", "/var/cache/me/varo/champions.json"},
  };
  for (const auto& c : cases) {
    if (c.xdg != nullptr) {
      setenv("XDG_CACHE_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
    auto cache = UserChampionCache();
    ASSERT_TRUE(cache) << cache.error().message;
    EXPECT_EQ(cache->path(), c.want) << (c.xdg != nullptr ? c.xdg : "unset");
  }
  unsetenv("XDG_CACHE_HOME");
}

TEST(ChampionCacheTest, MissingFileKeepsNothingAndAStrangeOneFails) {
  TempDir dir;
  const ChampionCache cache(dir.Join("varo/champions.json"));
  auto missing = cache.Load();
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(*missing);

  std::filesystem::create_directories(dir.Join("varo"));
  for (const char* content : {"", "[]", R"({"version":"11.2.1"})",
                              R"({"version":"","champions":{}})",
                              R"({"version":"11.2.1","champions":[]})"}) {
    WriteFile(cache.path(), content);
    auto strange = cache.Load();
    ASSERT_FALSE(strange) << content;
    EXPECT_TRUE(strange.error().message.starts_with("cannot decode " + cache.path()))
        << strange.error().message;
  }
}

}  // namespace
}  // namespace datadragon
