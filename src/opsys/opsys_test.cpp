#include "opsys/opsys.h"

#include <gtest/gtest.h>

namespace opsys {
namespace {

TEST(OpSysTest, PredicatesFollowTheEnumeration) {
  struct Case {
    OpSys os;
    bool is_windows;
    bool is_mac;
  };
  const Case cases[] = {
      {{none, ""}, false, false},
      {{windows, "windows"}, true, false},
      {{mac, "darwin"}, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.os.IsWindows(), c.is_windows) << c.os.String();
    EXPECT_EQ(c.os.IsMac(), c.is_mac) << c.os.String();
  }
}

TEST(OpSysTest, EqualityComparesBothFields) {
  EXPECT_EQ((OpSys{mac, "darwin"}), (OpSys{mac, "darwin"}));
  EXPECT_NE((OpSys{mac, "darwin"}), (OpSys{mac, "linux"}));
  EXPECT_NE((OpSys{mac, "x"}), (OpSys{windows, "x"}));
}

TEST(OpSysTest, LinuxBuildBehavesAsMacNamedLinux) {
#if defined(__linux__)
  EXPECT_EQ(Current(), (OpSys{mac, "linux"}));
#endif
}

}  // namespace
}  // namespace opsys
