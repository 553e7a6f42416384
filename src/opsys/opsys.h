// The platform identity, fixed when the program is built.
//
// A small value type, copied when passed. Windows builds are (windows,
// "windows"); macOS builds are (mac, "darwin"); every other POSIX build, the
// one developed and tested on Linux, behaves as macOS and is named "linux".
#pragma once

#include <cstdint>
#include <string>

namespace opsys {

enum opSysEnum : std::int64_t {
  none = 0,
  windows = 1,
  mac = 2,
};

struct OpSys {
  opSysEnum opSys = none;
  std::string name;

  bool IsWindows() const { return opSys == windows; }
  bool IsMac() const { return opSys == mac; }
  const std::string& String() const { return name; }

  friend bool operator==(const OpSys&, const OpSys&) = default;
};

// The identity of this build.
OpSys Current();

}  // namespace opsys
