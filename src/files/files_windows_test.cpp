#include "files/files_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "files/files.h"
#include "temp_dir.h"
#include "text/windows_text.h"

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

using testing::HasSubstr;

// A document a player marked read-only (attrib +r) is left as it is, at
// once rather than after the wait for a reader, and the message names it
// and how to lift the mark; one of varo's own files (an old version) is
// removed whatever its mark.
TEST(FilesWindowsTest, AReadOnlyTargetIsRefusedAtOnceNamingItAndTheWayOut) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("ahri.json");
  testing_support::WriteFile(path, "old");
  ASSERT_TRUE(testing_support::MarkReadOnly(path));
  const auto start = std::chrono::steady_clock::now();
  auto written = WriteAtomically(path, "new", 0644);
  ASSERT_FALSE(written);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_THAT(written.error().message, HasSubstr("ahri.json is marked read-only, so varo leaves "
                                                 "it as it is"));
  EXPECT_THAT(written.error().message, HasSubstr("attrib -r \""));
  EXPECT_EQ(testing_support::ReadFile(path), "old");
  EXPECT_EQ(testing_support::Listing(dir.path()), std::vector<std::string>{"ahri.json"});

  ASSERT_TRUE(Remove(path)) << Remove(path).error().message;
  EXPECT_FALSE(testing_support::FileExists(path));
}

// Each refusal varo can explain says its likely cause and what to do; other
// failures, and reads, say what the system said.
TEST(FilesWindowsTest, RefusalsSayTheirLikelyCauseAndTheFix) {
  testing_support::TempDir dir;
  const std::string marked = dir.Join("zed.json");
  testing_support::WriteFile(marked, "{}");
  ASSERT_TRUE(testing_support::MarkReadOnly(marked));
  const std::string fresh = dir.Join(".varo-1-0.tmp");
  const std::string held = dir.Join("ahri.json");
  testing_support::WriteFile(held, "{}");
  const struct {
    const char* op;
    std::string path;
    DWORD err;
    bool change;
    std::vector<std::string> says;  // empty: only the system's words
  } cases[] = {
      // Controlled folder access refuses an unknown program new files.
      {"open", fresh, ERROR_ACCESS_DENIED, true,
       {"Windows keeps varo from changing files in ", "Controlled folder access",
        "add varo.exe", "--data"}},
      {"rename", marked, ERROR_ACCESS_DENIED, true, {"zed.json is marked read-only", "attrib -r"}},
      // A file that is there, in a folder that takes new files: held by
      // another program.
      {"rename", held, ERROR_ACCESS_DENIED, true, {"Another program may hold ", "ahri.json"}},
      // OneDrive closed or offline, a file kept online only.
      {"open", marked, 362, false, {"kept online only", "start OneDrive",
                                   "Always keep on this device"}},
      {"open", marked, 388, true, {"start OneDrive"}},
      {"read", fresh, ERROR_ACCESS_DENIED, false, {}},
      {"open", fresh, ERROR_SHARING_VIOLATION, true, {}},
  };
  for (const auto& c : cases) {
    const std::string message = Explain(c.op, c.path, c.err, c.change);
    const std::string plain = std::string(c.op) + " " + c.path + ": " + text::ErrorText(c.err);
    EXPECT_TRUE(message.starts_with(plain)) << message;
    if (c.says.empty()) {
      EXPECT_EQ(message, plain);
    }
    for (const std::string& part : c.says) EXPECT_THAT(message, HasSubstr(part)) << c.op;
  }
}

}  // namespace
}  // namespace files
