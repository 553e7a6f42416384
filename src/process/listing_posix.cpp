// Listing processes by what their command lines mention, from the system
// itself: varo looks every 10 seconds for as long as it runs, and starting
// a pipeline of programs for each look cost far more than the look.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "process/listing_posix.h"
#include "process/process.h"

#if defined(__APPLE__)
#include <sys/param.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace process {
namespace {

// Whether `name` is a process id: digits only.
bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Reads all of the file `path` under the folder `dir` into `out`; false
// when it cannot be opened or read.
bool ReadFileAt(int dir, const char* path, std::string& out) {
  const int fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
    // The system hands a command line out a page at a time at most: less
    // than a page is its end, which spares a read per process.
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  ::close(fd);
  return ok;
}

// The arguments in `raw`, each ending with a NUL, joined by single blanks.
std::string JoinArguments(std::string_view raw) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  std::string line(raw);
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

}  // namespace

std::optional<std::string> ArgumentsOfProcArgs(std::string_view answer) {
  int argc = 0;
  if (answer.size() < sizeof argc) return std::nullopt;
  std::memcpy(&argc, answer.data(), sizeof argc);
  answer.remove_prefix(sizeof argc);
  const size_t path_end = answer.find('\0');
  if (path_end == std::string_view::npos) return std::nullopt;
  answer.remove_prefix(path_end);
  const size_t first = answer.find_first_not_of('\0');
  answer.remove_prefix(first == std::string_view::npos ? answer.size() : first);
  std::string line;
  for (int i = 0; i < argc && !answer.empty(); ++i) {
    const size_t end = answer.find('\0');
    if (i > 0) line.push_back(' ');
    line.append(answer.substr(0, end));
    answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
  }
  return line;
}

error::Result<std::vector<std::string>> CommandLinesUnder(const std::string& root,
                                                          std::string_view word) {
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return error::Errorf("open %s: %s", root, strerror(errno));
  std::vector<std::pair<long, std::string>> found;
  std::string raw;
  std::string path;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (!IsNumber(entry->d_name)) continue;
    path.assign(entry->d_name).append("/cmdline");
    // One that ended meanwhile, or hides its arguments, is no client of ours.
    if (!ReadFileAt(::dirfd(dir), path.c_str(), raw)) continue;
    if (std::string_view(raw).find(word) == std::string_view::npos) continue;
    found.emplace_back(std::atol(entry->d_name), JoinArguments(raw));
  }
  const int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) return error::Errorf("read %s: %s", root, strerror(read_error));
  std::sort(found.begin(), found.end());
  std::vector<std::string> lines;
  lines.reserve(found.size());
  for (auto& [pid, line] : found) lines.push_back(std::move(line));
  return lines;
}

#if defined(__APPLE__)

namespace {

// The largest answer KERN_PROCARGS2 gives: the system's limit on the size of
// the arguments and environment together.
size_t ArgumentsLimit() {
  static const size_t limit = [] {
    int mib[2] = {CTL_KERN, KERN_ARGMAX};
    int value = 0;
    size_t size = sizeof value;
    if (::sysctl(mib, 2, &value, &size, nullptr, 0) != 0 || value <= 0) return size_t{1} << 20;
    return static_cast<size_t>(value);
  }();
  return limit;
}

}  // namespace

error::Result<std::vector<std::string>> CommandLinesMentioning(const std::string& word) {
  // Every process with its short name, in one call. The table may grow
  // between asking its size and reading it: room for some more, and another
  // try when that was not enough.
  int mib[3] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
  std::vector<kinfo_proc> table;
  size_t size = 0;
  for (int attempt = 0;; ++attempt) {
    if (::sysctl(mib, 3, nullptr, &size, nullptr, 0) != 0) {
      return error::Errorf("sysctl kern.proc.all: %s", strerror(errno));
    }
    table.resize(size / sizeof(kinfo_proc) + 32);
    size = table.size() * sizeof(kinfo_proc);
    if (::sysctl(mib, 3, table.data(), &size, nullptr, 0) == 0) break;
    if (errno != ENOMEM || attempt == 3) {
      return error::Errorf("sysctl kern.proc.all: %s", strerror(errno));
    }
  }
  table.resize(size / sizeof(kinfo_proc));

  // The system keeps the first MAXCOMLEN bytes of the program's name.
  const std::string_view short_word =
      std::string_view(word).substr(0, std::min<size_t>(word.size(), MAXCOMLEN));
  std::vector<pid_t> candidates;
  for (const kinfo_proc& process : table) {
    const char* name = process.kp_proc.p_comm;
    const std::string_view comm(name, ::strnlen(name, sizeof process.kp_proc.p_comm));
    if (comm.find(short_word) != std::string_view::npos) {
      candidates.push_back(process.kp_proc.p_pid);
    }
  }
  std::sort(candidates.begin(), candidates.end());

  std::vector<std::string> lines;
  std::string answer;
  for (const pid_t pid : candidates) {
    int args_mib[3] = {CTL_KERN, KERN_PROCARGS2, static_cast<int>(pid)};
    answer.resize(ArgumentsLimit());
    size_t answer_size = answer.size();
    // Another user's process keeps its arguments from us; one may have
    // ended since the table was read.
    if (::sysctl(args_mib, 3, answer.data(), &answer_size, nullptr, 0) != 0) continue;
    if (auto line = ArgumentsOfProcArgs(std::string_view(answer.data(), answer_size))) {
      lines.push_back(*std::move(line));
    }
  }
  return lines;
}

#else

error::Result<std::vector<std::string>> CommandLinesMentioning(const std::string& word) {
  return CommandLinesUnder("/proc", word);
}

#endif

}  // namespace process
