#include <gtest/gtest.h>

#include "process/process.h"

namespace process {
namespace {

TEST(ProcessWindowsTest, CapturesOutputAndReportsFailures) {
  auto out = Output("cmd", {"/c", "echo", "ab"});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, "ab\r\n");

  auto status = Output("cmd", {"/c", "exit 3"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "exit status 3");

  auto missing = Output("varo-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "exec: \"varo-no-such-program\": executable file not found in %PATH%");
}

}  // namespace
}  // namespace process
