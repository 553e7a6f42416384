// The Windows side of the process listing, apart for its tests.
#pragma once

#include <windows.h>

#include <string>
#include <variant>
#include <vector>

#include "error/error.h"
#include "process/process.h"

namespace process {

// One process of the name looked for: its command line, or the Windows
// error that kept us from reading it, and its program file when known.
struct FoundProcess {
  DWORD pid = 0;
  std::variant<std::wstring, DWORD> commandLine;
  std::wstring image;
};

// The command lines that could be read, as UTF-8. A process that ended
// meanwhile is left out. When none could be read, the first that could not
// says why; denied access, or a command line that reads as empty, is put
// down to a client running as administrator.
CommandLines CollectCommandLines(const std::string& exeName,
                                 const std::vector<FoundProcess>& found);

}  // namespace process
