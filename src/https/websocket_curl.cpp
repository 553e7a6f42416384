// The libcurl implementation of websocket.h. libcurl's own WebSocket support
// is missing from the system libraries varo is built against, so libcurl only
// connects (TCP and TLS, with the same options as a request) and this file
// speaks the protocol over that connection with the frames of
// websocket_frames.h.
#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "https/curl_connection.h"
#include "https/websocket.h"
#include "https/websocket_frames.h"
#include "text/base64.h"
#include "text/text.h"

namespace https {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace ws = websocket;

// The opening answer may not be longer than this: a real one is a few
// hundred bytes.
constexpr size_t kMaxHandshakeBytes = 16 * 1024;

milliseconds Until(Clock::time_point when) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(when - Clock::now()));
}

// The value of header `name` in an HTTP answer's head, or "".
std::string HeaderValue(std::string_view head, std::string_view name) {
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const size_t end = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(at + 2, end - at - 2);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        text::EqualFold(line.substr(0, colon), name)) {
      return std::string(text::TrimSpace(line.substr(colon + 1)));
    }
    at = end;
  }
  return "";
}

class CurlWebSocket : public WebSocket {
 public:
  CurlWebSocket(CURL* handle, curl_socket_t socket, milliseconds stall)
      : handle_(handle), socket_(socket), stall_(stall), last_heard_(Clock::now()) {}
  ~CurlWebSocket() override {
    if (!failed_) {
      // A polite goodbye, not waited for: the peer may be gone already.
      std::string frame = ws::EncodeFrame(ws::Opcode::kClose, ws::ClosePayload(1000), NewMask());
      size_t sent = 0;
      curl_easy_send(handle_, frame.data(), frame.size(), &sent);
    }
    curl_easy_cleanup(handle_);
  }

  error::Status Handshake(const std::string& host, const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          Clock::time_point deadline);

  error::Status Send(std::string_view text) override {
    if (failed_) return error::Errorf("the socket is closed: %s", why_);
    return SendFrame(ws::Opcode::kText, text);
  }

  error::Result<std::optional<std::string>> Receive(milliseconds wait) override;

  bool Heard() const override { return heard_; }

  Clock::time_point LastHeard() const override { return last_heard_; }

  error::Result<bool> Ping() override {
    if (failed_) return error::Errorf("the socket is closed: %s", why_);
    if (auto sent = SendFrame(ws::Opcode::kPing, "varo"); !sent) {
      return std::unexpected(sent.error());
    }
    if (!pinged_) {
      pinged_ = true;
      pinged_at_ = Clock::now();
    }
    return true;
  }

  bool PingUnanswered(milliseconds wait) const override {
    return pinged_ && Clock::now() - pinged_at_ > wait;
  }

 private:
  ws::Mask NewMask() {
    ws::Mask mask;
    for (auto& byte : mask) byte = static_cast<std::uint8_t>(random_());
    return mask;
  }
  error::Status SendFrame(ws::Opcode opcode, std::string_view payload);
  error::Status SendAll(std::string_view bytes, Clock::time_point deadline);
  // Reads what has arrived into the reader, waiting at most `wait` for the
  // first byte: whether anything came. The end of the connection is noted
  // in ended_, not failed, so that the frames before it can be read.
  error::Result<bool> ReadSome(milliseconds wait);
  // Records why the socket stopped working and returns that failure.
  std::unexpected<error::Error> Fail(std::string why) {
    failed_ = true;
    why_ = std::move(why);
    return std::unexpected(error::Error{why_});
  }

  CURL* const handle_;
  const curl_socket_t socket_;
  const milliseconds stall_;
  ws::Reader reader_{ws::Sender::kServer};
  std::random_device random_;
  Clock::time_point last_heard_;
  bool pinged_ = false;  // since last_heard_
  Clock::time_point pinged_at_;
  bool heard_ = false;   // anything since the socket opened
  // Why the connection ended, once it has; frames read before stay readable.
  std::optional<std::string> ended_;
  bool failed_ = false;
  std::string why_;
};

