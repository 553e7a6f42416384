#include "files/files_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace files {
namespace {

// The first folder that may need making, for each form of path: a drive's,
// a share's (the share itself exists or nothing can be made), and the
// extended forms of both.
TEST(FilesWindowsTest, FoldersAreMadeFromBelowTheDriveOrTheShare) {
  const struct {
    const char* path;
    const char* first;  // the shortest prefix MakeDirectories looks at
  } cases[] = {
      {"C:\\Users\\bob\\Documents\\VaroData", "C:"},  // a drive, passed over
      {"C:/Users/bob", "C:"},
      {"\\\\server\\share\\bob\\Documents\\VaroData", "\\\\server\\share\\bob"},
      {"//server/share/Documents", "//server/share/Documents"},
      {"\\\\?\\UNC\\server\\share\\Documents\\VaroData", "\\\\?\\UNC\\server\\share\\Documents"},
      {"\\\\?\\C:\\Users\\bob", "\\\\?\\C:\\Users"},
  };
  for (const auto& c : cases) {
    const std::string path = c.path;
    size_t end = FirstMadeFolder(path);
    while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
    EXPECT_EQ(path.substr(0, end), c.first) << c.path;
  }
  EXPECT_GT(FirstMadeFolder("\\\\server\\share"), std::string("\\\\server\\share").size());
}

}  // namespace
}  // namespace files
