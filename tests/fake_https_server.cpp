#include "fake_https_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <stdexcept>

#include "https/websocket_frames.h"
#include "test_cert.h"

namespace fake {

namespace websocket = https::websocket;

// The TLS connections of a server by the client's port. httplib gives a
// handler the request, not its connection; a WebSocket takes over the
// connection its upgrade came on, found here by the request's remote port.
struct Connections {
  struct Connection {
    SSL* ssl = nullptr;
    int fd = -1;
  };
  std::mutex mu;
  std::map<int, Connection> by_port;  // guarded by mu
};

namespace {

// Forgets a connection as OpenSSL frees it, before its port or its memory
// can serve another.
void ForgetConnection(void* ssl, void* connections, CRYPTO_EX_DATA*, int, long, void*) {
  if (connections == nullptr) return;
  auto& c = *static_cast<Connections*>(connections);
  std::lock_guard lock(c.mu);
  std::erase_if(c.by_port, [ssl](const auto& entry) { return entry.second.ssl == ssl; });
}

// Where a server's SSL_CTX keeps its Connections, and where each SSL does.
int ContextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}
int ConnectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, ForgetConnection);
  return index;
}

// Called by OpenSSL on the thread that accepts the connection.
void RememberConnection(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  auto* connections =
      static_cast<Connections*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
  const int fd = SSL_get_fd(ssl);
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (connections == nullptr ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
      peer.sin_family != AF_INET) {
    return;
  }
  SSL_set_ex_data(const_cast<SSL*>(ssl), ConnectionIndex(), connections);
  std::lock_guard lock(connections->mu);
  connections->by_port[ntohs(peer.sin_port)] = {const_cast<SSL*>(ssl), fd};
}

}  // namespace

struct HttpsServer::Server {
  Connections connections;  // first: outlives every connection of ssl
  httplib::SSLServer ssl;
  Server()
      : ssl(testcert::Localhost().cert.c_str(),
            testcert::Localhost().key.c_str()) {
    if (!ssl.is_valid()) return;
    SSL_CTX_set_ex_data(ssl.ssl_context(), ContextIndex(), &connections);
    SSL_CTX_set_info_callback(ssl.ssl_context(), RememberConnection);
  }
};

struct HttpsServer::OpenSocket {
  int wake = -1;                     // an eventfd: something to send, or the end
  std::deque<std::string> outgoing;  // text messages; guarded by the server's mu_
  bool end = false;                  // guarded by the server's mu_
};

namespace {

Reply NotFound() {
  return {404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"Invalid URI format"})"};
}

bool SameText(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

bool IsUpgrade(const httplib::Request& req) {
  return req.method == "GET" && SameText(req.get_header_value("Upgrade"), "websocket");
}

void Wake(int eventfd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(eventfd, &one, sizeof one);
}

// A write to a connection whose peer has gone raises SIGPIPE, which would end
// the test program; while this lives, the thread's writes fail with EPIPE
// instead.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~SigpipeBlocked() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_;
  sigset_t before_;
};

// What the socket's owner has for it at one moment.
struct Outbox {
  bool end = false;
  bool silent = false;
  std::deque<std::string> texts;
};

// Serves one WebSocket on a connection taken over from httplib: writes `out`
// (the 101) and whatever `collect` gives, hands text messages to `received`,
// answers pings and a close, until either side ends. `wake` is readable
// when `collect` has something new. Only this thread touches `ssl`.
void Converse(SSL* ssl, int fd, int wake, std::string out,
              const std::function<Outbox()>& collect,
              const std::function<void(const std::string&)>& received) {
  const SigpipeBlocked sigpipe_blocked;
  // Without blocking, a record that arrives in parts cannot hold the thread
  // where a wake-up does not reach it.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  websocket::Reader reader(websocket::Sender::kClient);
  bool closing = false;  // a close is to be answered: end once it is out
  for (;;) {
    // All there is, also what OpenSSL decrypted already: a poll sees only
    // the socket.
    bool peer_gone = false;
    for (;;) {
      char buffer[16384];
      ERR_clear_error();
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n > 0) {
        reader.Append(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
      const int error = SSL_get_error(ssl, n);
      peer_gone = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
      break;
    }
    // What was queued before a ping was read goes out before its pong.
    Outbox box = collect();
    if (box.end) return;
    for (std::string& text : box.texts) {
      out += websocket::EncodeFrame(websocket::Opcode::kText, text);
    }
    while (!closing) {
      auto next = reader.Next();
      if (!next) {
        if (!box.silent) {
          out += websocket::EncodeFrame(websocket::Opcode::kClose,
                                        websocket::ClosePayload(1002, next.error().message));
          closing = true;
        }
        break;
      }
      if (!*next) break;
      const websocket::Message& message = **next;
      if (message.opcode == websocket::Opcode::kText) {
        received(message.payload);
      } else if (message.opcode == websocket::Opcode::kPing && !box.silent) {
        out += websocket::EncodeFrame(websocket::Opcode::kPong, message.payload);
      } else if (message.opcode == websocket::Opcode::kClose && !box.silent) {
        out += websocket::EncodeFrame(websocket::Opcode::kClose, message.payload.substr(0, 2));
        closing = true;
      }
    }
    if (peer_gone) return;
    bool blocked = false;
    while (!out.empty()) {
      ERR_clear_error();
      const int n = SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
        continue;
      }
      const int error = SSL_get_error(ssl, n);
      if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return;
      blocked = true;
      break;
    }
    if (closing && out.empty()) return;
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                     {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count;
      [[maybe_unused]] const auto n = ::read(wake, &count, sizeof count);
    }
  }
}

}  // namespace

