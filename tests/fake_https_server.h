// An HTTPS server on 127.0.0.1 for tests, answering scripted replies and
// recording every request it receives. Safe to script and read from the test
// thread while the server thread answers.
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
  // Stops answering and closes the port, as a client that was closed.
  void Stop();
  // While hanging, requests are accepted and recorded but not answered, as a
  // peer that is busy for good; they are answered once it stops hanging.
  void SetHanging(bool hanging);
  // While `interval` is above zero, answers go out with their headers at
  // once and their body one byte per interval, as a peer that is nearly
  // stuck; zero ends it.
  void SetTrickling(std::chrono::milliseconds interval);

 private:
  Reply Answer(const Recorded& request);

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
};

}  // namespace fake
