// The WinHTTP implementation of websocket.h, for the Windows build, with
// WinHTTP's own WebSocket calls.
//
// The handles are asynchronous (WINHTTP_FLAG_ASYNC). A synchronous
// WinHttpWebSocketReceive waits without a limit: on an idle connection
// WinHTTP sends a keep-alive and goes on waiting, and under Wine neither
// closing the WebSocket handle nor the request's ends the wait, so a thread
// blocked in it could never be joined. A pending asynchronous receive is
// cancelled when its handle is closed. One receive is always pending: its
// completion, on a thread of WinHTTP's, joins the fragments of a message,
// queues whole messages and starts the next receive; Receive waits on a
// condition variable for a message, a failure or its own time, whichever
// comes first.
//
// WinHTTP has no call to send a ping. Its keep-alive is an unasked pong
// (every 15 s at the shortest), which keeps the connection in use and lets
// TCP notice a peer that is gone, but asks the peer for no answer. A quiet
// peer can't be told from a stuck one here, and the client's event socket is
// quiet between games: failing it after the stall time would only reopen it
// every half minute. So silence alone never fails the socket on Windows; a
// peer that is gone fails it through the connection.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "https/websocket.h"
#include "https/websocket_frames.h"
#include "https/winhttp_common.h"
#include "text/windows_text.h"

namespace https {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes per receive; a larger message arrives in several.
constexpr DWORD kReceiveChunk = 16 << 10;

// WinHTTP refuses a shorter keep-alive interval.
constexpr DWORD kShortestKeepAlive = 15000;

struct Shared;

// What a handle carries as its callback context: which handle it is, of
// which socket.
struct Tag {
  Shared* shared;
  bool socket;  // the WebSocket handle, else the opening request's
};

// What WinHTTP's callbacks and the WebSocket object share. WinHTTP calls
// back on threads of its own, also after the object is gone (a cancelled
// receive, the handles' closing), so this lives until the owner and every
// handle that carries one of its tags have let go: a handle does when
// WinHTTP reports its closing, its last callback.
struct Shared {
  Tag request_tag{this, false};
  Tag socket_tag{this, true};

  // Guards everything below up to issue_mu, and is never held while calling
  // WinHTTP, which may call back on the calling thread.
  std::mutex mu;
  std::condition_variable cv;
  int refs = 1;  // the owner, and each tagged handle not yet closed

  // The step of the opening request under way (sending, then waiting for
  // the answer's header).
  bool step_done = false;
  DWORD step_error = 0;

  std::deque<std::string> messages;    // whole, not yet taken
  std::string partial;                 // the fragments so far of the next
  std::optional<std::string> failure;  // why the socket is of no more use
  bool heard = false;                  // a receive completed
  Clock::time_point last_heard = Clock::now();  // the last receive's completion

  // The message being sent: WinHTTP reads it until the send completes.
  std::string outgoing;
  bool send_done = false;
  DWORD send_error = 0;

  // Guards the use of the WebSocket handle from callbacks against its
  // closing: once `closing` is set, no callback calls WinHTTP with it.
  // Recursive, as a receive may complete on the thread that started it.
  std::recursive_mutex issue_mu;
  bool closing = false;  // guarded by issue_mu

  // Written by WinHTTP while a receive is pending, read by its completion;
  // one receive at a time, so nobody else touches it.
  std::vector<char> buffer = std::vector<char>(kReceiveChunk);

