// Stands in for the client's user-interface process on Windows: a program
// named LeagueClientUx.exe whose command line carries whatever it was given.
// It lives as long as its standard input stays open; the test or simulator
// that started it holds the other end, so it cannot outlive them.
//
// Given --hide-command-line, it empties the command line that other
// processes read, as they find that of a client run as administrator.
#include <windows.h>
#include <winternl.h>

#include <cwchar>

int main() {
  PROCESS_BASIC_INFORMATION self{};
  if (std::wcsstr(GetCommandLineW(), L"--hide-command-line") != nullptr &&
      NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &self,
                                sizeof self, nullptr) >= 0) {
    self.PebBaseAddress->ProcessParameters->CommandLine.Length = 0;
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  return 0;
}
