// Self-signed certificates made for the tests at run time, so that no key is
// stored and none expires.
#pragma once

#include <string>

namespace testcert {

struct Files {
  std::string cert;  // PEM certificate
  std::string key;   // PEM private key
};

// A certificate for 127.0.0.1 that the fake servers present; also usable as
// a CA file that trusts exactly them. Made once per process.
const Files& Localhost();

// Another certificate for 127.0.0.1, unrelated to Localhost(): as a CA file
// it trusts nothing the fakes present.
const Files& Stranger();

}  // namespace testcert
