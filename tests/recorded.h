// What the HTTPS fakes record of each request, and what they answer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fake {

struct Recorded {
  std::string method;
  std::string path;     // with the leading "/"
  std::string version;  // "HTTP/1.1"
  int remote_port = 0;  // tells connections apart
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of header `name` (any letter case), or "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
};

}  // namespace fake
