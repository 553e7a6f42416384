#include "https/websocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_client_api.h"
#include "text/base64.h"

namespace https {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char kPhaseTopic[] = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";

// The client's event for a new phase, as it sends it.
std::string PhaseEvent(const std::string& phase) {
  return std::string(R"([8,")") + kPhaseTopic + R"(",{"data":")" + phase +
         R"(","eventType":"Update","uri":"/lol-gameflow/v1/gameflow-phase"}])";
}

milliseconds Since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// Waits up to two seconds for `done`, for what the fake sees a moment after
// we act.
template <class Done>
bool Eventually(Done done) {
  const auto until = steady_clock::now() + seconds(2);
  while (!done()) {
    if (steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// The event socket of the fake client API, with its limits shortened.
class WebSocketTest : public testing::Test {
 protected:
  WebSocketTest() {
    options_.verification = Verification::kOff;
    options_.proxy = Proxy::kNone;
    options_.connect_timeout = seconds(2);
    options_.stall_timeout = seconds(10);
    api_.SetEventSocket(fake::EventSocket::kServe);
  }

  std::string url() const { return "wss://127.0.0.1:" + std::to_string(api_.port()) + "/"; }

  error::Result<std::unique_ptr<WebSocket>> Open(const std::string& token) {
    return OpenWebSocket(options_, url(),
                         {{"Authorization", "Basic " + text::Base64Encode("riot:" + token)}});
  }

  // An open socket past the client's welcome, subscribed to the phase as
  // the fake has seen.
  std::unique_ptr<WebSocket> Subscribed() {
    auto socket = Open(api_.token());
    EXPECT_TRUE(socket) << socket.error().message;
    if (!socket) return nullptr;
    auto welcome = (*socket)->Receive(seconds(5));
    EXPECT_TRUE(welcome) << welcome.error().message;
    EXPECT_THAT(welcome.value_or(std::nullopt).value_or("nothing"), StartsWith("[0,"));
    auto sent = (*socket)->Send(std::string(R"([5,")") + kPhaseTopic + R"("])");
    EXPECT_TRUE(sent) << sent.error().message;
    // The client's answer, once it has taken the subscription.
    auto answer = (*socket)->Receive(seconds(5));
    EXPECT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer.value_or(std::nullopt), std::optional<std::string>(""));
    EXPECT_EQ(api_.EventSubscriptions(), 1);
    return std::move(*socket);
  }

  // The next message within `within`, with the time Receive took.
  std::pair<error::Result<std::optional<std::string>>, milliseconds> TimedReceive(
      WebSocket& socket, milliseconds within) {
    const auto start = steady_clock::now();
    auto message = socket.Receive(within);
    return {std::move(message), Since(start)};
  }

  Options options_;
  fake::ClientApi api_;
};

TEST_F(WebSocketTest, APushedPhaseArrivesAsTheClientSendsIt) {
  auto socket = Subscribed();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(api_.OpenEventSockets(), 1);

  // A message over 64 KiB (beyond a frame's 16-bit length, and in several
  // pieces for WinHTTP, whose receive buffer is smaller), and a short one
  // after it: each arrives whole and in order.
  const std::string long_phase(70 * 1024, 'x');
  api_.PushPhase(long_phase);
  api_.PushPhase("ChampSelect");
  for (const std::string& phase : {long_phase, std::string("ChampSelect")}) {
    auto message = socket->Receive(seconds(5));
    ASSERT_TRUE(message) << message.error().message;
    ASSERT_TRUE(message->has_value()) << "nothing within 5 s";
    EXPECT_EQ(**message, PhaseEvent(phase));
  }

  // Closing our end ends the fake's.
  socket.reset();
  EXPECT_TRUE(Eventually([&] { return api_.OpenEventSockets() == 0; }));
}

TEST_F(WebSocketTest, ReceiveWithNothingPushedReturnsNothingAfterItsWait) {
  auto socket = Subscribed();
  ASSERT_NE(socket, nullptr);
  for (const milliseconds wait : {milliseconds(0), milliseconds(300)}) {
    auto [message, took] = TimedReceive(*socket, wait);
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_FALSE(message->has_value());
    EXPECT_GE(took, wait - milliseconds(10));
    EXPECT_LT(took, wait + milliseconds(500));
  }
  // Still usable after waiting in vain.
  api_.PushPhase("Lobby");
  auto message = socket->Receive(seconds(5));
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->value_or("nothing"), PhaseEvent("Lobby"));
  // A wait of none still takes what has arrived meanwhile.
  api_.PushPhase("Matchmaking");
  std::this_thread::sleep_for(milliseconds(300));
  message = socket->Receive(milliseconds(0));
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->value_or("nothing"), PhaseEvent("Matchmaking"));
}

struct RefusedCase {
  const char* name;
  fake::EventSocket mode;
  bool right_token;
  const char* reason;  // what the error names
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class WebSocketRefusedTest : public WebSocketTest,
                             public testing::WithParamInterface<RefusedCase> {};

TEST_P(WebSocketRefusedTest, OpeningFailsWithTheReason) {
  api_.SetEventSocket(GetParam().mode);
  auto socket = Open(GetParam().right_token ? api_.token() : "wrong-token");
  ASSERT_FALSE(socket);
  EXPECT_THAT(socket.error().message, HasSubstr(url()));
  EXPECT_THAT(socket.error().message, HasSubstr(GetParam().reason));
  EXPECT_EQ(api_.OpenEventSockets(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketRefusedTest,
    testing::Values(RefusedCase{"WrongToken", fake::EventSocket::kServe, false, "401"},
                    RefusedCase{"Refused", fake::EventSocket::kRefuse, true, "404"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(WebSocketTest, ADroppedSocketFailsReceivePromptlyAndForGood) {
  auto socket = Subscribed();
  ASSERT_NE(socket, nullptr);
  api_.DropEventSockets();
  auto [message, took] = TimedReceive(*socket, seconds(5));
  EXPECT_FALSE(message);
  EXPECT_LT(took, seconds(2));  // the stall time is 10 s
  // After a failure every call fails, whatever the peer does.
  api_.PushPhase("Lobby");
  EXPECT_FALSE(socket->Receive(milliseconds(200)));
  EXPECT_FALSE(socket->Send("[5,\"OnJsonApiEvent\"]"));
}

// A peer that accepts the socket and then sends nothing, not even an answer
// to a ping: Receive fails once the stall time has passed since the
// opening, not before, however short each of its waits.
TEST_F(WebSocketTest, ASilentPeerFailsReceiveAfterTheStallTime) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP cannot send a ping: a quiet peer can't be told from a stuck one, "
                  "so silence alone fails no socket";
#endif
  options_.stall_timeout = milliseconds(1500);
  api_.SetEventSocket(fake::EventSocket::kSilent);
  const auto start = steady_clock::now();
  auto socket = Open(api_.token());
  ASSERT_TRUE(socket) << socket.error().message;
  for (;;) {
    auto message = (*socket)->Receive(milliseconds(200));
    if (!message) {
      EXPECT_THAT(message.error().message, HasSubstr("1500 ms"));
      break;
    }
    ASSERT_LT(Since(start), seconds(5)) << "the stall limit never struck";
  }
  EXPECT_GE(Since(start), milliseconds(1450));
  EXPECT_LT(Since(start), seconds(3));
}

// A peer that is there but has nothing to say lives on past the stall time:
// it answers the ping sent after half of it (WinHTTP, which cannot ping,
// fails no socket for silence).
TEST_F(WebSocketTest, AQuietPeerThatAnswersPingsOutlivesTheStallTime) {
  options_.stall_timeout = milliseconds(1000);
  auto socket = Subscribed();
  ASSERT_NE(socket, nullptr);
  const auto start = steady_clock::now();
  while (Since(start) < milliseconds(3500)) {
    auto message = socket->Receive(milliseconds(250));
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_FALSE(message->has_value());
  }
  api_.PushPhase("InProgress");
  auto message = socket->Receive(seconds(5));
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->value_or("nothing"), PhaseEvent("InProgress"));
}

}  // namespace
}  // namespace https
