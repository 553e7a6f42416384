// What the WinHTTP implementations of https.h and websocket.h share.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <string_view>

namespace https {

// The reason for a WinHTTP error code, from WinHTTP's own messages, with the
// code: "The operation timed out (12002)".
std::string WinHttpReason(DWORD code);

// The port as written in `url` ("" when there is none), which must have a
// scheme. WinHttpCrackUrl reads a port such as "12 34" as 12, so callers
// check this one themselves.
std::string UrlPortText(std::string_view url);

// A header of a request's answer (WINHTTP_QUERY_...), "" when there is none.
std::wstring QueryHeader(HINTERNET request, DWORD which);

// A WinHTTP handle, closed when it goes (or by Close, earlier).
struct Internet {
  HINTERNET h = nullptr;
  Internet() = default;
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() { Close(); }
  void Close() {
    if (h != nullptr) WinHttpCloseHandle(h);
    h = nullptr;
  }
};

}  // namespace https
