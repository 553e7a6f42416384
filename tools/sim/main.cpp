// varo-sim: stands in for the League of Legends client and the static-data
// service so that varo can be tried without the game. Commands come from
// the files named on the command line, then from standard input; "help"
// lists them.
//
// Two environment variables serve other builds of varo: VARO_SIM_CA_FILE
// names where the certificate to trust is written, and VARO_SIM_CLIENT the
// command (words separated by spaces) that stands in for the client's
// process, such as "wine build-win/LeagueClientUx.exe" for varo.exe.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator.h"

int main(int argc, char** argv) {
  const char* ca_file = std::getenv("VARO_SIM_CA_FILE");
  std::vector<std::string> client_program;
  if (const char* command = std::getenv("VARO_SIM_CLIENT")) {
    std::istringstream words(command);
    for (std::string word; words >> word;) client_program.push_back(word);
  }
  sim::Simulator simulator(VARO_SIM_DATA_DRAGON_PORT,
                           ca_file != nullptr && *ca_file != '\0' ? ca_file : VARO_SIM_CA_FILE,
                           std::cout, std::move(client_program));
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
