// The fake client's event socket, seen from a WebSocket client of the tests'
// own: the frames of https::websocket over a bare OpenSSL connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_client_api.h"
#include "https/websocket_frames.h"
#include "json/parse.h"
#include "text/base64.h"

namespace https::websocket {

// A message as a failed expectation shows it.
void PrintTo(const Message& message, std::ostream* out) {
  *out << "opcode " << static_cast<int>(message.opcode) << " \"" << message.payload << "\"";
}

}  // namespace https::websocket

namespace {

namespace websocket = https::websocket;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using websocket::Opcode;

constexpr char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr milliseconds kPatience{5000};
// How long a socket that should stay quiet is watched.
constexpr milliseconds kQuiet{400};

// One connection to the fake's event socket: the upgrade, then frames.
class TestSocket {
 public:
  TestSocket(int port, const std::string& token, const std::string& key = kKey) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) return;
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAuthorization: Basic " + text::Base64Encode("riot:" + token) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    if (!key.empty()) request += "Sec-WebSocket-Key: " + key + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n\r\n";
    Write(request);
    std::string bytes;
    while (bytes.find("\r\n\r\n") == std::string::npos) {
      const std::string more = Read(kPatience);
      if (more.empty()) return;
      bytes += more;
    }
    const size_t end = bytes.find("\r\n\r\n") + 4;
    head_ = bytes.substr(0, end);
    status_ = std::stoi(head_.substr(head_.find(' ') + 1, 3));
    if (status_ == 101) reader_.Append(std::string_view(bytes).substr(end));
  }
  ~TestSocket() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;

  // The upgrade's answer: its status, and its head.
  int status() const { return status_; }
  const std::string& head() const { return head_; }

  void Send(Opcode opcode, std::string_view payload) {
    Write(websocket::EncodeFrame(opcode, payload, websocket::Mask{1, 2, 3, 4}));
  }
  void SendText(std::string_view text) { Send(Opcode::kText, text); }
  void SendRaw(std::string_view bytes) { Write(bytes); }

  // The next message, or nothing when none came within `wait` or the
  // connection ended (ended() tells which).
  std::optional<websocket::Message> Receive(milliseconds wait = kPatience) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
      auto next = reader_.Next();
      EXPECT_TRUE(next.has_value()) << next.error().message;
      if (!next) return std::nullopt;
      if (*next) return std::move(**next);
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      const std::string bytes = Read(left);
      if (bytes.empty()) return std::nullopt;
      reader_.Append(bytes);
    }
  }

  // The next text message's text, or "" when none came.
  std::string ReceiveText(milliseconds wait = kPatience) {
    const auto message = Receive(wait);
    if (!message) return "";
    EXPECT_EQ(message->opcode, Opcode::kText);
    return message->payload;
  }

  // The texts that arrive before the pong of a ping sent now: what the
  // server sent before it read the ping.
  std::vector<std::string> TextsBeforePong() {
    Send(Opcode::kPing, "mark");
    std::vector<std::string> texts;
    for (;;) {
      const auto message = Receive();
      if (!message) {
        ADD_FAILURE() << "no pong came";
        return texts;
      }
      if (message->opcode == Opcode::kPong) return texts;
      texts.push_back(message->payload);
    }
  }

  // Whether the connection ended, as the last Receive found.
  bool ended() const { return ended_; }

 private:
  void Write(std::string_view bytes) {
    ASSERT_NE(ssl_, nullptr);
    ASSERT_EQ(SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
  }

  // What arrives within `wait`: "" when nothing did, or the connection ended.
  std::string Read(milliseconds wait) {
    if (ssl_ == nullptr || ended_) return "";
    if (SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return "";
    }
    char buffer[4096];
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n <= 0) {
      ended_ = true;
      return "";
    }
    return std::string(buffer, static_cast<size_t>(n));
  }

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  int status_ = 0;
  std::string head_;
  bool ended_ = false;
  websocket::Reader reader_{websocket::Sender::kServer};
};

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The data of a phase event, or "" when `text` is none.
std::string PhaseOfEvent(const std::string& text) {
  const auto event = json::Parse(text, json::Extent::kWholeText);
  if (!event || event->kind() != json::Kind::kList || event->AsList().size() != 3) return "";
  const auto& body = event->AsList()[2].AsObject();
  return body.find("data")->second.AsString();
}

std::string Subscribe(const std::string& topic) { return "[5, \"" + topic + "\"]"; }

