// Feeds arbitrary bytes to the record decoders: the session, the summoner and
// the champion list. Nothing may crash, whatever the input.
#include <cstdint>
#include <string_view>

#include "datadragon/models/champions.h"
#include "game/game.h"
#include "summoner/summoner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto g = game::Decode(input)) {
    (void)g->GetPhase();
    (void)g->GetChampionNumberForSummoner("me", "puuid");
    (void)g->GetChampionNumberForSummoner("", "");
  }
  (void)summoner::Decode(input);
  if (auto list = models::DecodeChampionList(input)) {
    (void)models::BuildChampionMap(*list);
  }
  return 0;
}
