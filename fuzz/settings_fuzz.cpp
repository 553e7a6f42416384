// Feeds arbitrary bytes to the settings decoder and the canonical encoder.
// Nothing may crash, and the canonical encoding must be a fixed point:
// decoding it and encoding again gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamesettings/gamesettings.h"
#include "json/canonical.h"
#include "json/parse.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (auto extent : {json::Extent::kWholeText, json::Extent::kFirstValue}) {
    if (auto doc = gamesettings::Decode(input, extent)) {
      auto first = gamesettings::Encode(*doc);
      Check(first.has_value());
      auto again = gamesettings::Decode(*first, json::Extent::kWholeText);
      Check(again.has_value());
      auto second = gamesettings::Encode(*again);
      Check(second.has_value() && *second == *first);
      Check(doc->GetChanges(*again).empty());
    }
    if (auto value = json::Parse(input, extent)) {
      auto first = json::EncodeCanonical(*value);
      Check(first.has_value());
      auto again = json::Parse(*first, json::Extent::kWholeText);
      Check(again.has_value() && json::Equal(*value, *again));
      auto second = json::EncodeCanonical(*again);
      Check(second.has_value() && *second == *first);
    }
  }
  return 0;
}
