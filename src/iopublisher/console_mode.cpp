#include "iopublisher/console_mode.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>

#include "process/process.h"
#endif

namespace iopublisher {

#if defined(_WIN32)
namespace {

// The console and the mode to put back; set once, before any handler runs.
HANDLE console = nullptr;
DWORD original_mode = 0;
std::atomic<bool> changed{false};

BOOL WINAPI RestoreOnTheWayOut(DWORD /*event*/) {
  RestoreConsoleMode();
  return FALSE;  // the default handling goes on: varo ends
}

}  // namespace

void KeepClicksFromHoldingTheConsole(void* input) {
  HANDLE handle = input != nullptr ? static_cast<HANDLE>(input) : GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (changed || handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(handle, &mode) || (mode & ENABLE_QUICK_EDIT_MODE) == 0) {
    return;
  }
  // QuickEdit changes only together with the extended flags.
  if (!SetConsoleMode(handle, (mode & ~ENABLE_QUICK_EDIT_MODE) | ENABLE_EXTENDED_FLAGS)) return;
  console = handle;
  original_mode = mode;
  changed = true;
  process::AtEnd(RestoreConsoleMode);
  SetConsoleCtrlHandler(RestoreOnTheWayOut, TRUE);
}

void RestoreConsoleMode() {
  if (changed.exchange(false)) SetConsoleMode(console, original_mode | ENABLE_EXTENDED_FLAGS);
}

#else

void KeepClicksFromHoldingTheConsole(void*) {}
void RestoreConsoleMode() {}

#endif

}  // namespace iopublisher
