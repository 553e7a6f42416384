#include "error/error.h"

#include <gtest/gtest.h>

#include "files/files.h"
#include "settingsdb/settingsdb.h"

namespace error {
namespace {

// What a caller decides on is the kind set where the failure was made,
// whatever context wraps it and whatever its words.
TEST(ErrorTest, TheKindOutlivesItsContextAndItsWords) {
  const Error broken = Errorf(Kind::kBroken, "ahri.json holds something else now").error();
  const Error wrapped = Wrap(Wrap(broken, "unable to read: %s").error(), "game: %s").error();
  EXPECT_EQ(wrapped.message, "game: unable to read: ahri.json holds something else now");
  EXPECT_TRUE(settingsdb::IsBroken(wrapped));
  EXPECT_FALSE(files::IsRefusal(wrapped));
  // Words alone make no kind.
  EXPECT_FALSE(settingsdb::IsBroken(Errorf("ahri.json is broken: at line 1").error()));
  EXPECT_TRUE(files::IsRefusal(Errorf(Kind::kRefusal, "no").error()));
}

}  // namespace
}  // namespace error
