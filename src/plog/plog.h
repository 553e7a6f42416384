// Timestamped log lines on standard error.
//
// Every function writes exactly one line: local date "YYYY/MM/DD", a blank,
// local time "HH:MM:SS", a blank, the printf-style formatted message, and a
// line feed unless the message already ends with one. The five functions
// differ only in the role their name records, and on a terminal a polling
// notice that repeats the last line is left out; nothing else filters.
// Safe from any thread, and never waits on the output: a line is made (its
// time stamp taken) when the function is called and queued; a thread of the
// log's own writes the lines out in order, each whole. An output that does
// not take lines (a console with a selection standing, a pipe nobody reads)
// holds up nobody: once a large queue is full, lines are dropped and
// counted, and the count is logged when the output takes lines again.
#pragma once

#include <fmt/printf.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace plog {

namespace internal {

enum class Role { kOther, kPeriodic };

// Writes `message` as one log line to the current output, unless it is a
// polling notice that repeats the last line word for word and the output is
// a terminal.
void Write(std::string_view message, Role role = Role::kOther);

// Writes `message` as the process's last line: at once, in the caller,
// when nothing else was ever logged (a start-up that fails leaves no thread
// behind); queued like any other line otherwise.
void WriteLast(std::string_view message);

// Writes out what is queued (within a second), flushes standard output,
// then ends the process with `status` without running destructors under
// another thread's feet.
[[noreturn]] void Exit(int status);

// Exit, on a fatal error whose message is `message`: what was given to
// OnFatal runs first, once the log is written out.
[[noreturn]] void ExitOnError(int status, std::string_view message);

// Lines the queue holds at most; more are dropped and counted.
inline constexpr size_t kQueueLines = 16384;

// The log line for `message` at local time `local`.
std::string FormatLine(const std::tm& local, std::string_view message);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  return fmt::sprintf(format, args...);
}

}  // namespace internal

// Waits until every line queued before the call has been written, for at
// most `limit`; whether they all were.
bool Flush(std::chrono::milliseconds limit);

// Whether the log shows on the terminal that standard output shows on: what
// the console says there need not be logged as well.
bool SharesTheConsole();

// Sends log lines to `out` instead of standard error, once the lines queued
// so far are written to the output before; nullptr restores it. `out` is
// never closed.
void LogTo(std::FILE* out);
inline void SetOutputForTesting(std::FILE* out) { LogTo(out); }

// Has a fatal error run `fn` with its message once the log is written out,
// before the process ends (to keep a console window open, say).
void OnFatal(void (*fn)(std::string_view message));

// Runs `read` once the lines queued so far are written, while no line is.
void ReadOutputForTesting(const std::function<void()>& read);

// A milestone of the program's work.
template <class... Args>
void Infof(std::string_view format, const Args&... args) {
  internal::Write(internal::Format(format, args...));
}

// Detail that helps when looking into a problem.
template <class... Args>
void Debugf(std::string_view format, const Args&... args) {
  internal::Write(internal::Format(format, args...));
}

// A notice repeated by a polling loop. On a terminal, one that repeats the
// last line word for word is not written again.
template <class... Args>
void Periodicf(std::string_view format, const Args&... args) {
  internal::Write(internal::Format(format, args...), internal::Role::kPeriodic);
}

// An error; `backup` names the condition and is not written.
template <class... Args>
void ErrorfWithBackup(std::string_view /*backup*/, std::string_view format,
                      const Args&... args) {
  internal::Write(internal::Format(format, args...));
}

// A fatal error; `code` is not written. Ends the process with status 1.
template <class... Args>
[[noreturn]] void FatalfWithCode(std::string_view /*code*/,
                                 std::string_view format,
                                 const Args&... args) {
  const std::string message = internal::Format(format, args...);
  internal::WriteLast(message);
  internal::ExitOnError(1, message);
}

}  // namespace plog
