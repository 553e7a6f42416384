#include "iopublisher/line_reader.h"

#include <errno.h>
#include <string.h>

#if defined(_WIN32)
#include <io.h>
#define read _read
#else
#include <unistd.h>
#endif

namespace iopublisher {

LineReader::Line LineReader::ReadLine() {
  Line line;
  for (;;) {
    for (size_t i = start_; i < end_; ++i) {
      if (buffer_[i] == '\n') {
        line.text.append(buffer_ + start_, i + 1 - start_);
        start_ = i + 1;
        return line;
      }
    }
    line.text.append(buffer_ + start_, end_ - start_);
    start_ = end_ = 0;
    const auto n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
    } else if (n == 0) {
      line.error = error::Error{"EOF"};
      return line;
    } else if (errno != EINTR) {
      line.error = error::Error{std::string("read: ") + strerror(errno)};
      return line;
    }
  }
}

}  // namespace iopublisher
