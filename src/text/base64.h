// Base64 with the standard alphabet, padded with "=" (RFC 4648).
#pragma once

#include <string>
#include <string_view>

namespace text {

std::string Base64Encode(std::string_view bytes);

}  // namespace text
