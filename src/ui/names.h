// Champion names as players type them: "kaisa" for Kai'Sa, "MonkeyKing" for
// Wukong (the champion list's id), "dr mundo" for Dr. Mundo; and the closest
// names to one that matches nothing. Immutable once built; safe to share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datadragon/models/champions.h"

namespace ui {

// `s` in lower case with everything but letters and digits left out:
// "Kai'Sa", "kaisa" and "KAI SA" all give "kaisa".
std::string Compact(std::string_view s);

// The number of single-byte edits between `a` and `b`: an insertion, a
// deletion, a replacement or two neighbours swapped, the commonest slips.
size_t EditDistance(std::string_view a, std::string_view b);

// A name that can be suggested, with the compact forms that find it.
struct Candidate {
  std::string name;
  std::vector<std::string> keys;
};

// Up to `most` of `candidates`' names closest to `typed`: first those with a
// key that begins with its compact form, then those with one that contains
// it, then the nearest by edit distance, none farther than a third of its
// length (at least one edit). Ties go in alphabetical order.
std::vector<std::string> Suggest(std::string_view typed,
                                 const std::vector<Candidate>& candidates,
                                 size_t most = 3);

class ChampionNames {
 public:
  ChampionNames() = default;
  explicit ChampionNames(const models::ChampionMap& map);

  // How a typed name (trimmed, in lower case) stands to the champions.
  struct Match {
    enum Kind {
      kExact,     // it is a champion's Name, apart from letter case
      kResolved,  // it is one champion's Name or id once case, blanks and
                  // punctuation are set aside: `name` is that Name
      kNone,      // no champion, or more than one: `suggestions`
    } kind = kNone;
    std::string name;
    std::vector<std::string> suggestions;
  };
  Match Resolve(std::string_view typed) const;

  // The champion's Name for a document stored under `stored` (its Name in
  // lower case), or nullptr.
  const std::string* NameOf(std::string_view stored) const;

  bool empty() const { return champions_.empty(); }

 private:
  struct Champion {
    std::string name;
    std::string lowered;  // how the store names its document
    Candidate candidate;
  };
  std::vector<Champion> champions_;
  std::vector<Candidate> candidates_;
};

}  // namespace ui