// A socket whose welcome has arrived and that is subscribed to `topic`.
void Subscribed(TestSocket& socket, const std::string& topic = fake::kPhaseTopic) {
  ASSERT_EQ(socket.status(), 101) << socket.head();
  ASSERT_THAT(socket.ReceiveText(), testing::StartsWith("[0,"));
  socket.SendText(Subscribe(topic));
  // Answered with an empty text once taken (a pong may pass the answer).
  std::vector<std::string> got;
  for (int look = 0; look < 3 && got.empty(); ++look) got = socket.TextsBeforePong();
  ASSERT_THAT(got, testing::ElementsAre(""));
}

TEST(FakeEventSocketTest, UpgradesItDoesNotServeAreAnsweredAndRecorded) {
  struct Case {
    const char* name;
    const char* token;
    fake::EventSocket behaviour;
    const char* key;
    int status;
  };
  const Case cases[] = {
      {"a wrong token", "wrong", fake::EventSocket::kServe, kKey, 401},
      {"a wrong token, silent", "wrong", fake::EventSocket::kSilent, kKey, 401},
      {"refused", "test-token", fake::EventSocket::kRefuse, kKey, 404},
      {"no key", "test-token", fake::EventSocket::kServe, "", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::ClientApi api;
    api.SetEventSocket(c.behaviour);
    TestSocket socket(api.port(), c.token, c.key);
    EXPECT_EQ(socket.status(), c.status) << socket.head();
    EXPECT_THAT(socket.head(), testing::Not(testing::HasSubstr("Sec-WebSocket-Accept")));
    EXPECT_EQ(api.OpenEventSockets(), 0);
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/");
    EXPECT_EQ(requests[0].Header("Upgrade"), "websocket");
  }
}

TEST(FakeEventSocketTest, SubscribersGetEachPushedPhaseAsAWampEvent) {
  fake::ClientApi api("s3cret");
  TestSocket phases(api.port(), "s3cret");
  ASSERT_EQ(phases.status(), 101) << phases.head();
  EXPECT_THAT(phases.head(), testing::HasSubstr("\r\nSec-WebSocket-Accept: " +
                                                websocket::AcceptKey(kKey) + "\r\n"));
  EXPECT_THAT(phases.ReceiveText(), testing::StartsWith("[0,"));  // the welcome
  // In two fragments, as any message may come.
  const websocket::Mask mask{9, 8, 7, 6};
  std::string first =
      websocket::EncodeFrame(Opcode::kText, "[5, \"OnJsonApiEvent_lol-gameflow", mask);
  first[0] = static_cast<char>(first[0] & 0x7F);  // not the last fragment
  phases.SendRaw(first);
  phases.SendRaw(websocket::EncodeFrame(Opcode::kContinuation, "_v1_gameflow-phase\"]", mask));

  TestSocket everything(api.port(), "s3cret");
  ASSERT_EQ(everything.status(), 101) << everything.head();
  everything.SendText(Subscribe("OnJsonApiEvent"));
  everything.SendText(R"([2, "call-1", "/lol-summoner/v1/current-summoner"])");

  TestSocket unsubscribed(api.port(), "s3cret");
  ASSERT_EQ(unsubscribed.status(), 101) << unsubscribed.head();
  unsubscribed.SendText(Subscribe(fake::kPhaseTopic));
  unsubscribed.SendText(R"([6, "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase"])");

  // Each subscription and unsubscription is answered with an empty text (a
  // call is not); the answers are sent as events are, so a pong may pass
  // them: what each socket got is counted over both looks.
  auto phases_got = phases.TextsBeforePong();
  auto everything_got = everything.TextsBeforePong();
  auto unsubscribed_got = unsubscribed.TextsBeforePong();
  EXPECT_EQ(api.EventSubscriptions(), 3);
  EXPECT_EQ(api.OpenEventSockets(), 3);

  api.PushPhase("InProgress");
  for (auto [socket, got] : {std::pair{&phases, &phases_got}, {&everything, &everything_got},
                             {&unsubscribed, &unsubscribed_got}}) {
    const auto later = socket->TextsBeforePong();
    got->insert(got->end(), later.begin(), later.end());
  }
  EXPECT_THAT(phases_got,
              testing::ElementsAre("", R"([8,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase",)"
                                       R"({"data":"InProgress","eventType":"Update",)"
                                       R"("uri":"/lol-gameflow/v1/gameflow-phase"}])"));
  EXPECT_THAT(everything_got,
              testing::ElementsAre(testing::StartsWith("[0,"), "",
                                   R"([8,"OnJsonApiEvent",{"data":"InProgress",)"
                                   R"("eventType":"Update",)"
                                   R"("uri":"/lol-gameflow/v1/gameflow-phase"}])"));
  EXPECT_THAT(unsubscribed_got, testing::ElementsAre(testing::StartsWith("[0,"), "", ""));
}

