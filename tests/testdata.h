// Real payloads of the client API and the static-data service, for tests and
// benchmarks.
#pragma once

#include <string>

namespace testdata {

// The whole content of testdata/`name`; aborts the test program when the file
// cannot be read, since every test that asks depends on it.
std::string Read(const std::string& name);

}  // namespace testdata
