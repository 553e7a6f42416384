// Reads whole lines from a file descriptor, through a buffer of 4096 bytes.
// Not shared: one thread reads.
//
// On Windows a console is read as UTF-16 and handed on as UTF-8, so that
// every letter arrives whatever the console's code page; a pipe or file is
// read byte for byte, without text-mode translation.
#pragma once

#include <optional>
#include <string>

#include "error/error.h"
#include "text/utf8.h"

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
  // Reads what is there, at most the buffer's free space: the count of
  // bytes, 0 at the end of input, or the reason it failed.
  error::Result<size_t> ReadSome();

  const int fd_;
  char buffer_[4096];
  size_t start_ = 0;  // unread bytes are buffer_[start_, end_)
  size_t end_ = 0;
#if defined(_WIN32)
  text::UTF16Decoder console_;
#endif
};

}  // namespace iopublisher
