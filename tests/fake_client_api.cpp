#include "fake_client_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "text/base64.h"
#include "testdata.h"

namespace fake {

ClientApi::ClientApi(std::string token, int port)
    : token_(std::move(token)), server_(port) {
  summoner_ = testdata::Read("summoner-2025-riotid-empty-names.json");
  sessions_ = {SessionBody("None")};
  server_.Handle("GET", kSummonerPath, [this](const Recorded& r) -> Reply {
    if (!Authorized(r)) return {401, R"({"httpStatus":401})"};
    std::lock_guard lock(mu_);
    if (!logged_in_) return {404, kNotLoggedIn};
    return {200, summoner_};
  });
  server_.Handle("GET", kSessionPath, [this](const Recorded& r) -> Reply {
    if (!Authorized(r)) return {401, R"({"httpStatus":401})"};
    std::lock_guard lock(mu_);
    const std::string& body = sessions_[next_session_];
    if (next_session_ + 1 < sessions_.size()) ++next_session_;
    return {200, body};
  });
  server_.Handle("GET", kSettingsPath, [this](const Recorded& r) -> Reply {
    if (!Authorized(r)) return {401, R"({"httpStatus":401})"};
    std::lock_guard lock(mu_);
    if (!queued_reads_.empty()) {
      std::string body = std::move(queued_reads_.front());
      queued_reads_.erase(queued_reads_.begin());
      return {200, body};
    }
    return {200, settings_};
  });
  server_.Handle("PATCH", kSettingsPath, [this](const Recorded& r) -> Reply {
    if (!Authorized(r)) return {401, R"({"httpStatus":401})"};
    std::lock_guard lock(mu_);
    if (patch_status_ == 200 && patch_applies_) settings_ = r.body;
    return {patch_status_, patch_status_ == 204 ? "" : "{}"};
  });
}

bool ClientApi::Authorized(const Recorded& r) const {
  return r.Header("Authorization") ==
         "Basic " + text::Base64Encode("riot:" + token_);
}

void ClientApi::SetSummoner(std::string body) {
  std::lock_guard lock(mu_);
  summoner_ = std::move(body);
}

void ClientApi::SetLoggedIn(bool loggedIn) {
  std::lock_guard lock(mu_);
  logged_in_ = loggedIn;
}

void ClientApi::SetSessions(std::vector<std::string> bodies) {
  std::lock_guard lock(mu_);
  sessions_ = std::move(bodies);
  next_session_ = 0;
}

void ClientApi::SetSettings(std::string body) {
  std::lock_guard lock(mu_);
  settings_ = std::move(body);
}

std::string ClientApi::settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

void ClientApi::QueueSettingsReads(std::vector<std::string> bodies) {
  std::lock_guard lock(mu_);
  queued_reads_ = std::move(bodies);
}

void ClientApi::SetPatchStatus(int status) {
  std::lock_guard lock(mu_);
  patch_status_ = status;
}

void ClientApi::SetPatchApplies(bool applies) {
  std::lock_guard lock(mu_);
  patch_applies_ = applies;
}

void ClientApi::SetRaw(const std::string& method, const std::string& path,
                       Reply reply) {
  server_.Handle(method, path, [reply](const Recorded&) { return reply; });
}

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(s);
  return port;
}

DataDragon::DataDragon(int port) : server_(port) {
  SetVersions({200, testdata::Read("versions-2021-01.json")});
  SetChampions("11.2.1", {200, testdata::Read("champion-11.14.1.json")});
}

void DataDragon::SetVersions(Reply reply) {
  server_.Handle("GET", "/api/versions.json",
                 [reply](const Recorded&) { return reply; });
}

void DataDragon::SetChampions(const std::string& version, Reply reply) {
  server_.Handle("GET", "/cdn/" + version + "/data/en_US/champion.json",
                 [reply](const Recorded&) { return reply; });
}

}  // namespace fake
