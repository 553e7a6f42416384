// Text conversions at the Windows API's edge: UTF-8 inside varo, UTF-16 for
// the system. Windows builds only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace text {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's message for error code `code`.
std::string ErrorText(DWORD code);
std::string LastErrorText();

}  // namespace text
