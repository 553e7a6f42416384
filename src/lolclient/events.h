// The client's event socket, subscribed to the gameflow phase: what the
// game watcher waits on between games instead of asking for the session.
//
// The client pushes each change of its phase over a WebSocket at the API's
// own address, in WAMP 1.0 messages (JSON arrays): [5, TOPIC] subscribes,
// [8, TOPIC, {"data": PHASE, "eventType": ..., "uri": ...}] is an event.
// Nothing is replayed on subscribing: whoever subscribes reads the phase once
// on its own. A PhaseEvents is used by one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace lolclient {

inline constexpr char kPhaseTopic[] = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";

class PhaseEvents {
 public:
  virtual ~PhaseEvents() = default;

  // The next phase the client announces ("InProgress", "EndOfGame", ...;
  // "" when it drops the phase), waiting at most `wait`; nothing when none
  // came in that time. Fails when the socket fails (closed, dropped, silent
  // beyond its limit); it is of no use after that.
  [[nodiscard]] virtual error::Result<std::optional<std::string>> NextPhase(
      std::chrono::milliseconds wait) = 0;

  // Whether the socket has shown that it lives (the client answered the
  // subscription or a ping, or sent an event) and no ping of it waits long
  // for an answer. A socket that takes the connection and then says
  // nothing would otherwise miss every game: until it is trusted, the
  // watcher also asks the client.
  virtual bool Trusted() const = 0;
};

// Opens phase events for one connection to the client, or says why not.
using PhaseSubscriber = std::function<error::Result<std::unique_ptr<PhaseEvents>>()>;

// What one message of the socket says of the phase: the phase of an event
// of the phase topic, nothing for any other message.
std::optional<std::string> PhaseOfEvent(std::string_view message);

}  // namespace lolclient
