#include "process/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process/listing_posix.h"
#include "temp_dir.h"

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

namespace process {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A KERN_PROCARGS2 answer: the count as the system writes it, then `rest`.
std::string ProcArgs(int argc, const std::string& rest) {
  std::string answer(sizeof argc, '\0');
  std::memcpy(answer.data(), &argc, sizeof argc);
  return answer + rest;
}

TEST(ListingTest, ProcArgsGiveTheArgumentsAndNeverTheEnvironment) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string answer;
    std::optional<std::string> line;
  } cases[] = {
      {"normal",
       ProcArgs(3, "/Applications/LeagueClientUx.app/Contents/MacOS/LeagueClientUx\0\0\0\0"
                   "LeagueClientUx\0--app-port=5\0--remoting-auth-token=t\0HOME=/Users/a\0"s),
       "LeagueClientUx --app-port=5 --remoting-auth-token=t"},
      {"an argument holding blanks", ProcArgs(2, "/bin/sleep\0\0a b c\0" "600\0"s), "a b c 600"},
      {"no padding", ProcArgs(1, "/bin/x\0x\0"s), "x"},
      {"a count larger than the arguments present", ProcArgs(5, "/bin/x\0\0a\0b\0"s), "a b"},
      {"the last argument without its NUL", ProcArgs(2, "/bin/x\0\0a\0bc"s), "a bc"},
      {"no arguments", ProcArgs(0, "/bin/x\0\0"s), ""},
      {"a path without its end", ProcArgs(1, "/bin/x"), std::nullopt},
      {"a count cut short", std::string(2, '\1'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArgumentsOfProcArgs(c.answer), c.line) << c.what;
  }
}

// A folder laid out as /proc, with the cases a listing meets there.
TEST(ListingTest, CommandLinesUnderAProcFolder) {
  TempDir root;
  const auto process = [&](const std::string& name, std::optional<std::string> cmdline) {
    std::filesystem::create_directory(root.Join(name));
    if (cmdline) WriteFile(root.Join(name + "/cmdline"), *cmdline);
  };
  using namespace std::string_literals;
  // A program started under another name (bash's exec -a): one argument.
  process("20", "LeagueClientUx.exe --app-port=1 --remoting-auth-token=t\0-c\0sleep\0"s);
  process("3", "/opt/LeagueClientUx\0--app-port=2\0"s);
  process("100", std::string(5000, 'x') + "\0LeagueClientUx\0"s);  // longer than a read
  process("4", "bash\0-c\0sleep 1\0"s);
  process("7", "");              // a kernel thread
  process("8", std::nullopt);    // ended while being listed
  process("9", std::nullopt);    // a "cmdline" that cannot be read
  std::filesystem::create_directory(root.Join("9/cmdline"));
  process("self", "LeagueClientUx\0"s);  // not a process of its own

  auto lines = CommandLinesUnder(root.path(), "LeagueClientUx");
  ASSERT_TRUE(lines) << lines.error().message;
  EXPECT_EQ(*lines, (std::vector<std::string>{
                        "/opt/LeagueClientUx --app-port=2",
                        "LeagueClientUx.exe --app-port=1 --remoting-auth-token=t -c sleep",
                        std::string(5000, 'x') + " LeagueClientUx",
                    }));

  auto missing = CommandLinesUnder(root.Join("none"), "LeagueClientUx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open " + root.Join("none") + ": No such file or directory");
}

// The system's own list holds this very test's command line.
TEST(ListingTest, TheRealListShowsThisProcess) {
  const std::vector<std::string> argv = testing::internal::GetArgvs();
  std::string own;
  for (const std::string& arg : argv) own += (own.empty() ? "" : " ") + arg;
  const std::string name = std::filesystem::path(argv.front()).filename().string();
  auto lines = CommandLinesMentioning(name);
  ASSERT_TRUE(lines) << lines.error().message;
  EXPECT_THAT(*lines, testing::Contains(own));
}

}  // namespace
}  // namespace process
