#include "iopublisher/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pipe.h"

namespace iopublisher {
namespace {

// Every line read from a pipe that carried `input` and was then closed.
std::vector<LineReader::Line> ReadAllOf(const std::string& input) {
  int fds[2];
  if (!testing_support::MakePipe(fds)) return {};
  std::thread writer([&] {
    testing_support::WriteAll(fds[1], input);
    testing_support::CloseFd(fds[1]);
  });
  LineReader reader(fds[0]);
  std::vector<LineReader::Line> lines;
  do {
    lines.push_back(reader.ReadLine());
  } while (!lines.back().error);
  writer.join();
  testing_support::CloseFd(fds[0]);
  return lines;
}

TEST(LineReaderTest, ReadsLinesAsTheyWereWrittenUntilTheEnd) {
  const std::string long_line(10000, 'x');
  const auto lines = ReadAllOf("Ahri\r\n\nKai'Sa \xc3\xa9\n" + long_line + "\nlast");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "Ahri\r\n");  // no text-mode translation
  EXPECT_EQ(lines[1].text, "\n");
  EXPECT_EQ(lines[2].text, "Kai'Sa \xc3\xa9\n");
  EXPECT_EQ(lines[3].text, long_line + "\n");
  EXPECT_EQ(lines[4].text, "last");  // what came before the end
  ASSERT_TRUE(lines[4].error);
  EXPECT_EQ(lines[4].error->message, "EOF");
}

TEST(LineReaderTest, EmptyInputEndsAtOnce) {
  const auto lines = ReadAllOf("");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_EQ(lines[0].error->message, "EOF");
}

}  // namespace
}  // namespace iopublisher
