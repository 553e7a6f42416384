// Running a program on Windows: CreateProcessW with the null device as
// input, output through a pipe, error output discarded, no console window.
#include <windows.h>

#include <string>
#include <vector>

#include "process/process.h"
#include "text/windows_text.h"

namespace process {
namespace {

// One argument quoted for CommandLineToArgvW's rules.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(c);
      backslashes = 0;
      continue;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  out.append(backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

error::Result<std::string> Output(const std::string& program,
                                  const std::vector<std::string>& args) {
  std::wstring command_line = Quote(text::Widen(program));
  for (const auto& a : args) command_line += L" " + Quote(text::Widen(a));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end, write_end, null_in, null_out;
  if (!CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) {
    return error::Errorf("pipe: %s", text::LastErrorText());
  }
  SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
  null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, OPEN_EXISTING, 0, nullptr);
  null_out.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in.h;
  startup.hStdOutput = write_end.h;
  startup.hStdError = null_out.h;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return error::Errorf("exec: \"%s\": executable file not found in %%PATH%%", program);
    }
    return error::Errorf("exec: \"%s\": %s", program, text::ErrorText(err));
  }
  Handle process{info.hProcess};
  Handle thread{info.hThread};
  CloseHandle(write_end.h);
  write_end.h = nullptr;

  std::string output;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(read_end.h, buf, sizeof buf, &n, nullptr) && n > 0) output.append(buf, n);
  WaitForSingleObject(process.h, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.h, &status);
  if (status != 0) return error::Errorf("exit status %d", static_cast<int>(status));
  return output;
}

}  // namespace process
