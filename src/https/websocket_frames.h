// WebSocket frames (RFC 6455), the part of the protocol that does no I/O:
// encoding a frame, reading frames from bytes as they arrive and joining
// fragments into messages, and the handshake's accept key. Shared by the
// client over libcurl and the test fakes' server side.
//
// A Reader serves one direction of one connection, from one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace https::websocket {

enum class Opcode : std::uint8_t {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10,
};

using Mask = std::array<std::uint8_t, 4>;

// One whole frame (FIN set) carrying `payload`, masked with `mask` when
// given: a client masks every frame it sends, a server none.
std::string EncodeFrame(Opcode opcode, std::string_view payload,
                        std::optional<Mask> mask = std::nullopt);

// The payload of a close frame: the status code, then the reason.
std::string ClosePayload(std::uint16_t code, std::string_view reason = {});

// How a close payload reads in a message: "1001 going away", "1000", or
// "no status" for an empty one.
std::string DescribeClose(std::string_view payload);

// The "Sec-WebSocket-Accept" a server answers to a "Sec-WebSocket-Key".
std::string AcceptKey(std::string_view key);

// Which side sent the bytes a Reader reads: a server's frames are never
// masked, a client's always.
enum class Sender { kServer, kClient };

struct Message {
  Opcode opcode;  // kText or kBinary for data, else the control frame's
  std::string payload;
};

// A message may not grow beyond this: the client's events are large (a
// session is tens of kilobytes) but never this large.
inline constexpr std::size_t kMaxMessageBytes = 16 << 20;

class Reader {
 public:
  explicit Reader(Sender sender, std::size_t max_message = kMaxMessageBytes)
      : sender_(sender), max_message_(max_message) {}

  void Append(std::string_view bytes);

  // The next whole message: a data message once its last fragment is in, a
  // control frame as soon as it is (also between two fragments). Nothing
  // while more bytes are needed. An error when the bytes break the protocol;
  // the connection is then to be closed, as nothing after it can be read.
  [[nodiscard]] error::Result<std::optional<Message>> Next();

  // Whether bytes wait that make no whole message yet.
  bool Pending() const { return at_ < buffer_.size() || fragmented_.has_value(); }

 private:
  const Sender sender_;
  const std::size_t max_message_;
  std::string buffer_;  // bytes not yet read start at at_
  std::size_t at_ = 0;
  std::optional<Opcode> fragmented_;  // the opcode of a message in fragments
  std::string partial_;               // its payload so far
};

}  // namespace https::websocket
