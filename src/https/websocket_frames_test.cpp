/*
 * Checks the frame code against known bytes and by round trips: EncodeFrame, Fragment and
 * ClosePayload build the input, and a Reader must give the messages back. ReadAll feeds the bytes
 * in pieces of a chosen size, so that frames split at many places. Malformed input goes to a
 * Reader directly, and the error text shows which check refused it. SHA-1 is tested here too, as
 * AcceptKey rests on it.
 */
#include "https/websocket_frames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "https/sha1.h"

namespace https::websocket {
namespace {

using testing::HasSubstr;

// Two digits for each byte keep leading zeros, which a digest starting with 00 needs to match.
std::string Hex(const std::array<std::uint8_t, 20>& digest) {
  std::string out;
  for (const std::uint8_t byte : digest) out += fmt::sprintf("%02x", byte);
  return out;
}

// 64 bytes fill a block, so the padding takes one of its own; a million bytes are 15625 full
// blocks. A failure prints the input's length, not the input.
TEST(Sha1Test, KnownDigests) {
  // Lengths around the padding's edges: 55 bytes fit one block, 56 need two.
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Sha1(c.in)), c.want) << c.in.size();
}

TEST(WebSocketFramesTest, AcceptKeyOfTheProtocolsExample) {
  // The answer holds a plus sign and ends in padding, so a URL-safe or unpadded Base64 would fail
  // here.
  EXPECT_EQ(AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFramesTest, EncodesTheProtocolsExamples) {
  EXPECT_EQ(EncodeFrame(Opcode::kText, "Hello"), std::string("\x81\x05Hello", 7));
  // The mask starts over at the fifth byte: H (48) and o (6f) are both combined with 37, giving 7f
  // and 58.
  EXPECT_EQ(EncodeFrame(Opcode::kText, "Hello", Mask{0x37, 0xfa, 0x21, 0x3d}),
            std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11));
  EXPECT_EQ(EncodeFrame(Opcode::kPing, "Hello"), std::string("\x89\x05Hello", 7));
  // 256 bytes take the 16-bit length, 65536 the 64-bit one.
  EXPECT_EQ(EncodeFrame(Opcode::kBinary, std::string(256, 'x')).substr(0, 4),
            std::string("\x82\x7e\x01\x00", 4));
  // 65536 is the first size past 0xFFFF. The explicit count of 10 is needed because a string built
  // from the bare literal would end at its first zero byte.
  EXPECT_EQ(EncodeFrame(Opcode::kBinary, std::string(65536, 'x')).substr(0, 10),
            std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10));
}

// Every message of `bytes`, fed to a reader in pieces of `piece` bytes.
std::vector<Message> ReadAll(Sender sender, const std::string& bytes, size_t piece) {
  Reader reader(sender);
  std::vector<Message> messages;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.Append(std::string_view(bytes).substr(at, piece));
    // One piece can complete several messages, so the reader is drained before the next piece goes
    // in.
    for (;;) {
      auto next = reader.Next();
      // An ASSERT can't be used in a function that returns a value; the break below ends the inner
      // loop on an error instead.
      EXPECT_TRUE(next) << next.error().message;
      if (!next || !*next) break;
      messages.push_back(std::move(**next));
    }
  }
  // Catches bytes left over and a fragmented message that never got its last frame.
  EXPECT_FALSE(reader.Pending());
  return messages;
}

// EncodeFrame sets FIN on every frame, so a fragment that isn't the last has the bit cleared
// afterwards: 81 becomes 01. Opcode 0 continues a message begun earlier.
std::string Fragment(bool fin, std::uint8_t opcode, const std::string& payload) {
  std::string frame = EncodeFrame(static_cast<Opcode>(opcode), payload);
  if (!fin) frame[0] = static_cast<char>(frame[0] & 0x7f);
  return frame;
}