  void Retain() {
    std::lock_guard lock(mu);
    ++refs;
  }
  // Drops one reference; the last one deletes this.
  void Release() {
    bool last = false;
    {
      std::lock_guard lock(mu);
      last = --refs == 0;
    }
    if (last) delete this;
  }
  // Records why the socket failed, unless it failed already.
  void Fail(std::string why) {
    {
      std::lock_guard lock(mu);
      if (!failure) failure = std::move(why);
    }
    cv.notify_all();
  }
};

// Starts the next receive on `socket`, unless the socket is closing.
void StartReceive(Shared& shared, HINTERNET socket) {
  std::lock_guard issue(shared.issue_mu);
  if (shared.closing) return;
  // Asynchronous: the result comes to OnStatus.
  const DWORD error = WinHttpWebSocketReceive(socket, shared.buffer.data(), kReceiveChunk,
                                              nullptr, nullptr);
  if (error != ERROR_SUCCESS) shared.Fail("receive: " + WinHttpReason(error));
}

// A receive completed with `status`.
void Received(Shared& shared, HINTERNET socket, const WINHTTP_WEB_SOCKET_STATUS& status) {
  std::optional<std::string> failure;
  if (status.eBufferType == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
    USHORT code = 0;
    char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH] = {};
    DWORD reason_size = 0;
    std::string payload;  // none when WinHTTP cannot say, as for an empty one
    std::lock_guard issue(shared.issue_mu);
    if (!shared.closing &&
        WinHttpWebSocketQueryCloseStatus(socket, &code, reason, sizeof reason, &reason_size) ==
            ERROR_SUCCESS &&
        code != WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS) {
      payload = websocket::ClosePayload(code, std::string_view(reason, reason_size));
    }
    failure = "the peer closed the socket: " + websocket::DescribeClose(payload);
  } else if (status.eBufferType == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE ||
             status.eBufferType == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE) {
    failure = "the peer sent a binary message, where text was expected";
  }
  bool failed = false;
  {
    std::lock_guard lock(shared.mu);
    shared.heard = true;
    shared.last_heard = Clock::now();
    if (!failure) {
      shared.partial.append(shared.buffer.data(), status.dwBytesTransferred);
      if (shared.partial.size() > websocket::kMaxMessageBytes) {
        failure = fmt::format("a message larger than {} bytes", websocket::kMaxMessageBytes);
      } else if (status.eBufferType == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
        shared.messages.push_back(std::move(shared.partial));
        shared.partial.clear();
      }
    }
    if (failure && !shared.failure) shared.failure = std::move(failure);
    failed = shared.failure.has_value();
  }
  shared.cv.notify_all();
  if (!failed) StartReceive(shared, socket);
}

void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                       DWORD /*length*/) {
  const auto* tag = reinterpret_cast<const Tag*>(context);
  if (tag == nullptr) return;  // the session's and the connection's
  Shared& shared = *tag->shared;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      if (!tag->socket) {
        {
          std::lock_guard lock(shared.mu);
          shared.step_done = true;
        }
        shared.cv.notify_all();
      }
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (tag->socket) {
        Received(shared, handle, *static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(info));
      }
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      if (tag->socket) {
        {
          std::lock_guard lock(shared.mu);
          shared.send_done = true;
        }
        shared.cv.notify_all();
      }
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      if (!tag->socket) {
        const auto& result = *static_cast<const WINHTTP_ASYNC_RESULT*>(info);
        {
          std::lock_guard lock(shared.mu);
          shared.step_done = true;
          shared.step_error = result.dwError;
        }
        shared.cv.notify_all();
      } else {
        const auto& result = *static_cast<const WINHTTP_WEB_SOCKET_ASYNC_RESULT*>(info);
        const DWORD error = result.AsyncResult.dwError;
        if (result.Operation == WINHTTP_WEB_SOCKET_SEND_OPERATION) {
          {
            std::lock_guard lock(shared.mu);
            shared.send_done = true;
            shared.send_error = error;
          }
          shared.cv.notify_all();
        } else if (result.Operation == WINHTTP_WEB_SOCKET_RECEIVE_OPERATION) {
          shared.Fail("receive: " + WinHttpReason(error));
        }
      }
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      shared.Release();  // nothing more comes for this handle
      break;
    default:
      break;
  }
}

// Thread-safety: the object is used by one thread at a time, as the header
// says; its members other than shared_ are that thread's alone. What
// WinHTTP's threads touch is in Shared, under its locks.
class WinHttpWebSocket final : public WebSocket {
 public:
  WinHttpWebSocket(const Options& options, std::string url)
      : options_(options), url_(std::move(url)), shared_(new Shared) {}

  ~WinHttpWebSocket() override {
    Close(true);
    request_.Close();
    connection_.Close();
    session_.Close();
    shared_->Release();
  }
  WinHttpWebSocket(const WinHttpWebSocket&) = delete;
  WinHttpWebSocket& operator=(const WinHttpWebSocket&) = delete;

  error::Status Open(const std::vector<std::pair<std::string, std::string>>& headers);

  error::Status Send(std::string_view text) override {
    bool failed = false;
    {
      std::lock_guard lock(shared_->mu);
      failed = shared_->failure.has_value();
      if (!failed) {
        shared_->outgoing.assign(text);
        shared_->send_done = false;
        shared_->send_error = 0;
      }
    }
    if (failed) return Failed();
    const DWORD error = WinHttpWebSocketSend(
        socket_.h, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, shared_->outgoing.data(),
        static_cast<DWORD>(shared_->outgoing.size()));
    if (error != ERROR_SUCCESS) {
      shared_->Fail("send: " + WinHttpReason(error));
      return Failed();
    }
    // Our messages are small: a send that the connection does not take
    // within the stall time finds a connection that is stuck.
    std::unique_lock lock(shared_->mu);
    if (!shared_->cv.wait_for(lock, options_.stall_timeout,
                              [&] { return shared_->send_done || shared_->failure; })) {
      shared_->failure = fmt::format("send: not sent within {} ms",
                                     options_.stall_timeout.count());
    } else if (shared_->send_done && shared_->send_error != 0 && !shared_->failure) {
      shared_->failure = "send: " + WinHttpReason(shared_->send_error);
    }
    if (shared_->failure) {
      lock.unlock();
      return Failed();
    }
    return {};
  }

