// The Windows side of the process listing, apart for its tests.
#pragma once

#include <windows.h>

#include <string>
#include <variant>
#include <vector>

#include "error/error.h"

namespace process {

// One process of the name looked for: its command line, or the Windows
// error that kept us from reading it.
struct FoundProcess {
  DWORD pid = 0;
  std::variant<std::wstring, DWORD> commandLine;
};

// The command lines that could be read, as UTF-8. A process that ended
// meanwhile is left out. One that could not be read fails the whole only
// when no other one answered; denied access is put down to a client running
// as administrator.
[[nodiscard]] error::Result<std::vector<std::string>> CollectCommandLines(
    const std::string& exeName, const std::vector<FoundProcess>& found);

}  // namespace process
