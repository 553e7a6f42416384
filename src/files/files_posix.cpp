#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "opsys/opsys.h"

namespace files {
namespace {

std::string Reason(int err) { return std::strerror(err); }

// Writes all of `bytes`, going on after short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Lookup LookUp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return Lookup::kExists;
  return errno == ENOENT ? Lookup::kMissing : Lookup::kOther;
}

error::Status MakeDirectories(const std::string& path, int perms) {
  // Each prefix in turn, as mkdir -p does; existing ones are passed.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(perms)) == 0) continue;
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      continue;
    }
    return error::Errorf("mkdir %s: %s", prefix, Reason(err));
  }
  return {};
}

error::Status ChangeDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) {
    return error::Errorf("chdir %s: %s", path, Reason(errno));
  }
  return {};
}

error::Result<std::string> ReadAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error::Errorf("open %s: %s", path, Reason(errno));
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return error::Errorf("read %s: %s", path, Reason(err));
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

error::Status WriteAtomically(const std::string& path, std::string_view bytes,
                              int perms) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  const std::string temp = dir + "." + base + ".tmp-" + std::to_string(::getpid()) +
                           "-" + std::to_string(counter++);

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(perms));
  if (fd < 0) return error::Errorf("open %s: %s", temp, Reason(errno));
  const auto fail = [&](const char* op, int err) -> error::Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return error::Errorf("%s %s: %s", op, path, Reason(err));
  };
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
    return fail("chmod", errno);
  }
  if (!WriteAll(fd, bytes)) return fail("write", errno);
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return error::Errorf("close %s: %s", path, Reason(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return error::Errorf("rename %s: %s", path, Reason(err));
  }
  return {};
}

error::Result<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return error::Errorf("$HOME is not defined");
  }
  return std::string(home);
}

error::Result<std::string> UserCacheDirectory() {
  auto home = HomeDirectory();
  if (opsys::Current().String() == "darwin") {
    if (!home) return std::unexpected(home.error());
    return *home + "/Library/Caches";
  }
  // A relative value is invalid by the XDG rules and is ignored.
  if (const std::string xdg = Getenv("XDG_CACHE_HOME"); xdg.starts_with("/")) return xdg;
  if (!home) return std::unexpected(home.error());
  return *home + "/.cache";
}

error::Result<std::string> DocumentsDirectory() {
  return error::Errorf("no Documents folder is recorded on this platform");
}

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace files