error::Status CurlWebSocket::SendAll(std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    size_t sent = 0;
    const CURLcode code = curl_easy_send(handle_, bytes.data(), bytes.size(), &sent);
    if (code == CURLE_OK) {
      bytes.remove_prefix(sent);
      continue;
    }
    if (code != CURLE_AGAIN) return Fail(std::string("send: ") + curl_easy_strerror(code));
    const milliseconds left = Until(deadline);
    pollfd ready{socket_, POLLOUT, 0};
    if (left.count() == 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      return Fail("send: no room to write for " + std::to_string(stall_.count()) + " ms");
    }
  }
  return {};
}

error::Status CurlWebSocket::SendFrame(ws::Opcode opcode, std::string_view payload) {
  return SendAll(ws::EncodeFrame(opcode, payload, NewMask()), Clock::now() + stall_);
}

error::Result<bool> CurlWebSocket::ReadSome(milliseconds wait) {
  char buffer[16384];
  bool got = false;
  while (!ended_) {
    size_t n = 0;
    const CURLcode code = curl_easy_recv(handle_, buffer, sizeof buffer, &n);
    if (code == CURLE_OK && n > 0) {
      reader_.Append(std::string_view(buffer, n));
      got = true;
      heard_ = true;
      last_heard_ = Clock::now();
      pinged_ = false;
      continue;
    }
    // The end of the connection comes after the frames sent before it,
    // which are handed out first.
    if (code == CURLE_OK) {
      ended_ = "the connection was closed";
    } else if (code != CURLE_AGAIN) {
      ended_ = std::string("receive: ") + curl_easy_strerror(code);
    }
    if (ended_) break;
    // TLS may hold decrypted bytes the socket no longer shows, so the socket
    // is waited on only once libcurl has nothing more to give.
    if (got || wait.count() == 0) return got;
    pollfd ready{socket_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled == 0) return false;
    if (polled < 0 && errno != EINTR) return Fail(std::string("poll: ") + strerror(errno));
    wait = milliseconds(0);
  }
  return got;
}

error::Result<std::optional<std::string>> CurlWebSocket::Receive(milliseconds wait) {
  if (failed_) return error::Errorf("the socket is closed: %s", why_);
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    auto message = reader_.Next();
    if (!message) return Fail(message.error().message);
    if (*message) {
      switch ((*message)->opcode) {
        case ws::Opcode::kText:
          return std::move((*message)->payload);
        case ws::Opcode::kPing:
          if (auto sent = SendFrame(ws::Opcode::kPong, (*message)->payload); !sent) {
            return std::unexpected(sent.error());
          }
          continue;
        case ws::Opcode::kClose: {
          // Answer in kind, then the peer ends the connection.
          const std::string why =
              "the peer closed the socket: " + ws::DescribeClose((*message)->payload);
          (void)SendFrame(ws::Opcode::kClose, (*message)->payload.substr(0, 2));
          return Fail(why);
        }
        default:  // pongs and binary messages carry nothing for us
          continue;
      }
    }
    if (ended_) return Fail(*ended_);
    // Quiet for half the stall time: ask for a sign of life; quiet for all
    // of it: the peer is gone or stuck.
    const Clock::time_point ping_at = last_heard_ + stall_ / 2;
    const Clock::time_point give_up_at = last_heard_ + stall_;
    const Clock::time_point now = Clock::now();
    if (now >= ping_at && !pinged_) {
      pinged_ = true;
      pinged_at_ = now;
      if (auto sent = SendFrame(ws::Opcode::kPing, "varo"); !sent) {
        return std::unexpected(sent.error());
      }
    }
    if (now >= deadline || now >= give_up_at) {
      // A last look at what came before this wait, or the socket, ends.
      auto read = ReadSome(milliseconds(0));
      if (!read) return std::unexpected(read.error());
      if (*read || ended_) continue;
      if (now >= give_up_at) {
        return Fail("nothing arrived for " + std::to_string(stall_.count()) + " ms");
      }
      return std::nullopt;
    }
    const Clock::time_point next = std::min({deadline, pinged_ ? give_up_at : ping_at});
    auto read = ReadSome(std::max(milliseconds(1), Until(next)));
    if (!read) return std::unexpected(read.error());
  }
}

