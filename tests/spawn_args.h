// The argument and environment arrays that posix_spawn takes.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Pointers into `strings`, which must outlive the result, ended by a null
// pointer.
inline std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace testing_support