  bool Heard() const override {
    std::lock_guard lock(shared_->mu);
    return shared_->heard;
  }

  Clock::time_point LastHeard() const override {
    std::lock_guard lock(shared_->mu);
    return shared_->last_heard;
  }

  // WinHTTP has no call to send a ping: the events above ask in their own
  // protocol instead.
  error::Result<bool> Ping() override { return false; }
  bool PingUnanswered(std::chrono::milliseconds) const override { return false; }

  error::Result<std::optional<std::string>> Receive(std::chrono::milliseconds wait) override {
    const auto until = Clock::now() + wait;
    std::unique_lock lock(shared_->mu);
    for (;;) {
      // What came before a failure is still handed out, in order.
      if (!shared_->messages.empty()) {
        std::string message = std::move(shared_->messages.front());
        shared_->messages.pop_front();
        return message;
      }
      if (shared_->failure) {
        lock.unlock();
        return Failed();
      }
      if (Clock::now() >= until) return std::nullopt;
      shared_->cv.wait_until(lock, until);
    }
  }

 private:
  // The socket's failure as this call's error, the socket closed: why it
  // failed the first time, that it is closed after. The caller holds no
  // lock.
  std::unexpected<error::Error> Failed() {
    Close(false);
    std::lock_guard lock(shared_->mu);
    if (std::exchange(reported_, true)) {
      return error::Errorf("the socket is closed: %s", *shared_->failure);
    }
    return error::Errorf("%s", *shared_->failure);
  }