TEST(FakeEventSocketTest, TheSessionScriptPushesEachPhaseItMovesTo) {
  struct Case {
    const char* name;
    std::vector<std::string> sessions;
    int reads;
    std::vector<std::string> pushed;
  };
  const Case cases[] = {
      {"a new phase at once", {fake::SessionBody("Lobby")}, 0, {"Lobby"}},
      {"the phase pushed last not again", {fake::SessionBody("None")}, 2, {}},
      {"each read moves on",
       {fake::SessionBody("ChampSelect"), fake::SessionBody("InProgress"),
        fake::RealisticSession("EndOfGame", "p", 0)},
       4,
       {"ChampSelect", "InProgress", "EndOfGame"}},
      {"a phase that lasts pushed once",
       {fake::SessionBody("Lobby"), fake::SessionBody("Lobby"), fake::SessionBody("ChampSelect")},
       2,
       {"Lobby", "ChampSelect"}},
      {"a body without a phase pushes nothing",
       {"<html>busy</html>", R"({"phase":7})", fake::SessionBody("Lobby")},
       2,
       {"Lobby"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::ClientApi api;
    TestSocket socket(api.port(), api.token());
    Subscribed(socket);
    api.SetSessions(c.sessions);
    httplib::SSLClient client("127.0.0.1", api.port());
    client.enable_server_certificate_verification(false);
    client.set_basic_auth("riot", api.token().c_str());
    for (int i = 0; i < c.reads; ++i) {
      const auto read = client.Get(fake::kSessionPath);
      ASSERT_TRUE(read) << httplib::to_string(read.error());
      EXPECT_EQ(read->body, c.sessions[std::min<size_t>(i, c.sessions.size() - 1)]);
    }
    std::vector<std::string> pushed;
    for (const std::string& text : socket.TextsBeforePong()) pushed.push_back(PhaseOfEvent(text));
    EXPECT_EQ(pushed, c.pushed);
  }
}

TEST(FakeEventSocketTest, DroppedSocketsEndWithoutACloseAndTheApiStaysUp) {
  fake::ClientApi api;
  TestSocket first(api.port(), api.token());
  TestSocket second(api.port(), api.token());
  Subscribed(first);
  Subscribed(second);
  ASSERT_EQ(api.OpenEventSockets(), 2);

  api.DropEventSockets();
  EXPECT_EQ(api.OpenEventSockets(), 0);
  for (TestSocket* socket : {&first, &second}) {
    EXPECT_EQ(socket->Receive(), std::nullopt);  // not even a close frame
    EXPECT_TRUE(socket->ended());
  }
  httplib::SSLClient client("127.0.0.1", api.port());
  client.enable_server_certificate_verification(false);
  client.set_basic_auth("riot", api.token().c_str());
  const auto summoner = client.Get(fake::kSummonerPath);
  ASSERT_TRUE(summoner) << httplib::to_string(summoner.error());
  EXPECT_EQ(summoner->status, 200);

  TestSocket again(api.port(), api.token());
  Subscribed(again);
  api.PushPhase("Lobby");
  EXPECT_EQ(PhaseOfEvent(again.ReceiveText()), "Lobby");
}

TEST(FakeEventSocketTest, ACloseIsAnsweredWithItsCodeAndEndsTheSocket) {
  fake::ClientApi api;
  TestSocket socket(api.port(), api.token());
  Subscribed(socket);
  socket.Send(Opcode::kClose, websocket::ClosePayload(1001, "going away"));
  const auto close = socket.Receive();
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->opcode, Opcode::kClose);
  EXPECT_EQ(websocket::DescribeClose(close->payload), "1001");
  EXPECT_EQ(socket.Receive(), std::nullopt);
  EXPECT_TRUE(socket.ended());
  EXPECT_TRUE(WaitFor([&] { return api.OpenEventSockets() == 0; }));
}

TEST(FakeEventSocketTest, ASilentSocketSendsNothingUntilServedAgain) {
  fake::ClientApi api;
  TestSocket before(api.port(), api.token());
  Subscribed(before);
  api.SetEventSocket(fake::EventSocket::kSilent);
  TestSocket during(api.port(), api.token());
  ASSERT_EQ(during.status(), 101) << during.head();
  during.SendText(Subscribe(fake::kPhaseTopic));
  api.PushPhase("ChampSelect");
  for (TestSocket* socket : {&before, &during}) {
    socket->Send(Opcode::kPing, "anyone?");
    EXPECT_EQ(socket->Receive(kQuiet), std::nullopt);  // no welcome, event or pong
    EXPECT_FALSE(socket->ended());
  }
  EXPECT_EQ(api.OpenEventSockets(), 2);
  EXPECT_TRUE(WaitFor([&] { return api.EventSubscriptions() == 2; }));

  // What went unsent is lost; what comes now is sent.
  api.SetEventSocket(fake::EventSocket::kServe);
  api.PushPhase("InProgress");
  for (TestSocket* socket : {&before, &during}) {
    EXPECT_THAT(socket->TextsBeforePong(), testing::ElementsAre(testing::HasSubstr("InProgress")));
  }
}

TEST(FakeEventSocketTest, StopEndsOpenSocketsPromptly) {
  fake::ClientApi api;
  TestSocket served(api.port(), api.token());
  Subscribed(served);
  api.SetEventSocket(fake::EventSocket::kSilent);
  TestSocket silent(api.port(), api.token());
  ASSERT_EQ(silent.status(), 101) << silent.head();
  ASSERT_TRUE(WaitFor([&] { return api.OpenEventSockets() == 2; }));

  const auto start = Clock::now();
  api.Stop();
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  for (TestSocket* socket : {&served, &silent}) {
    EXPECT_EQ(socket->Receive(), std::nullopt);
    EXPECT_TRUE(socket->ended());
  }
}

// An HTTPS client of `api`, its certificate unchecked.
std::unique_ptr<httplib::SSLClient> ClientOf(const fake::ClientApi& api) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", api.port());
  client->enable_server_certificate_verification(false);
  client->set_basic_auth("riot", api.token().c_str());
  return client;
}

