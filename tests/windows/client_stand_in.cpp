// Stands in for the client's user-interface process on Windows: a program
// named LeagueClientUx.exe whose command line carries whatever it was given.
// It lives as long as its standard input stays open; the test or simulator
// that started it holds the other end, so it cannot outlive them.
#include <windows.h>

int main() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  return 0;
}