  // Closes the WebSocket handle, which cancels the pending receive; `polite`
  // first tells a peer that is still there that we leave (without waiting
  // for its answer).
  void Close(bool polite) {
    if (socket_.h == nullptr) return;
    {
      std::lock_guard issue(shared_->issue_mu);
      shared_->closing = true;
    }
    bool failed = true;
    {
      std::lock_guard lock(shared_->mu);
      failed = shared_->failure.has_value();
      if (!failed) shared_->failure = "the socket is closed";
    }
    if (polite && !failed) {
      WinHttpWebSocketShutdown(socket_.h, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
    }
    socket_.Close();
  }

  const Options options_;
  const std::string url_;
  Shared* const shared_;
  bool reported_ = false;  // whether a call returned the failure already
  Internet session_;
  Internet connection_;
  Internet request_;  // until the upgrade
  Internet socket_;
};

error::Status WinHttpWebSocket::Open(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  const auto fail = [&](const char* step, DWORD code) {
    return error::Errorf("open \"%s\": %s: %s", url_, step, WinHttpReason(code));
  };
  // WinHTTP knows the addresses of HTTP only: a wss address is the https
  // one it upgrades from, a ws one the http one.
  std::string http_url;
  if (url_.starts_with("wss://")) {
    http_url = "https://" + url_.substr(6);
  } else if (url_.starts_with("ws://")) {
    http_url = "http://" + url_.substr(5);
  } else {
    return error::Errorf("open \"%s\": not a WebSocket address", url_);
  }
  if (const auto port = UrlPortText(http_url);
      port.find_first_not_of("0123456789") != std::string::npos) {
    return error::Errorf("parse \"%s\": invalid port \"%s\"", url_, port);
  }
  if (options_.verification == Verification::kTrustStore && !options_.ca_file.empty()) {
    // The opening request carries the caller's headers (a password, for
    // the client's socket) and WinHTTP shows the certificate only after
    // sending it, too late to check the chain against a CA file of ours.
    return error::Errorf("open \"%s\": a CA file is not supported for WebSocket", url_);
  }
  const std::wstring wide = text::Widen(http_url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
    return error::Errorf("parse \"%s\": %s", url_, WinHttpReason(GetLastError()));
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const DWORD access = options_.proxy == Proxy::kNone ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                      : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
  session_.h = WinHttpOpen(L"varo", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                           WINHTTP_FLAG_ASYNC);
  if (session_.h == nullptr && access == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY) {
    // Before Windows 8.1: the system's configured proxy.
    session_.h = WinHttpOpen(L"varo", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (session_.h == nullptr) return fail("open session", GetLastError());
  // Resolving, connecting and sending the request (with the TLS handshake)
  // within the connect time, and the answer within as long again.
  const int connect = static_cast<int>(options_.connect_timeout.count());
  WinHttpSetTimeouts(session_.h, connect, connect, connect, connect);
  // Before the connection and request exist: they take the callback over.
  if (WinHttpSetStatusCallback(session_.h, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return fail("set callback", GetLastError());
  }
  connection_.h = WinHttpConnect(session_.h, host.c_str(), parts.nPort, 0);
  if (connection_.h == nullptr) return fail("connect", GetLastError());
  request_.h = WinHttpOpenRequest(connection_.h, L"GET", path.c_str(), nullptr,
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (request_.h == nullptr) return fail("open request", GetLastError());
  // From here the request's closing is reported to the tag, which then lets
  // go of its reference.
  DWORD_PTR request_context = reinterpret_cast<DWORD_PTR>(&shared_->request_tag);
  shared_->Retain();
  if (!WinHttpSetOption(request_.h, WINHTTP_OPTION_CONTEXT_VALUE, &request_context,
                        sizeof request_context)) {
    shared_->Release();
    return fail("set context", GetLastError());
  }
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request_.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
  if (options_.verification == Verification::kOff) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    WinHttpSetOption(request_.h, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  // The wait for the whole header has a limit of its own (90 s unless told).
  DWORD answer = static_cast<DWORD>(connect);
  WinHttpSetOption(request_.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer, sizeof answer);
  if (!WinHttpSetOption(request_.h, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
    return fail("ask for the upgrade", GetLastError());
  }

  // Each step completes through OnStatus. WinHTTP bounds each by the times
  // above; this bound is in case it does not.
  const auto step_limit = 2 * options_.connect_timeout + std::chrono::seconds(1);
  const auto step = [&](const char* name, auto start) -> error::Status {
    {
      std::lock_guard lock(shared_->mu);
      shared_->step_done = false;
      shared_->step_error = 0;
    }
    if (!start()) return fail(name, GetLastError());
    std::unique_lock lock(shared_->mu);
    if (!shared_->cv.wait_for(lock, step_limit, [&] { return shared_->step_done; })) {
      return fail(name, ERROR_WINHTTP_TIMEOUT);
    }
    if (shared_->step_error != 0) return fail(name, shared_->step_error);
    return {};
  };
  std::wstring header_text;
  for (const auto& [name, value] : headers) header_text += text::Widen(name + ": " + value) + L"\r\n";
  if (auto sent = step("send", [&] {
        return WinHttpSendRequest(
            request_.h, header_text.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_text.c_str(),
            header_text.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
            request_context);
      });
      !sent) {
    return sent;
  }
  if (auto answered = step("receive", [&] { return WinHttpReceiveResponse(request_.h, nullptr); });
      !answered) {
    return answered;
  }

  DWORD code = 0;
  DWORD size = sizeof code;
  WinHttpQueryHeaders(request_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  if (code != HTTP_STATUS_SWITCH_PROTOCOLS) {
    return error::Errorf("open \"%s\": the peer answered %d %s", url_, static_cast<int>(code),
                         text::Narrow(QueryHeader(request_.h, WINHTTP_QUERY_STATUS_TEXT)));
  }
  // The socket inherits the request's times, and a receive on it may wait
  // for the next game: no limit of WinHTTP's may end it.
  WinHttpSetTimeouts(request_.h, connect, connect, connect, 0);
  shared_->Retain();  // for the WebSocket handle, until its closing
  socket_.h = WinHttpWebSocketCompleteUpgrade(
      request_.h, reinterpret_cast<DWORD_PTR>(&shared_->socket_tag));
  if (socket_.h == nullptr) {
    const DWORD error = GetLastError();
    shared_->Release();
    return fail("upgrade", error);
  }
  request_.Close();  // the WebSocket handle goes on alone
  // WinHTTP accepts the keep-alive interval on the WebSocket handle only.
  // An unasked pong every half stall time (when WinHTTP allows one so
  // often) keeps the connection in use; see the top of this file.
  DWORD keep_alive = std::max<DWORD>(kShortestKeepAlive, static_cast<DWORD>(options_.stall_timeout.count() / 2));
  WinHttpSetOption(socket_.h, WINHTTP_OPTION_WEB_SOCKET_KEEPALIVE_INTERVAL, &keep_alive,
                   sizeof keep_alive);
  StartReceive(*shared_, socket_.h);
  return {};
}

}  // namespace

error::Result<std::unique_ptr<WebSocket>> OpenWebSocket(
    const Options& options, const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  auto socket = std::make_unique<WinHttpWebSocket>(options, url);
  if (auto opened = socket->Open(headers); !opened) return std::unexpected(opened.error());
  return socket;
}

}  // namespace https
