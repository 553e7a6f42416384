/*
 * Hashes a byte string, held whole in memory, to its 20-byte SHA-1 digest. Sha1 passes full
 * 64-byte blocks to Compress straight from the input, then one or two padded blocks built on the
 * stack. The five words of h carry the state between calls, so blocks must go in order.
 */
#include "https/sha1.h"

#include <cstring>

namespace https {
namespace {

// n must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined.
constexpr std::uint32_t Rotl(std::uint32_t v, int n) { return v << n | v >> (32 - n); }

void Compress(std::array<std::uint32_t, 5>& h, const unsigned char* block) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    // Widened before shifting: a promoted signed int could overflow at << 24.
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view bytes) {
  std::array<std::uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                    0xC3D2E1F0};
  size_t at = 0;
  for (; at + 64 <= bytes.size(); at += 64) {
    Compress(h, reinterpret_cast<const unsigned char*>(bytes.data() + at));
  }
  // The tail, a 1 bit, zeros, and the length in bits: one or two blocks.
  unsigned char tail[128] = {};
  const size_t rest = bytes.size() - at;
  // An empty view may hold a null pointer, which memcpy must not get.
  if (rest > 0) std::memcpy(tail, bytes.data() + at, rest);
  tail[rest] = 0x80;
  // The 9 is the 0x80 byte plus eight length bytes: a rest of 55 fits one block, 56 needs two.
  const size_t blocks = rest + 9 <= 64 ? 1 : 2;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) {
    // Big-endian: the lowest byte lands last, at 63 or 127.
    tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  for (size_t b = 0; b < blocks; ++b) Compress(h, tail + 64 * b);
  std::array<std::uint8_t, 20> digest;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
  }
  return digest;
}

}  // namespace https
