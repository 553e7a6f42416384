#include "testdata.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testdata {

std::string Read(const std::string& name) {
  const std::string path = std::string(VARO_TESTDATA_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read test data %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace testdata
