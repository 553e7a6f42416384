#include "lolclient/events.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "https/websocket.h"
#include "json/parse.h"
#include "lolclient/lolclient.h"

namespace lolclient {
namespace {

constexpr int kWampSubscribe = 5;
constexpr int kWampEvent = 8;
// How long a subscription's answer is waited for, at most.
constexpr std::chrono::milliseconds kSubscriptionAnswerWait(1000);
// How long a ping may wait for its answer before the socket is doubted: a
// client that is there answers at once.
constexpr std::chrono::milliseconds kPingAnswerWait(3000);
// How often a wait on a trusted socket looks whether it still is.
constexpr std::chrono::milliseconds kDoubtCheck(1000);

class SocketPhaseEvents : public PhaseEvents {
 public:
  explicit SocketPhaseEvents(std::unique_ptr<https::WebSocket> socket)
      : socket_(std::move(socket)) {}

  // Waits at most `wait` for the client to answer the subscription: the
  // client answers each message with an empty text frame once it has taken
  // it, so a phase read after that answer misses no change. A phase event
  // that comes first is kept for NextPhase; other servers answer nothing,
  // and the wait then passes.
  error::Status AwaitAnswer(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0)) return {};
      auto message = socket_->Receive(left);
      if (!message) return std::unexpected(message.error());
      if (!*message || (*message)->empty()) return {};
      if (auto phase = PhaseOfEvent(**message)) {
        pending_ = std::move(phase);
        return {};
      }
    }
  }

  error::Result<std::optional<std::string>> NextPhase(std::chrono::milliseconds wait) override {
    if (pending_) return std::exchange(pending_, std::nullopt);
    const auto until = std::chrono::steady_clock::now() + wait;
    const bool trusted = Trusted();
    for (;;) {
      const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     until - std::chrono::steady_clock::now()),
                                 std::chrono::milliseconds(0));
      // A trusted socket is watched for doubt while it is waited on: a ping
      // left unanswered ends the wait, and the watcher asks the client.
      const auto slice = trusted ? std::min(left, kDoubtCheck) : left;
      auto message = socket_->Receive(slice);
      if (!message) return std::unexpected(message.error());
      if (!*message) {
        if (slice >= left || !Trusted()) return std::nullopt;
        continue;
      }
      // Anything but a phase event (the welcome, say) is passed over.
      if (auto phase = PhaseOfEvent(**message)) return phase;
    }
  }

  bool Trusted() const override {
    return socket_->Heard() && !socket_->PingUnanswered(kPingAnswerWait);
  }

 private:
  const std::unique_ptr<https::WebSocket> socket_;
  std::optional<std::string> pending_;  // a phase heard while awaiting the answer
};

}  // namespace

std::optional<std::string> PhaseOfEvent(std::string_view message) {
  auto value = json::Parse(message, json::Extent::kWholeText);
  if (!value || value->kind() != json::Kind::kList) return std::nullopt;
  const json::List& list = value->AsList();
  if (list.size() < 3 || list[0].kind() != json::Kind::kNumber ||
      list[0].AsNumber() != kWampEvent || list[1].kind() != json::Kind::kString ||
      list[1].AsString() != kPhaseTopic || list[2].kind() != json::Kind::kObject) {
    return std::nullopt;
  }
  const json::Object& event = list[2].AsObject();
  const auto type = event.find("eventType");
  if (type != event.end() && type->second.kind() == json::Kind::kString &&
      type->second.AsString() == "Delete") {
    return "";
  }
  const auto data = event.find("data");
  if (data == event.end()) return std::nullopt;
  if (data->second.IsNull()) return "";
  if (data->second.kind() != json::Kind::kString) return std::nullopt;
  return data->second.AsString();
}

error::Result<std::unique_ptr<PhaseEvents>> LoLClient::SubscribeToPhase() const {
  // The socket listens where the API does: "https://" becomes "wss://".
  const std::string socket_url =
      url_.starts_with("https://") ? "wss://" + url_.substr(8) : url_;
  https::Options options = ClientApiOptions();
  // A client that takes the connection and never answers must not hold up
  // the polls long, as it would at each try again.
  options.connect_timeout = std::chrono::seconds(5);
  auto socket = https::OpenWebSocket(
      options, socket_url,
      {{"Authorization", "Basic " + buildAuthorizationToken()}});
  if (!socket) return error::Wrap(socket.error(), "unable to open the client's events: %s");
  const std::string subscribe = fmt::format("[{},\"{}\"]", kWampSubscribe, kPhaseTopic);
  if (auto sent = (*socket)->Send(subscribe); !sent) {
    return error::Wrap(sent.error(), "unable to subscribe to the client's events: %s");
  }
  auto events = std::make_unique<SocketPhaseEvents>(std::move(*socket));
  if (auto answered = events->AwaitAnswer(kSubscriptionAnswerWait); !answered) {
    return error::Wrap(answered.error(), "unable to subscribe to the client's events: %s");
  }
  return events;
}

}  // namespace lolclient
