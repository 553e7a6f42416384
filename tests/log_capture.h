// Collects the log lines written while it lives, instead of standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "plog/plog.h"

namespace testing_support {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { plog::SetOutputForTesting(file_); }
  ~LogCapture() {
    plog::SetOutputForTesting(nullptr);
    std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line so far, without its "YYYY/MM/DD HH:MM:SS " timestamp.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    plog::ReadOutputForTesting([&] {
      std::fflush(file_);
      std::rewind(file_);
      std::string line;
      for (int c; (c = std::fgetc(file_)) != EOF;) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') {
          lines.push_back(line.size() > 20 ? line.substr(20) : line);
          line.clear();
        }
      }
      std::fseek(file_, 0, SEEK_END);
    });
    return lines;
  }

 private:
  std::FILE* file_;
};

}  // namespace testing_support
