#include "ui/names.h"

#include <algorithm>
#include <tuple>

#include "text/text.h"

namespace ui {

std::string Compact(std::string_view s) {
  std::string out;
  for (const char c : text::ToLower(s)) {
    const auto u = static_cast<unsigned char>(c);
    // Letters beyond ASCII stay whole: every byte of a multi-byte sequence.
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u >= 0x80) out.push_back(c);
  }
  return out;
}

size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j]: edits between the first i bytes of a and the first j of b.
  const size_t width = b.size() + 1;
  std::vector<size_t> d((a.size() + 1) * width);
  const auto at = [&](size_t i, size_t j) -> size_t& { return d[i * width + j]; };
  for (size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1,
                           at(i - 1, j - 1) + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);  // two letters swapped
      }
    }
  }
  return at(a.size(), b.size());
}

std::vector<std::string> Suggest(std::string_view typed,
                                 const std::vector<Candidate>& candidates, size_t most) {
  const std::string t = Compact(typed);
  if (t.empty()) return {};
  const size_t farthest = std::max<size_t>(1, t.size() / 3);
  // (tier, distance, name): prefix 0, contains 1, edit distance 2.
  std::vector<std::tuple<int, size_t, std::string>> ranked;
  for (const Candidate& c : candidates) {
    std::tuple<int, size_t, std::string> best{3, 0, c.name};
    for (const std::string& key : c.keys) {
      std::tuple<int, size_t, std::string> rank{3, 0, c.name};
      if (key.starts_with(t)) {
        rank = {0, key.size() - t.size(), c.name};
      } else if (key.find(t) != std::string::npos) {
        rank = {1, key.size() - t.size(), c.name};
      } else if (const size_t d = EditDistance(t, key); d <= farthest) {
        rank = {2, d, c.name};
      }
      best = std::min(best, rank);
    }
    if (std::get<0>(best) < 3) ranked.push_back(std::move(best));
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> names;
  for (const auto& r : ranked) {
    if (names.size() == most) break;
    if (std::find(names.begin(), names.end(), std::get<2>(r)) == names.end()) {
      names.push_back(std::get<2>(r));
    }
  }
  return names;
}

ChampionNames::ChampionNames(const models::ChampionMap& map) {
  for (const auto& [key, champion] : map) {
    if (!champion || champion->Name.empty()) continue;
    Candidate candidate{champion->Name, {Compact(champion->Name)}};
    if (const std::string id = Compact(champion->ID); !id.empty() && id != candidate.keys[0]) {
      candidate.keys.push_back(id);
    }
    champions_.push_back({champion->Name, text::ToLower(champion->Name), candidate});
    candidates_.push_back(std::move(candidate));
  }
}

ChampionNames::Match ChampionNames::Resolve(std::string_view typed) const {
  for (const Champion& c : champions_) {
    if (c.lowered == typed) return {Match::kExact, c.name, {}};
  }
  const std::string t = Compact(typed);
  const Champion* found = nullptr;
  bool several = false;
  for (const Champion& c : champions_) {
    const auto& keys = c.candidate.keys;
    if (t.empty() || std::find(keys.begin(), keys.end(), t) == keys.end()) continue;
    several = several || found != nullptr;
    found = &c;
  }
  if (found != nullptr && !several) return {Match::kResolved, found->name, {}};
  return {Match::kNone, std::string(typed), Suggest(typed, candidates_)};
}

const std::string* ChampionNames::NameOf(std::string_view stored) const {
  for (const Champion& c : champions_) {
    if (c.lowered == stored) return &c.name;
  }
  return nullptr;
}

}  // namespace ui
