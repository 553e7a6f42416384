#include "temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir(const std::string& parent) {
  std::string base = parent.empty()
                         ? std::filesystem::temp_directory_path().string()
                         : parent;
  std::string pattern = base + "/varo-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  std::error_code ec;
  old_cwd_ = std::filesystem::current_path(ec).string();
  if (const char* home = getenv("HOME")) {
    had_home_ = true;
    old_home_ = home;
  }
}

TempDir::~TempDir() {
  if (changed_home_) {
    if (had_home_) {
      setenv("HOME", old_home_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
    // Nothing more to do; the folder still goes below.
  }
  std::error_code ec;
  // Make everything removable again, in case a test took write access away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::BecomeHome() {
  setenv("HOME", path_.c_str(), 1);
  changed_home_ = true;
}

std::shared_ptr<settingsdb::SettingsDB> OpenStoreIn(TempDir& home) {
  home.BecomeHome();
  testing::internal::CaptureStdout();
  auto db = settingsdb::NewSettingsDB(opsys::OpSys{opsys::mac, "darwin"});
  testing::internal::GetCapturedStdout();
  if (!db) throw std::runtime_error("cannot open the store: " + db.error().message);
  return *db;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace testing_support
