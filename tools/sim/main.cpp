// varo-sim: stands in for the League of Legends client and the static-data
// service so that varo can be tried without the game. Commands come from
// the files named on the command line, then from standard input; "help"
// lists them.
#include <fstream>
#include <iostream>
#include <string>

#include "simulator.h"

int main(int argc, char** argv) {
  sim::Simulator simulator(VARO_SIM_DATA_DRAGON_PORT, VARO_SIM_CA_FILE, std::cout);
  std::cout << "type help for the commands" << std::endl;
  for (int i = 1; i < argc; ++i) {
    std::ifstream script(argv[i]);
    if (!script) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 2;
    }
    for (std::string line; std::getline(script, line);) {
      std::cout << "> " << line << std::endl;
      if (!simulator.Run(line)) return 0;
    }
  }
  for (std::string line; std::cout << "sim> " << std::flush, std::getline(std::cin, line);) {
    if (!simulator.Run(line)) break;
  }
  return 0;
}
