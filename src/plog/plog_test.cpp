#include "plog/plog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
