#include "iopublisher/console_mode.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace iopublisher {
namespace {

// The modes that must come through untouched.
constexpr DWORD kOthers = ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);

TEST(ConsoleModeTest, QuickEditIsOffWhileVaroRunsAndBackAfter) {
  AllocConsole();  // fails harmlessly where the process has one already
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    GTEST_SKIP() << "no console to read the mode of";
  }
  // As a double-clicked program's console starts: QuickEdit on, with line
  // input, echo and insert mode.
  const DWORD before = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                       ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS;
  ASSERT_TRUE(SetConsoleMode(input, before));
  ASSERT_TRUE(GetConsoleMode(input, &mode));
  if ((mode & ENABLE_QUICK_EDIT_MODE) == 0) GTEST_SKIP() << "this console keeps no QuickEdit";

  KeepClicksFromHoldingTheConsole(input);
  ASSERT_TRUE(GetConsoleMode(input, &mode));
  EXPECT_EQ(mode & ENABLE_QUICK_EDIT_MODE, 0u);
  EXPECT_EQ(mode & kOthers, before & kOthers);

  RestoreConsoleMode();
  ASSERT_TRUE(GetConsoleMode(input, &mode));
  EXPECT_NE(mode & ENABLE_QUICK_EDIT_MODE, 0u);
  EXPECT_EQ(mode & kOthers, before & kOthers);
  RestoreConsoleMode();  // again: nothing
  CloseHandle(input);
}

}  // namespace
}  // namespace iopublisher
