#include "plog/plog.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "process/process.h"

namespace plog {
namespace {

std::mutex mu;
std::FILE* output = nullptr;  // guarded by mu; nullptr means stderr
std::string last_message;     // guarded by mu: of the last line written

bool IsTerminal(std::FILE* out) {
#if defined(_WIN32)
  return _isatty(_fileno(out)) != 0;
#else
  return isatty(fileno(out)) != 0;
#endif
}

std::tm LocalNow() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace

namespace internal {

std::string FormatLine(const std::tm& local, std::string_view message) {
  std::string line = fmt::sprintf(
      "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void Write(std::string_view message, Role role) {
  const std::string line = FormatLine(LocalNow(), message);
  std::string_view text = message;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::lock_guard lock(mu);
  std::FILE* out = output != nullptr ? output : stderr;
  // On a terminal a polling notice that says again what the last line said
  // would bury the prompt and what is being typed; a file or a pipe keeps
  // the whole record.
  if (role == Role::kPeriodic && text == last_message && IsTerminal(out)) return;
  last_message.assign(text);
  // Standard error is unbuffered, so this is one write of the whole line.
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void Exit(int status) {
  {
    std::lock_guard lock(mu);
    std::fflush(stdout);
    std::fflush(output != nullptr ? output : stderr);
  }
  process::EndNow(status);
}

}  // namespace internal

void SetOutputForTesting(std::FILE* out) {
  std::lock_guard lock(mu);
  output = out;
}

}  // namespace plog
