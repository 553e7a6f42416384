// A WebSocket client (RFC 6455) behind a neutral header, as https.h: over
// libcurl's bare connection here, WinHTTP's own WebSocket calls on Windows.
// It speaks text messages only, the one kind the client's event socket
// sends, and answers the peer's pings itself.
//
// A WebSocket is used by one thread at a time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"
#include "https/https.h"

namespace https {

class WebSocket {
 public:
  virtual ~WebSocket() = default;

  // Sends one text message.
  [[nodiscard]] virtual error::Status Send(std::string_view text) = 0;

  // The next text message, waiting at most `wait`; nothing when none came
  // in that time. Fails when the peer closes the socket or breaks the
  // protocol, when the connection drops, and when nothing at all arrived for
  // the options' stall time: after half of it the socket asks the peer for a
  // sign of life (a ping), so a peer that is there but quiet never fails.
  // WinHTTP cannot send a ping: there silence fails no socket, and a peer
  // that is gone shows through the connection. After a failure the socket
  // is closed and every call fails.
  [[nodiscard]] virtual error::Result<std::optional<std::string>> Receive(
      std::chrono::milliseconds wait) = 0;

  // Whether the peer has sent anything since the socket opened: a message,
  // a ping or a pong. A peer that has is there and speaks.
  virtual bool Heard() const = 0;

  // When the peer last sent anything (a message, a ping or a pong); when the
  // socket opened until it has.
  virtual std::chrono::steady_clock::time_point LastHeard() const = 0;

  // Asks the peer for a sign of life (a ping), which comes as LastHeard
  // moving on; false, sending nothing, where the socket cannot send a ping
  // (WinHTTP).
  [[nodiscard]] virtual error::Result<bool> Ping() = 0;

  // Whether the socket's ping has waited longer than `wait` for anything
  // from the peer; never where the socket cannot ping (WinHTTP).
  virtual bool PingUnanswered(std::chrono::milliseconds wait) const = 0;
};

// Opens a WebSocket at `url` ("wss://host:port/path" or "ws://..."), sending
// `headers` with the opening request; the options' verification, proxy and
// connect time apply as for a request, and the answer to the opening request
// must come within the connect time too. Fails with the reason when the peer
// cannot be reached or does not accept (an answer other than 101, or an
// accept key that does not match).
[[nodiscard]] error::Result<std::unique_ptr<WebSocket>> OpenWebSocket(
    const Options& options, const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace https
