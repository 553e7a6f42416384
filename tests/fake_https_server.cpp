#include "fake_https_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "test_cert.h"

namespace fake {

struct HttpsServer::Server {
  httplib::SSLServer ssl;
  Server()
      : ssl(testcert::Localhost().cert.c_str(),
            testcert::Localhost().key.c_str()) {}
};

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
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  unhung_.notify_all();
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

Reply HttpsServer::Answer(const Recorded& request) {
  Handler handler;
  {
    std::unique_lock lock(mu_);
    requests_.push_back(request);
    unhung_.wait(lock, [this] { return !hanging_ || stopping_; });
    const auto it = handlers_.find({request.method, request.path});
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) {
    return {404, R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"Invalid URI format"})"};
  }
  return handler(request);
}

}  // namespace fake
