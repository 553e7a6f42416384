// An HTTPS server on 127.0.0.1 for tests, answering scripted replies and
// recording every request it receives, and serving WebSockets on the same
// port. Safe to script and read from the test thread while the server
// threads answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recorded.h"

namespace fake {

// Socket options for a test server: the address may be taken again at
// once after an earlier server on it ended, but never shared with another
// one still listening (httplib's default would share it, so that a second
// server on a fixed port would get part of the first one's connections).
void ListenAlone(int socket);

// What a server does with the WebSockets of one path. Each is called on the
// socket's own thread, never under the server's lock, so it may call the
// server back (Send).
struct WebSocketHandler {
  // Decides on an upgrade request: 101 takes it, any other status is the
  // answer sent instead.
  std::function<Reply(const Recorded&)> accept;
  // Socket `id` is open: the 101 is on its way, and what is sent now follows
  // it.
  std::function<void(int id)> opened;
  // A text message arrived on socket `id`.
  std::function<void(int id, const std::string& text)> received;
  // Socket `id` has ended, whichever side ended it.
  std::function<void(int id)> closed;
};

class HttpsServer {
 public:
  using Handler = std::function<Reply(const Recorded&)>;

  // Starts serving with the test certificate on `port`, or on a free port
  // when it is 0. Throws when the port cannot be had.
  explicit HttpsServer(int port = 0);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Answers `method` requests for `path` (with the leading "/") through
  // `handler`; a request nobody handles gets a 404 with a JSON error body.
  void Handle(const std::string& method, const std::string& path,
              Handler handler);

  int port() const { return port_; }
  // "https://127.0.0.1:PORT/"
  std::string url() const;
  std::vector<Recorded> requests() const;
  // How many requests for `path` arrived.
  int Count(const std::string& path) const;
  // Stops answering and closes the port, as a client that was closed; open
  // WebSockets end first, without a close frame.
  void Stop();
  // While hanging, requests are accepted and recorded but not answered, as a
  // peer that is busy for good; they are answered once it stops hanging.
  void SetHanging(bool hanging);
  // While `interval` is above zero, answers go out with their headers at
  // once and their body one byte per interval, as a peer that is nearly
  // stuck; zero ends it.
  void SetTrickling(std::chrono::milliseconds interval);

  // Serves WebSocket upgrades (a GET with "Upgrade: websocket") of `path`
  // through `handler`; each upgrade is recorded as a request. An upgrade of
  // a path without a handler gets the 404 of any unhandled request.
  void HandleWebSocket(const std::string& path, WebSocketHandler handler);
  // Sends `text` on socket `id` in a text message, unless it has ended or
  // the sockets are silent.
  void Send(int id, const std::string& text);
  // Ends every open WebSocket at once, without a close frame (the TCP
  // connection is shut down), and returns once they have ended.
  void DropWebSockets();
  // While silent, open WebSockets send nothing at all: no message, no pong,
  // no answer to a close; what would have been sent is lost.
  void SetWebSocketsSilent(bool silent);
  // How many WebSockets are open now.
  int OpenWebSockets() const;

 private:
  struct OpenSocket;

  // Records `request`, then waits while the server hangs.
  void Record(const Recorded& request);
  Reply Answer(const Recorded& request);
  // Takes the connection of `request` over for WebSocket `handler`, which
  // has accepted it, and serves the socket until it ends.
  void ServeWebSocket(const Recorded& request, const WebSocketHandler& handler);
  // Ends the sockets open now and waits for them; under mu_.
  void EndWebSockets(std::unique_lock<std::mutex>& lock);

  struct Server;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;  // guarded by mu_
  std::vector<Recorded> requests_;                                   // guarded by mu_
  bool hanging_ = false;                                             // guarded by mu_
  bool stopping_ = false;                                            // guarded by mu_
  std::chrono::milliseconds trickle_{0};                             // guarded by mu_
  std::condition_variable unhung_;
  std::map<std::string, WebSocketHandler> socket_handlers_;          // guarded by mu_
  std::map<int, std::shared_ptr<OpenSocket>> sockets_;               // guarded by mu_
  int last_socket_id_ = 0;                                           // guarded by mu_
  bool sockets_silent_ = false;                                      // guarded by mu_
  // Notified when a socket ends.
  std::condition_variable socket_ended_;
};

}  // namespace fake
