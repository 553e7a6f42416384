/*
 * Finds a character's lower-case and folded forms by binary search in a table compiled into the
 * program; a character without an entry maps to itself.
 */
#include "text/case_table.h"

#include <algorithm>
#include <iterator>

namespace text::internal {
namespace {

struct Entry {
  char32_t c;
  char32_t lower;
  char32_t fold;
};

// Sorted by character.
constexpr Entry kTable[] = {
#include "text/case_table.inc"
};

const Entry* Find(char32_t c) {
  const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), c,
                                   [](const Entry& e, char32_t x) { return e.c < x; });
  // The search stops at the first entry not below `c`, possibly a later character's.
  return it != std::end(kTable) && it->c == c ? &*it : nullptr;
}

}  // namespace

char32_t TableLower(char32_t c) {
  const Entry* e = Find(c);
  return e != nullptr ? e->lower : c;
}

char32_t TableFold(char32_t c) {
  const Entry* e = Find(c);
  return e != nullptr ? e->fold : c;
}

}  // namespace text::internal
