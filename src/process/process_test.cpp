#include "process/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace process {
namespace {

TEST(ProcessTest, CapturesStandardOutputWhole) {
  auto out = Output("bash", {"-c", "head -c 300000 /dev/zero | tr '\\0' x; echo err >&2"});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, std::string(300000, 'x'));
}

TEST(ProcessTest, ArgumentsArePassedOneByOne) {
  auto out = Output("printf", {"[%s]", "a b", "'c'", "$HOME", ""});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, "[a b]['c'][$HOME][]");
}

TEST(ProcessTest, StandardInputIsEmpty) {
  auto out = Output("cat", {});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, "");
}

TEST(ProcessTest, FailuresSayWhy) {
  auto status = Output("bash", {"-c", "echo partial; exit 3"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "exit status 3");

  auto missing = Output("varo-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "exec: \"varo-no-such-program\": executable file not found in $PATH");

  auto killed = Output("bash", {"-c", "kill -9 $$"});
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().message, "signal: Killed");
}

}  // namespace
}  // namespace process

namespace process {
namespace {

TEST(ProcessTest, AListingThatHangsIsEndedWithItsPipeline) {
  // The pipeline's own programs hold the output open too: they must go.
  const auto start = std::chrono::steady_clock::now();
  auto out = Output("bash", {"-c", "sleep 30 | cat; echo late"}, std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "\"bash\" timed out after 300 ms");
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(ProcessTest, AProgramThatClosesItsOutputAndStaysIsEndedInTime) {
  const auto start = std::chrono::steady_clock::now();
  auto out = Output("bash", {"-c", "echo early; exec >&-; sleep 30"},
                    std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "\"bash\" timed out after 300 ms");
  EXPECT_LT(took, std::chrono::seconds(10));
}

// varo ignores SIGPIPE for itself; a pipeline it runs must not inherit
// that, or a writer whose reader quit fails instead of ending quietly.
TEST(ProcessTest, ProgramsStartWithSigpipeAtItsDefault) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  auto out = Output("bash", {"-c", "yes | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}"});
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, std::to_string(128 + SIGPIPE) + "\n");
}

}  // namespace
}  // namespace process