// The event of a change of `uri` as the fake sends it on `topic`.
std::string EventText(const std::string& topic, const std::string& type, const std::string& uri,
                      const std::string& data) {
  return "[8,\"" + topic + "\",{\"data\":" + data + ",\"eventType\":\"" + type +
         "\",\"uri\":\"" + uri + "\"}]";
}

TEST(FakeEventSocketTest, ChampSelectIsServedWhileItLastsAndPushedAsItBeginsChangesAndEnds) {
  fake::ClientApi api;
  TestSocket session(api.port(), api.token());
  TestSocket everything(api.port(), api.token());
  TestSocket phases(api.port(), api.token());
  Subscribed(session, fake::kChampSelectTopic);
  Subscribed(everything, "OnJsonApiEvent");
  Subscribed(phases);
  const auto client = ClientOf(api);
  const auto served = [&] {
    const auto read = client->Get(fake::kChampSelectPath);
    if (!read) return std::pair<int, std::string>(0, httplib::to_string(read.error()));
    return std::pair(read->status, read->body);
  };
  const std::pair<int, std::string> outside(404, fake::kNoChampSelect);

  EXPECT_EQ(served(), outside);
  api.SetChampSelect("");  // nothing to end
  api.SetChampSelect(R"({"n":1})");
  EXPECT_EQ(served(), (std::pair<int, std::string>(200, R"({"n":1})")));
  TestSocket later(api.port(), api.token());
  Subscribed(later, fake::kChampSelectTopic);
  api.SetChampSelect(R"({"n":2})");
  api.SetChampSelect("");
  EXPECT_EQ(served(), outside);
  api.SetChampSelect("");

  const auto events = [](const std::string& topic, bool from_start) {
    const std::string uri = "/lol-champ-select/v1/session";
    std::vector<std::string> texts;
    if (from_start) texts.push_back(EventText(topic, "Create", uri, R"({"n":1})"));
    texts.push_back(EventText(topic, "Update", uri, R"({"n":2})"));
    texts.push_back(EventText(topic, "Delete", uri, "null"));
    return texts;
  };
  EXPECT_EQ(session.TextsBeforePong(), events(fake::kChampSelectTopic, true));
  EXPECT_EQ(everything.TextsBeforePong(), events("OnJsonApiEvent", true));
  EXPECT_EQ(later.TextsBeforePong(), events(fake::kChampSelectTopic, false));
  EXPECT_THAT(phases.TextsBeforePong(), testing::IsEmpty());
}

