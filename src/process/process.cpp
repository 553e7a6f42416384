#include "process/process.h"

namespace process {

// Both implementations of Output word a failure to start as "exec: ...".
bool NotStarted(const error::Error& e) { return e.message.starts_with("exec: "); }

}  // namespace process
