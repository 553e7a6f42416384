// The POSIX side of the process listing, apart for its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace process {

// The arguments a macOS KERN_PROCARGS2 answer holds, joined by single
// spaces. The answer is the argument count (a native int), the program's
// path, NUL padding, then the arguments, each ending with a NUL, then the
// environment, which is never taken. An answer cut short gives the
// arguments it holds, the last one without its NUL; nothing when it holds
// no count or the program's path has no end.
std::optional<std::string> ArgumentsOfProcArgs(std::string_view answer);

// The command lines under `root`, a folder laid out as Linux's /proc, that
// mention `word` (see CommandLinesMentioning): the file "cmdline" of every
// folder named by a number, its NULs taken for blanks.
[[nodiscard]] error::Result<std::vector<std::string>> CommandLinesUnder(
    const std::string& root, std::string_view word);

}  // namespace process