TEST(WebSocketFramesTest, ReadsMessagesWhateverPiecesTheBytesComeIn) {
  // More than 65535 bytes, so its 64-bit length is also split between pieces.
  const std::string big(70000, 'e');
  // A text message in three fragments with a ping between them, a large
  // one, a pong and a close.
  const std::string bytes = Fragment(false, 1, "[8,\"On") + EncodeFrame(Opcode::kPing, "p") +
                            Fragment(false, 0, "Json") + Fragment(true, 0, "\"]") +
                            EncodeFrame(Opcode::kText, big) + EncodeFrame(Opcode::kPong, "") +
                            EncodeFrame(Opcode::kClose, ClosePayload(1001, "going away"));
  // Pieces of one byte stop the reader inside every header; the whole input at once makes it find
  // every message after a single Append.
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{125}, bytes.size()}) {
    const auto messages = ReadAll(Sender::kServer, bytes, piece);
    // Seven frames make five messages, as three are fragments of one. The ping comes first because
    // the text around it is completed later. An ASSERT guards the indexing below.
    ASSERT_EQ(messages.size(), 5u) << piece;
    EXPECT_EQ(messages[0].opcode, Opcode::kPing);
    EXPECT_EQ(messages[1].opcode, Opcode::kText);
    EXPECT_EQ(messages[1].payload, "[8,\"OnJson\"]");
    EXPECT_EQ(messages[2].payload, big);
    EXPECT_EQ(messages[3].opcode, Opcode::kPong);
    EXPECT_EQ(messages[4].opcode, Opcode::kClose);
    EXPECT_EQ(DescribeClose(messages[4].payload), "1001 going away");
  }
}

TEST(WebSocketFramesTest, AServerReadsWhatAClientMasked) {
  // 250 has its top bit set, which tests the unmasking where char is signed. The second message
  // takes the 16-bit length, so its mask starts two bytes later than the first one's.
  const Mask mask{1, 2, 3, 250};
  const std::string bytes = EncodeFrame(Opcode::kText, "[5,\"OnJsonApiEvent\"]", mask) +
                            EncodeFrame(Opcode::kText, std::string(300, 'z'), mask);
  const auto messages = ReadAll(Sender::kClient, bytes, 7);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].payload, "[5,\"OnJsonApiEvent\"]");
  EXPECT_EQ(messages[1].payload, std::string(300, 'z'));
}

// The last two cases in the table are bare headers: a bad length must be refused before any
// payload arrives. The final one announces 0x01000001 bytes, one more than the default limit of 16
// MiB.
TEST(WebSocketFramesTest, RefusesWhatBreaksTheProtocol) {
  const struct {
    std::string bytes;
    Sender sender;
    std::string why;
  } cases[] = {
      {std::string("\xc1\x00", 2), Sender::kServer, "reserved bits"},
      {std::string("\x83\x00", 2), Sender::kServer, "unknown opcode 3"},
      {std::string("\x8b\x00", 2), Sender::kServer, "unknown opcode 11"},
      {EncodeFrame(Opcode::kText, "x", Mask{1, 2, 3, 4}), Sender::kServer, "server masked"},
      {EncodeFrame(Opcode::kText, "x"), Sender::kClient, "unmasked"},
      {Fragment(false, 9, "p"), Sender::kServer, "control frame"},
      {EncodeFrame(Opcode::kPing, std::string(126, 'p')), Sender::kServer, "control frame"},
      {Fragment(true, 0, "x"), Sender::kServer, "continues nothing"},
      {Fragment(false, 1, "a") + Fragment(true, 1, "b"), Sender::kServer, "inside a fragmented"},
      {std::string("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10), Sender::kServer, "top bit"},
      {std::string("\x81\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10), Sender::kServer, "longer than"},
  };
  for (const auto& c : cases) {
    Reader reader(c.sender);
    reader.Append(c.bytes);
    // One call is enough even for the case of two frames: Next stores the first fragment and goes
    // on to the frame at fault.
    auto next = reader.Next();
    ASSERT_FALSE(next) << c.why;
    EXPECT_THAT(next.error().message, HasSubstr(c.why));
  }
  // Fragments that together pass the limit fail on the one that does.
  Reader reader(Sender::kServer, 10);
  // Each fragment fits the limit of 10 alone, but 6 + 5 makes 11.
  reader.Append(Fragment(false, 1, "123456") + Fragment(true, 0, "78901"));
  auto next = reader.Next();
  ASSERT_FALSE(next);
  EXPECT_THAT(next.error().message, HasSubstr("longer than 10 bytes"));
}

TEST(WebSocketFramesTest, DescribesClosePayloads) {
  EXPECT_EQ(DescribeClose(""), "no status");
  // Without a reason the text is the bare number, with no space after it.
  EXPECT_EQ(DescribeClose(ClosePayload(1000)), "1000");
  EXPECT_EQ(DescribeClose(ClosePayload(4000, "bye")), "4000 bye");
}

}  // namespace
}  // namespace https::websocket
