#include <gtest/gtest.h>

#include <chrono>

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

TEST(ProcessWindowsTest, AListingThatHangsIsEndedWithWhatItStarted) {
  // An endless loop in a second command interpreter, which holds the output
  // open too.
  const auto start = std::chrono::steady_clock::now();
  auto out = Output("cmd", {"/c", "cmd /c for /l %i in (1,0,2) do rem"},
                    std::chrono::milliseconds(500));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "\"cmd\" timed out after 500 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace process
