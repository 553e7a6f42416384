/*
 * Turns messages into WebSocket frames and bytes back into messages, all in memory. Bytes enter a
 * Reader through Append; Next then parses from at_ and returns a message, stores a fragment and
 * reads on, or yields nothing until more bytes come. One Append can bring several frames, so
 * callers repeat Next until it yields nothing. A frame is consumed only once it is all there, so a
 * short read changes no state and the next call parses the same header again.
 */
#include "https/websocket_frames.h"

#include "https/sha1.h"
#include "text/base64.h"

namespace https::websocket {
namespace {

bool IsControl(Opcode opcode) { return static_cast<std::uint8_t>(opcode) >= 8; }

// Refuses 3 to 7 and 11 to 15, so the cast to Opcode in Next yields only named values.
bool Known(std::uint8_t opcode) {
  return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

}  // namespace

std::string EncodeFrame(Opcode opcode, std::string_view payload, std::optional<Mask> mask) {
  std::string frame;
  // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  const char masked = mask ? '\x80' : '\0';
  // 64 bits wide whatever size_t is, as the long form below shifts by up to 56.
  const std::uint64_t size = payload.size();
  // The shortest form that fits is used, high byte first: 5 is sent as 05, 300 as 126, 01, 2C.
  if (size < 126) {
    frame.push_back(static_cast<char>(masked | static_cast<char>(size)));
  } else if (size <= 0xFFFF) {
    frame.push_back(static_cast<char>(masked | 126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size));
  } else {
    frame.push_back(static_cast<char>(masked | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  }
  if (!mask) return frame.append(payload);
  for (const std::uint8_t byte : *mask) frame.push_back(static_cast<char>(byte));
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<char>(payload[i] ^ (*mask)[i % 4]));
  }
  return frame;
}

std::string ClosePayload(std::uint16_t code, std::string_view reason) {
  // High byte first: 1001 is 0x03E9 and becomes 03 E9.
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return payload.append(reason);
}

std::string DescribeClose(std::string_view payload) {
  if (payload.size() < 2) return "no status";
  // Without the unsigned casts a byte such as E9 could be negative as a char, and its sign bits
  // would spoil the code.
  const unsigned code = static_cast<unsigned char>(payload[0]) << 8 |
                        static_cast<unsigned char>(payload[1]);
  std::string text = std::to_string(code);
  if (payload.size() > 2) text.append(" ").append(payload.substr(2));
  return text;
}

std::string AcceptKey(std::string_view key) {
  // The protocol fixes this suffix. The 20 raw digest bytes are encoded, not their hex form, which
  // gives 28 characters.
  const auto digest = Sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return text::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void Reader::Append(std::string_view bytes) {
  // What was read goes before more comes, so the buffer holds at most one
  // frame's worth beyond what arrived at once.
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  buffer_.append(bytes);
}

error::Result<std::optional<Message>> Reader::Next() {
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(at_);
    if (rest.size() < 2) return std::nullopt;
    const auto b0 = static_cast<std::uint8_t>(rest[0]);
    const auto b1 = static_cast<std::uint8_t>(rest[1]);
    const bool fin = (b0 & 0x80) != 0;
    const std::uint8_t code = b0 & 0x0F;
    if ((b0 & 0x70) != 0) return error::Errorf("a frame uses reserved bits (0x%02x)", b0);
    if (!Known(code)) return error::Errorf("a frame has the unknown opcode %d", code);
    const auto opcode = static_cast<Opcode>(code);
    const bool masked = (b1 & 0x80) != 0;
    // A client's frames must be masked and a server's must not; either mismatch is an error.
    if (masked != (sender_ == Sender::kClient)) {
      return error::Errorf(masked ? "the server masked a frame" : "the client sent a frame unmasked");
    }
    std::size_t header = 2;
    std::uint64_t size = b1 & 0x7F;
    if (size == 126 || size == 127) {
      const std::size_t bytes = size == 126 ? 2 : 8;
      if (rest.size() < header + bytes) return std::nullopt;
      size = 0;
      for (std::size_t i = 0; i < bytes; ++i) {
        size = size << 8 | static_cast<std::uint8_t>(rest[header + i]);
      }
      header += bytes;
      if (size >> 63 != 0) return error::Errorf("a frame's length has its top bit set");
    }
    if (IsControl(opcode) && (!fin || size > 125)) {
      return error::Errorf("a control frame is fragmented or longer than 125 bytes");
    }
    // A control frame is never joined to the fragments around it, so their size doesn't count
    // against it.
    const std::uint64_t before = IsControl(opcode) ? 0 : partial_.size();
    // Checked from the header alone, before the payload is buffered. Testing size first keeps the
    // sum from wrapping around.
    if (size > max_message_ || before + size > max_message_) {
      return error::Errorf("a message is longer than %d bytes", static_cast<int>(max_message_));
    }
    Mask mask{};
    if (masked) {
      if (rest.size() < header + 4) return std::nullopt;
      for (std::size_t i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(rest[header + i]);
      header += 4;
    }
    // The checks above ensure rest holds the header, so the subtraction can't go below zero, while
    // header + size might overflow.
    if (rest.size() - header < size) return std::nullopt;
    std::string payload(rest.substr(header, static_cast<std::size_t>(size)));
    if (masked) {
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= static_cast<char>(mask[i % 4]);
    }
    at_ += header + static_cast<std::size_t>(size);

    // Returns without touching fragmented_ or partial_, so a message in fragments goes on after a
    // ping.
    if (IsControl(opcode)) return Message{opcode, std::move(payload)};
    if (opcode == Opcode::kContinuation) {
      if (!fragmented_) return error::Errorf("a continuation frame continues nothing");
      partial_ += payload;
      // The next fragment may be in the buffer already, so parsing goes on instead of asking for
      // bytes.
      if (!fin) continue;
      Message whole{*fragmented_, std::move(partial_)};
      // A moved-from string has no promised content; the next message must start from an empty
      // one.
      partial_.clear();
      fragmented_.reset();
      return whole;
    }
    if (fragmented_) return error::Errorf("a new message began inside a fragmented one");
    if (fin) return Message{opcode, std::move(payload)};
    fragmented_ = opcode;
    partial_ = std::move(payload);
  }
}

}  // namespace https::websocket
