// Reads whole lines from a file descriptor, through a buffer of 4096 bytes.
// Not shared: one thread reads.
#pragma once

#include <optional>
#include <string>

#include "error/error.h"

namespace iopublisher {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  struct Line {
    // The text up to and including the next line feed, whatever its length;
    // on failure, what was read before it (possibly empty).
    std::string text;
    // Why the read ended early: "EOF" at the end of input, else the
    // system's reason.
    std::optional<error::Error> error;
  };

  Line ReadLine();

 private:
  const int fd_;
  char buffer_[4096];
  size_t start_ = 0;  // unread bytes are buffer_[start_, end_)
  size_t end_ = 0;
};

}  // namespace iopublisher
