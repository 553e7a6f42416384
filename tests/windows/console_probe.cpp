// Reads one line of input the way varo does and prints its bytes in hex,
// with whether the input is a console: for tools/windows/console-input.sh.
#include <windows.h>

#include <cstdio>

#include "iopublisher/line_reader.h"

int main() {
  DWORD mode = 0;
  std::printf("console: %s\n", GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? "yes" : "no");
  iopublisher::LineReader reader(0);
  const auto line = reader.ReadLine();
  std::printf("bytes:");
  for (unsigned char c : line.text) std::printf(" %02x", c);
  std::printf("\n");
  return line.error ? 1 : 0;
}
