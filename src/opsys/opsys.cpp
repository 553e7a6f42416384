#include "opsys/opsys.h"

namespace opsys {

OpSys Current() {
#if defined(_WIN32)
  return OpSys{windows, "windows"};
#elif defined(__APPLE__)
  return OpSys{mac, "darwin"};
#else
  return OpSys{mac, "linux"};
#endif
}

}  // namespace opsys
