#include "iopublisher/line_reader.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "text/windows_text.h"
#else
#include <errno.h>
#include <string.h>
#include <unistd.h>
#endif

namespace iopublisher {

#if defined(_WIN32)
error::Result<size_t> LineReader::ReadSome() {
  const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    // At most three bytes of UTF-8 per UTF-16 unit, so it fits the buffer.
    wchar_t units[sizeof buffer_ / 3];
    for (;;) {
      DWORD n = 0;
      if (!ReadConsoleW(input, units, static_cast<DWORD>(std::size(units) - 1), &n, nullptr)) {
        return error::Errorf("read: %s", text::LastErrorText());
      }
      std::string text;
      console_.Append(std::u16string_view(reinterpret_cast<const char16_t*>(units), n), text);
      // Nothing yet when the read ended inside a surrogate pair, or was
      // interrupted by Ctrl+C: read on.
      if (text.empty()) continue;
      text.copy(buffer_, text.size());
      return text.size();
    }
  }
  DWORD n = 0;
  if (!ReadFile(input, buffer_, sizeof buffer_, &n, nullptr)) {
    // The writing end of a pipe closed: the end of input.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return error::Errorf("read: %s", text::LastErrorText());
  }
  return n;
}
#else
error::Result<size_t> LineReader::ReadSome() {
  for (;;) {
    const auto n = ::read(fd_, buffer_, sizeof buffer_);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return error::Errorf("read: %s", strerror(errno));
  }
}
#endif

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
    auto n = ReadSome();
    if (!n) {
      line.error = n.error();
      return line;
    }
    if (*n == 0) {
      line.error = error::Error{"EOF"};
      return line;
    }
    end_ = *n;
  }
}

}  // namespace iopublisher
