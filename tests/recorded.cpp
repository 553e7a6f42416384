/*
 * Looks headers up by scanning them in their stored order, so the first of several with the same
 * name wins.
 */
#include "recorded.h"

#include <algorithm>
#include <cctype>

namespace fake {
namespace {

// Header names compare without regard to ASCII letter case.
bool SameName(const std::string& a, const std::string& b) {
  // Taken as unsigned char because std::tolower is undefined for negative values.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

std::string Recorded::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return "";
}

// Tells an absent header from an empty one, for which Header() returns "" alike.
bool Recorded::HasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return true;
  }
  return false;
}

}  // namespace fake