void ListenAlone(int socket) {
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

HttpsServer::HttpsServer(int port) : server_(std::make_unique<Server>()) {
  httplib::SSLServer& ssl = server_->ssl;
  if (!ssl.is_valid()) throw std::runtime_error("test HTTPS server is not valid");
  // A poll every second must be able to keep one connection for good.
  ssl.set_keep_alive_max_count(1 << 30);
  ssl.set_keep_alive_timeout(60);
  // The response goes out in several writes; without this each kept-alive
  // request would wait for a delayed acknowledgement.
  ssl.set_tcp_nodelay(true);
  ssl.set_socket_options(ListenAlone);
  const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    Recorded r{req.method, req.path, req.version, req.remote_port, {}, req.body};
    for (const auto& [key, value] : req.headers) {
      // Added by the server library itself, not sent by the client.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" ||
          key == "LOCAL_ADDR" || key == "LOCAL_PORT") {
        continue;
      }
      r.headers.emplace_back(key, value);
    }
    if (IsUpgrade(req)) {
      Record(r);
      WebSocketHandler handler;
      {
        std::lock_guard lock(mu_);
        const auto it = socket_handlers_.find(r.path);
        if (it != socket_handlers_.end()) handler = it->second;
      }
      Reply reply = handler.accept ? handler.accept(r) : NotFound();
      if (reply.status == 101 && (r.Header("Sec-WebSocket-Key").empty() ||
                                  r.Header("Sec-WebSocket-Version") != "13")) {
        reply = {400, R"({"httpStatus":400,"message":"not a WebSocket handshake"})"};
      }
      if (reply.status == 101) {
        // Once served, the connection is shut down: httplib's answer then
        // finds it dead and writes nothing.
        ServeWebSocket(r, handler);
        return;
      }
      res.status = reply.status;
      res.set_content(reply.body, "application/json");
      return;
    }
    const Reply reply = Answer(r);
    res.status = reply.status;
    std::chrono::milliseconds trickle;
    {
      std::lock_guard lock(mu_);
      trickle = trickle_;
    }
    if (trickle.count() == 0) {
      res.set_content(reply.body, "application/json");
      return;
    }
    res.set_chunked_content_provider(
        "application/json", [this, body = reply.body, trickle](size_t offset,
                                                                 httplib::DataSink& sink) {
          std::unique_lock lock(mu_);
          if (unhung_.wait_for(lock, trickle, [this] { return stopping_; })) return false;
          lock.unlock();
          if (offset >= body.size()) {
            sink.done();
          } else {
            sink.write(body.data() + offset, 1);
          }
          return true;
        });
  };
  ssl.Get(".*", serve);
  ssl.Patch(".*", serve);
  ssl.Put(".*", serve);
  ssl.Post(".*", serve);
  if (port == 0) {
    port_ = ssl.bind_to_any_port("127.0.0.1");
  } else if (ssl.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  thread_ = std::thread([&ssl] { ssl.listen_after_bind(); });
  // Stop() only works on a running server, so be sure it is.
  while (!ssl.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() { Stop(); }

namespace {

// Shuts down every connection this process accepted on `port`. The server
// library ends a kept-alive connection only when its idle timeout runs out;
// a client that was closed drops its connections at once.
void ShutDownAcceptedConnections(int port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) continue;
    if (addr.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port) == port) {
      shutdown(fd, SHUT_RDWR);
    }
  }
}

}  // namespace

