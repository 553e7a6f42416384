// CPU cost of one look for the client, which varo makes every 10 seconds
// for as long as it runs: the listing of every process's command line, and
// the whole look with its two regular expressions. No client runs (on a
// machine where one does, the look finds it instead).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "discovery/discovery.h"
#include "plog/plog.h"
#include "process/process.h"

namespace {

void BM_ListProcessesMentioningTheClient(benchmark::State& state) {
  for (auto _ : state) {
    auto lines = process::CommandLinesMentioning("LeagueClientUx");
    if (!lines) state.SkipWithError(lines.error().message.c_str());
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ListProcessesMentioningTheClient);

void BM_OneLookForTheClient(benchmark::State& state) {
  // The look logs each miss after the first; the log goes nowhere here.
  std::FILE* log = std::fopen("/dev/null", "w");
  plog::SetOutputForTesting(log);
  discovery::Discovery d([](std::chrono::milliseconds) {});
  const auto os = opsys::Current();
  for (auto _ : state) {
    auto info = d.getClientInfo(os);
    if (!info) state.SkipWithError(info.error().message.c_str());
    benchmark::DoNotOptimize(info);
  }
  plog::SetOutputForTesting(nullptr);
  std::fclose(log);
}
BENCHMARK(BM_OneLookForTheClient);

}  // namespace
