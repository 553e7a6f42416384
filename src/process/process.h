// Running another program and capturing what it prints, one implementation
// per platform. Safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "error/error.h"

namespace process {

// Runs `program`, found through the executable search path, with `args`;
// its standard input is the null device and its standard error goes nowhere
// near the console. Waits for it to end and returns everything it wrote to
// standard output. Fails when it cannot be started, or when it ends with a
// non-zero status ("exit status N") or by a signal.
[[nodiscard]] error::Result<std::string> Output(
    const std::string& program, const std::vector<std::string>& args);

}  // namespace process