void HttpsServer::Stop() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    unhung_.notify_all();
    // Each socket shuts its own connection down: a shutdown from here could
    // come between its check and its write.
    EndWebSockets(lock);
  }
  server_->ssl.stop();
  ShutDownAcceptedConnections(port_);
  thread_.join();
}

void HttpsServer::Handle(const std::string& method, const std::string& path,
                         Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[{method, path}] = std::move(handler);
}

std::string HttpsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<Recorded> HttpsServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int HttpsServer::Count(const std::string& path) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Recorded& r : requests_) n += r.path == path;
  return n;
}

void HttpsServer::SetHanging(bool hanging) {
  {
    std::lock_guard lock(mu_);
    hanging_ = hanging;
  }
  unhung_.notify_all();
}

void HttpsServer::SetTrickling(std::chrono::milliseconds interval) {
  std::lock_guard lock(mu_);
  trickle_ = interval;
}

void HttpsServer::Record(const Recorded& request) {
  std::unique_lock lock(mu_);
  requests_.push_back(request);
  unhung_.wait(lock, [this] { return !hanging_ || stopping_; });
}

Reply HttpsServer::Answer(const Recorded& request) {
  Record(request);
  Handler handler;
  {
    std::lock_guard lock(mu_);
    const auto it = handlers_.find({request.method, request.path});
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) return NotFound();
  return handler(request);
}

void HttpsServer::HandleWebSocket(const std::string& path, WebSocketHandler handler) {
  std::lock_guard lock(mu_);
  socket_handlers_[path] = std::move(handler);
}

void HttpsServer::Send(int id, const std::string& text) {
  std::lock_guard lock(mu_);
  const auto it = sockets_.find(id);
  if (it == sockets_.end() || sockets_silent_) return;
  it->second->outgoing.push_back(text);
  Wake(it->second->wake);
}

void HttpsServer::DropWebSockets() {
  std::unique_lock lock(mu_);
  EndWebSockets(lock);
}

void HttpsServer::SetWebSocketsSilent(bool silent) {
  std::lock_guard lock(mu_);
  sockets_silent_ = silent;
}

int HttpsServer::OpenWebSockets() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(sockets_.size());
}

void HttpsServer::EndWebSockets(std::unique_lock<std::mutex>& lock) {
  std::vector<int> ending;
  for (const auto& [id, socket] : sockets_) {
    socket->end = true;
    Wake(socket->wake);
    ending.push_back(id);
  }
  socket_ended_.wait(lock, [&] {
    return std::ranges::none_of(ending, [&](int id) { return sockets_.contains(id); });
  });
}

void HttpsServer::ServeWebSocket(const Recorded& request, const WebSocketHandler& handler) {
  Connections::Connection connection;
  {
    Connections& connections = server_->connections;
    std::lock_guard lock(connections.mu);
    const auto it = connections.by_port.find(request.remote_port);
    if (it == connections.by_port.end()) return;  // not over TLS: cannot happen
    connection = it->second;
  }
  auto socket = std::make_shared<OpenSocket>();
  socket->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int id = 0;
  {
    std::lock_guard lock(mu_);
    if (!stopping_ && socket->wake >= 0) {
      id = ++last_socket_id_;
      sockets_.emplace(id, socket);
    }
  }
  if (id != 0) {
    const std::string accepted =
        "HTTP/1.1 101 Switching Protocols\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        websocket::AcceptKey(request.Header("Sec-WebSocket-Key")) + "\r\n\r\n";
    if (handler.opened) handler.opened(id);
    const auto collect = [this, &socket] {
      std::lock_guard lock(mu_);
      Outbox box{socket->end, sockets_silent_, std::move(socket->outgoing)};
      socket->outgoing.clear();
      return box;
    };
    const auto received = [&](const std::string& text) {
      if (handler.received) handler.received(id, text);
    };
    Converse(connection.ssl, connection.fd, socket->wake, accepted, collect, received);
  }
  shutdown(connection.fd, SHUT_RDWR);
  if (id != 0) {
    if (handler.closed) handler.closed(id);
    {
      std::lock_guard lock(mu_);
      sockets_.erase(id);
    }
    socket_ended_.notify_all();
  }
  if (socket->wake >= 0) ::close(socket->wake);
  // httplib asks OpenSSL about its own calls on this thread next.
  ERR_clear_error();
}

}  // namespace fake
