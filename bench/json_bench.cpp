// The JSON core on realistic inputs: a settings round trip, each real session
// body, and the champion map from the real champion list.
#include <benchmark/benchmark.h>

#include <string>

#include "datadragon/models/champions.h"
#include "fmt/format.h"
#include "game/game.h"
#include "gamesettings/gamesettings.h"
#include "testdata.h"

namespace {

// About what the client serves: 4 sections of 60 settings each, a mix of key
// bindings, booleans and numbers, in the client's own member order.
std::string SettingsDocument() {
  std::string doc = "{";
  const char* sections[] = {"GameEvents", "HUDEvents", "Quickbinds",
                            "ShopEvents"};
  for (int s = 0; s < 4; ++s) {
    if (s > 0) doc += ",";
    doc += fmt::format("\"{}\":{{", sections[s]);
    for (int i = 59; i >= 0; --i) {
      if (i != 59) doc += ",";
      switch (i % 3) {
        case 0: doc += fmt::format("\"evtCastSpell{}\":\"[Shift][{}]\"", i, char('a' + i % 26)); break;
        case 1: doc += fmt::format("\"evtCastSpell{}smart\":{}", i, i % 2 ? "true" : "false"); break;
        default: doc += fmt::format("\"evtScale{}\":{}", i, 0.5 + i); break;
      }
    }
    doc += "}";
  }
  return doc + "}";
}

void BM_SettingsDecodeEncode(benchmark::State& state) {
  const std::string text = SettingsDocument();
  for (auto _ : state) {
    auto doc = gamesettings::Decode(text, json::Extent::kFirstValue);
    auto out = gamesettings::Encode(*doc);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SettingsDecodeEncode);

void BM_SettingsDecode(benchmark::State& state) {
  const std::string text = SettingsDocument();
  for (auto _ : state) {
    auto doc = gamesettings::Decode(text, json::Extent::kFirstValue);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_SettingsDecode);

void BM_SettingsEncode(benchmark::State& state) {
  const auto doc = gamesettings::Decode(SettingsDocument(), json::Extent::kFirstValue);
  for (auto _ : state) {
    auto out = gamesettings::Encode(*doc);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SettingsEncode);

void BM_SessionDecode(benchmark::State& state, const char* file) {
  const std::string body = testdata::Read(file);
  for (auto _ : state) {
    auto g = game::Decode(body);
    if (!g) state.SkipWithError(g.error().message.c_str());
    benchmark::DoNotOptimize(g);
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK_CAPTURE(BM_SessionDecode, ranked_2022, "session-2022-ranked-raw.json");
BENCHMARK_CAPTURE(BM_SessionDecode, aram_2024, "session-2024-aram-inprogress.json");
BENCHMARK_CAPTURE(BM_SessionDecode, urf_2024, "session-2024-urf-inprogress.json");
BENCHMARK_CAPTURE(BM_SessionDecode, flex_2024, "session-2024-flex-endofgame.json");
BENCHMARK_CAPTURE(BM_SessionDecode, normal_2024, "session-2024-normal-endofgame.json");

void BM_ChampionMap(benchmark::State& state) {
  const std::string body = testdata::Read("champion-11.14.1.json");
  for (auto _ : state) {
    auto list = models::DecodeChampionList(body);
    auto map = models::BuildChampionMap(*list);
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ChampionMap);

}  // namespace

BENCHMARK_MAIN();