TEST(FakeEventSocketTest, EachChangeOfTheSettingsServedIsPushed) {
  fake::ClientApi api;
  TestSocket socket(api.port(), api.token());
  Subscribed(socket, fake::kInputSettingsTopic);
  const auto client = ClientOf(api);
  const auto patch = [&](const std::string& body) {
    const auto answer = client->Patch(fake::kSettingsPath, body, "application/json");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  };
  api.SetSettings("{}");  // the bytes served already
  api.SetSettings(R"({"a":1})");
  patch(R"({"b":2})");
  patch(R"({"b":2})");  // changes nothing
  api.SetPatchApplies(false);
  patch(R"({"c":3})");
  api.SetPatchApplies(true);
  api.SetPatchStatus(500);
  patch(R"({"d":4})");

  const auto update = [](const std::string& data) {
    return EventText(fake::kInputSettingsTopic, "Update", "/lol-game-settings/v1/input-settings",
                     data);
  };
  EXPECT_THAT(socket.TextsBeforePong(),
              testing::ElementsAre(update(R"({"a":1})"), update(R"({"b":2})")));
  EXPECT_EQ(api.settings(), R"({"b":2})");
}

// The member of `list` whose `key` is `value`, and how many members come
// before it; nullptr when none is.
std::pair<const json::Object*, size_t> Find(const json::List& list, const char* key,
                                            double value) {
  for (size_t i = 0; i < list.size(); ++i) {
    const json::Object& member = list[i].AsObject();
    const auto it = member.find(key);
    if (it != member.end() && it->second.AsNumber() == value) return {&member, i};
  }
  return {nullptr, 0};
}

double Number(const json::Object& object, const char* key) {
  return object.find(key)->second.AsNumber();
}

TEST(FakeSessionsTest, ChampSelectBodyShowsThePlayerOnlyWhereTheirCellIs) {
  using State = fake::ChampSelectState;
  struct Case {
    const char* name;
    State state;
  };
  const Case cases[] = {
      {"nothing hovered", State{.pick = 0}},
      {"a hover", State{.pick_intent = 103, .pick = 103}},
      {"locked in", State{.champion_id = 103, .pick = 103, .pick_completed = true}},
      {"traded for a team mate's", State{.champion_id = 89, .pick = 103, .pick_completed = true}},
      {"assigned, with a bench", State{.champion_id = 103, .bench = {22, 51}}},
      {"spectating", State{.spectating = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed =
        json::Parse(fake::ChampSelectBody(c.state, "the-puuid"), json::Extent::kWholeText);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const json::Object& session = parsed->AsObject();
    const double cell = Number(session, "localPlayerCellId");
    const json::List& team = session.find("myTeam")->second.AsList();
    const auto [player, before] = Find(team, "cellId", cell);
    ASSERT_NE(player, nullptr);
    // Neither the first entry nor the one at the cell's index.
    EXPECT_NE(before, 0u);
    EXPECT_NE(static_cast<double>(before), cell);
    EXPECT_EQ(player->find("puuid")->second.AsString(), "the-puuid");
    EXPECT_EQ(Number(*player, "championId"), c.state.champion_id);
    EXPECT_EQ(Number(*player, "championPickIntent"), c.state.pick_intent);
    // The others hold champions of their own; the team mate who traded
    // holds the one the player picked.
    const bool traded = c.state.champion_id == 89;
    for (const auto& other : team) {
      if (&other.AsObject() == player) continue;
      EXPECT_NE(Number(other.AsObject(), "championId"), traded ? 89 : 103);
    }
    if (traded) {
      EXPECT_EQ(Number(*Find(team, "cellId", 1).first, "championId"), 103);
    }

    // Each action of the player, in order: a ban before any pick.
    std::vector<std::string> own;
    std::optional<double> pick;
    bool completed = false;
    for (const auto& group : session.find("actions")->second.AsList()) {
      for (const auto& action : group.AsList()) {
        const json::Object& a = action.AsObject();
        if (Number(a, "actorCellId") != cell) continue;
        own.push_back(a.find("type")->second.AsString());
        if (own.back() == "pick") {
          pick = Number(a, "championId");
          completed = a.find("completed")->second.AsBool();
        }
      }
    }
    if (c.state.pick) {
      EXPECT_THAT(own, testing::ElementsAre("ban", "pick"));
      EXPECT_EQ(pick, *c.state.pick);
      EXPECT_EQ(completed, c.state.pick_completed);
    } else {
      EXPECT_THAT(own, testing::IsEmpty());
    }
    EXPECT_EQ(session.find("isSpectating")->second.AsBool(), c.state.spectating);
    EXPECT_EQ(session.find("benchEnabled")->second.AsBool(), !c.state.bench.empty());
    EXPECT_EQ(session.find("benchChampions")->second.AsList().size(), c.state.bench.size());
  }
}

}  // namespace
