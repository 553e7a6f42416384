#include "iopublisher/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define close _close
#define write _write
#else
#include <unistd.h>
#endif

namespace iopublisher {
namespace {

// Every line read from a pipe that carried `input` and was then closed.
std::vector<LineReader::Line> ReadAllOf(const std::string& input) {
  int fds[2];
#if defined(_WIN32)
  if (_pipe(fds, 4096, _O_BINARY) != 0) return {};
#else
  if (pipe(fds) != 0) return {};
#endif
  std::thread writer([&] {
    for (size_t at = 0; at < input.size();) {
      const auto n = write(fds[1], input.data() + at, static_cast<unsigned>(input.size() - at));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  LineReader reader(fds[0]);
  std::vector<LineReader::Line> lines;
  do {
    lines.push_back(reader.ReadLine());
  } while (!lines.back().error);
  writer.join();
  close(fds[0]);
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
