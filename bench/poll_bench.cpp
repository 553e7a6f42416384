// CPU cost of one session poll against the fake client API on loopback:
// request, response and decoding of a real session body. The CPU column is
// the polling thread's own time; the fake server's threads are not counted.
#include <benchmark/benchmark.h>

#include "constants/constants.h"
#include "fake_client_api.h"
#include "lolclient/lolclient.h"
#include "testdata.h"

namespace {

fake::ClientApi& Api() {
  static fake::ClientApi* api = [] {
    auto* a = new fake::ClientApi();
    a->SetSessions({testdata::Read("session-2024-aram-inprogress.json")});
    return a;
  }();
  return *api;
}

std::shared_ptr<lolclient::LoLClient> NewClient() {
  return lolclient::NewLoLClient(Api().token(), constants::kClientURLTemplate,
                                 std::to_string(Api().port()));
}

void BM_SessionPollKeptAlive(benchmark::State& state) {
  const auto client = NewClient();
  for (auto _ : state) {
    auto g = client->GetGameSession();
    if (!g) state.SkipWithError(g.error().message.c_str());
  }
}
BENCHMARK(BM_SessionPollKeptAlive);

// A new connection, and with it a TCP connect and a TLS handshake, for every
// poll.
void BM_SessionPollFreshConnection(benchmark::State& state) {
  for (auto _ : state) {
    const auto client = NewClient();
    auto g = client->GetGameSession();
    if (!g) state.SkipWithError(g.error().message.c_str());
  }
}
BENCHMARK(BM_SessionPollFreshConnection);

}  // namespace
