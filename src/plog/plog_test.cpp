#include "plog/plog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace plog {
namespace {

std::tm At(int year, int mon, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TEST(PlogTest, LineHasDateTimeMessageAndOneLineFeed) {
  const std::tm t = At(2026, 3, 7, 4, 5, 9);
  EXPECT_EQ(internal::FormatLine(t, "Game finished\n"),
            "2026/03/07 04:05:09 Game finished\n");
  EXPECT_EQ(internal::FormatLine(t, "No game started"),
            "2026/03/07 04:05:09 No game started\n");
  EXPECT_EQ(internal::FormatLine(t, ""), "2026/03/07 04:05:09 \n");
  EXPECT_EQ(internal::FormatLine(t, "two\n\n"), "2026/03/07 04:05:09 two\n\n");
}

TEST(PlogTest, FormatsPrintfStyle) {
  EXPECT_EQ(internal::Format("Took %d tries", 3), "Took 3 tries");
  EXPECT_EQ(internal::Format("a: %s", std::string("b")), "a: b");
  EXPECT_EQ(internal::Format("Background thread killed\n"),
            "Background thread killed\n");
}

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  return all;
}

#ifndef _WIN32
// The messages of the log lines that `write` leaves in `out`, read through
// `fd` (the same file, or a terminal's other end).
std::vector<std::string> Logged(std::FILE* out, int fd, const std::function<void()>& write) {
  SetOutputForTesting(out);
  write();
  SetOutputForTesting(nullptr);
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  std::vector<std::string> messages;
  const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ([^\r\n]*)\r?\n)");
  for (std::sregex_iterator it(all.begin(), all.end(), line), end; it != end; ++it) {
    messages.push_back((*it)[1]);
  }
  return messages;
}

void PollingLines() {
  Periodicf("No game started");
  Periodicf("No game started");
  Periodicf("No game started\n");
  Infof("Game found");
  Periodicf("No game started");
  Periodicf("No game started");
  Infof("No game started");
  Periodicf("Waiting for %s", "you");
}

TEST(PlogTest, ATerminalGetsNoPollingNoticeThatRepeatsTheLastLine) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  std::FILE* other_end = std::fopen(::ptsname(terminal), "w");
  ASSERT_NE(other_end, nullptr);
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  EXPECT_THAT(Logged(other_end, terminal, PollingLines),
              testing::ElementsAre("No game started", "Game found", "No game started",
                                   "No game started", "Waiting for you"));
  std::fclose(other_end);
  ::close(terminal);

  // A file or a pipe keeps every line.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::FILE* pipe_end = ::fdopen(fds[1], "w");
  EXPECT_EQ(Logged(pipe_end, fds[0], PollingLines).size(), 8u);
  std::fclose(pipe_end);
  ::close(fds[0]);
}

// An output that takes nothing (a pipe nobody reads) holds up no caller:
// lines past the queue's room are dropped, and said so once it flows.
TEST(PlogTest, AHeldOutputHoldsUpNobodyAndDroppedLinesAreCounted) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Full to the last byte, through a description of its own that does not block.
  const int filler = ::open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(),
                            O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  while (::write(filler, "x", 1) == 1) {
  }
  std::FILE* held = ::fdopen(fds[1], "w");
  SetOutputForTesting(held);
  // The writer takes what is queued, then waits on the output; the queue
  // fills once more: from three queues' worth, one at least is dropped.
  const size_t made = 3 * internal::kQueueLines;
  for (size_t i = 0; i < made; ++i) Infof("line %d", i);  // returns though nothing is written

  std::string all;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  });
  SetOutputForTesting(nullptr);
  std::fclose(held);
  ::close(filler);
  reader.join();
  ::close(fds[0]);

  const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ([^\n]*)\n)");
  const std::string text = all.substr(all.find_first_not_of('x'));
  size_t kept = 0, dropped = 0, next = 0;
  std::string last;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    last = (*it)[1];
    size_t n = 0;
    if (std::sscanf(last.c_str(), "line %zu", &n) == 1) {
      ASSERT_GE(n, next) << "out of order";  // in order, whatever went between
      next = n + 1;
      ++kept;
    } else {
      ASSERT_EQ(std::sscanf(last.c_str(),
                            "%zu log lines were dropped while the log's output was held", &n),
                1)
          << last;
      dropped += n;
    }
  }
  EXPECT_GE(dropped, internal::kQueueLines - 1);
  EXPECT_EQ(kept + dropped, made);
  EXPECT_THAT(last, testing::HasSubstr("dropped"));  // the last lines made were dropped
}
#endif

TEST(PlogTest, LinesOfTwoThreadsNeverInterleave) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  SetOutputForTesting(f);
  const std::string a(300, 'a');
  const std::string b(300, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 2000; ++i) Infof("%s", a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 2000; ++i) Periodicf("%s\n", b);
  });
  t1.join();
  t2.join();
  SetOutputForTesting(nullptr);

  const std::string all = ReadAll(f);
  std::fclose(f);
  int lines = 0;
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    ASSERT_EQ(line.size(), 20u + 300u) << line;
    const std::string body = line.substr(20);
    EXPECT_TRUE(body == a || body == b) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 4000);
}

TEST(PlogDeathTest, FatalEndsWithStatusOneAfterItsLine) {
  const auto one_log_line = [](const std::string& err) {
    static const std::regex line(
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d unable to set up settings db: boom\n)");
    return std::regex_match(err, line);
  };
  EXPECT_EXIT(FatalfWithCode("code", "unable to set up settings db: %s\n",
                             std::string("boom")),
              testing::ExitedWithCode(1), testing::Truly(one_log_line));
}

}  // namespace
}  // namespace plog
