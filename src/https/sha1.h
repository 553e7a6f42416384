// SHA-1 (FIPS 180-4), for the one place a protocol still asks for it: the
// WebSocket opening handshake, where it proves the peer understood the
// request, not that anything is secret.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace https {

std::array<std::uint8_t, 20> Sha1(std::string_view bytes);

}  // namespace https
