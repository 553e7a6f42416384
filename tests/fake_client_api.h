// A fake of the game client's local API for tests: HTTPS on 127.0.0.1 with a
// self-issued certificate, Basic authorization with user riot and a token,
// and the four resources varo uses, scripted per test.
#pragma once

#include <string>
#include <vector>

#include "fake_https_server.h"
#include "fake_sessions.h"

namespace fake {

class ClientApi {
 public:
  explicit ClientApi(std::string token = "test-token");

  int port() const { return server_.port(); }
  const std::string& token() const { return token_; }
  std::string url() const { return server_.url(); }

  // What "current-summoner" answers.
  void SetSummoner(std::string body);
  // What successive session requests answer; the last one repeats.
  void SetSessions(std::vector<std::string> bodies);
  // What the settings GET answers now.
  void SetSettings(std::string body);
  std::string settings() const;
  // What the next settings GETs answer, one each, before the settings set
  // above are served again.
  void QueueSettingsReads(std::vector<std::string> bodies);
  // The PATCH answer's status (200 unless told), and whether an accepted
  // PATCH replaces the settings served (true unless told), as the client's
  // own does.
  void SetPatchStatus(int status);
  void SetPatchApplies(bool applies);
  // Answers `path` with `reply` instead of its scripted behaviour.
  void SetRaw(const std::string& method, const std::string& path, Reply reply);

  std::vector<Recorded> requests() const { return server_.requests(); }
  int Count(const std::string& path) const { return server_.Count(path); }
  // Closes the port, as a client that was shut down.
  void Stop() { server_.Stop(); }

 private:
  bool Authorized(const Recorded& r) const;

  const std::string token_;
  mutable std::mutex mu_;
  std::string summoner_;                // guarded by mu_
  std::vector<std::string> sessions_;   // guarded by mu_
  size_t next_session_ = 0;             // guarded by mu_
  std::string settings_ = "{}";         // guarded by mu_
  std::vector<std::string> queued_reads_;  // guarded by mu_
  int patch_status_ = 200;              // guarded by mu_
  bool patch_applies_ = true;           // guarded by mu_
  HttpsServer server_;  // last: stops before the state it reads goes
};

// A fake of the static-data service: the real version list and champion
// list of the test data unless told otherwise.
class DataDragon {
 public:
  // On `port`, or on a free one when 0.
  explicit DataDragon(int port = 0);
  std::string url() const { return server_.url(); }
  void SetVersions(Reply reply);
  // What the champion list of `version` answers.
  void SetChampions(const std::string& version, Reply reply);
  std::vector<Recorded> requests() const { return server_.requests(); }
  void Stop() { server_.Stop(); }

 private:
  HttpsServer server_;
};

}  // namespace fake
