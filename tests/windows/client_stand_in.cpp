// Stands in for the client's user-interface process on Windows: a program
// named LeagueClientUx.exe whose command line carries whatever the test gave
// it. It only waits, and ends by itself after a minute should the test that
// started it die without stopping it.
#include <windows.h>

int main() {
  Sleep(60 * 1000);
  return 0;
}
