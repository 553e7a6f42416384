// Pipes for tests on every platform: the test writes into one end, the code
// under test reads the other through its file descriptor.
#pragma once

#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace testing_support {

// fds[0] reads, fds[1] writes; binary on Windows.
inline bool MakePipe(int fds[2]) {
#if defined(_WIN32)
  return _pipe(fds, 65536, _O_BINARY) == 0;
#else
  return pipe(fds) == 0;
#endif
}

// Writes all of `text`; false if the pipe refused some of it.
inline bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
#if defined(_WIN32)
    const int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
#else
    const auto n = write(fd, text.data(), text.size());
#endif
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

inline void CloseFd(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

// How many bytes wait to be read from `fd`.
inline int Pending(int fd) {
#if defined(_WIN32)
  DWORD pending = 0;
  PeekNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), nullptr, 0, nullptr, &pending,
                nullptr);
  return static_cast<int>(pending);
#else
  int pending = 0;
  ioctl(fd, FIONREAD, &pending);
  return pending;
#endif
}

}  // namespace testing_support