error::Status CurlWebSocket::Handshake(
    const std::string& host, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& headers,
    Clock::time_point deadline) {
  std::string nonce(16, '\0');
  for (char& byte : nonce) byte = static_cast<char>(random_());
  const std::string key = text::Base64Encode(nonce);
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n";
  if (auto sent = SendAll(request, deadline); !sent) return sent;

  std::string head;
  for (;;) {
    char byte;
    size_t n = 0;
    const CURLcode code = curl_easy_recv(handle_, &byte, 1, &n);
    if (code == CURLE_OK && n == 1) {
      head.push_back(byte);
      // The head is read byte by byte so that no frame after it is taken.
      if (head.ends_with("\r\n\r\n")) break;
      if (head.size() > kMaxHandshakeBytes) return Fail("the opening answer is too long");
      continue;
    }
    if (code == CURLE_OK) return Fail("the connection was closed before an answer");
    if (code != CURLE_AGAIN) return Fail(std::string("receive: ") + curl_easy_strerror(code));
    const milliseconds left = Until(deadline);
    pollfd ready{socket_, POLLIN, 0};
    if (left.count() == 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      return Fail("no answer to the opening request in time");
    }
  }
  const std::string status_line = head.substr(0, head.find("\r\n"));
  const size_t space = status_line.find(' ');
  const std::string status = space == std::string::npos ? status_line : status_line.substr(space + 1);
  if (!status.starts_with("101")) return Fail("the peer answered " + status);
  if (!text::EqualFold(HeaderValue(head, "Upgrade"), "websocket") ||
      HeaderValue(head, "Sec-WebSocket-Accept") != ws::AcceptKey(key)) {
    return Fail("the peer's answer does not accept this socket");
  }
  last_heard_ = Clock::now();
  return {};
}

}  // namespace

error::Result<std::unique_ptr<WebSocket>> OpenWebSocket(
    const Options& options, const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  GlobalInit();
  // libcurl connects as for the matching HTTP address; the path and host
  // go into the opening request written here.
  std::string http_url;
  if (url.starts_with("wss://")) {
    http_url = "https://" + url.substr(6);
  } else if (url.starts_with("ws://")) {
    http_url = "http://" + url.substr(5);
  } else {
    return error::Errorf("open \"%s\": not a WebSocket address", url);
  }
  CURLU* parsed = curl_url();
  const CURLUcode parse = curl_url_set(parsed, CURLUPART_URL, http_url.c_str(), 0);
  char* host = nullptr;
  char* port = nullptr;
  char* path = nullptr;
  char* query = nullptr;
  if (parse == CURLUE_OK) {
    curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    curl_url_get(parsed, CURLUPART_PORT, &port, 0);
    curl_url_get(parsed, CURLUPART_PATH, &path, 0);
    curl_url_get(parsed, CURLUPART_QUERY, &query, 0);
  }
  std::string host_text = host != nullptr ? host : "";
  if (port != nullptr) host_text += std::string(":") + port;
  std::string target = path != nullptr ? path : "/";
  if (query != nullptr) target += std::string("?") + query;
  for (char* part : {host, port, path, query}) curl_free(part);
  curl_url_cleanup(parsed);
  if (parse != CURLUE_OK) {
    return error::Errorf("open \"%s\": %s", url, curl_url_strerror(parse));
  }

  CURL* handle = curl_easy_init();
  if (handle == nullptr) return error::Errorf("open \"%s\": unable to start a transfer", url);
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_URL, http_url.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
  // The upgrade is an HTTP/1.1 exchange: a server must not be offered
  // HTTP/2 when the TLS handshake chooses the protocol.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  SetConnectionOptions(handle, options);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    const std::string reason = detail[0] != '\0' ? detail : curl_easy_strerror(code);
    curl_easy_cleanup(handle);
    return error::Errorf("open \"%s\": %s", url, reason);
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket);
  auto opened = std::make_unique<CurlWebSocket>(handle, socket, options.stall_timeout);
  if (auto shook = opened->Handshake(host_text, target, headers,
                                     Clock::now() + options.connect_timeout);
      !shook) {
    return error::Errorf("open \"%s\": %s", url, shook.error().message);
  }
  return opened;
}

}  // namespace https
