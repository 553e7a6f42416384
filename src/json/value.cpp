/*
 * Keeps an object's members in a vector sorted by name without duplicates, and compares values.
 * Lookup and single insertion use binary search; bulk building appends in any order and then calls
 * Seal, as the initializer-list constructor does. Until Seal has run, find, insert_or_assign and
 * Equal cannot rely on the order they need.
 */
#include "json/value.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

namespace json {

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "boolean";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kList: return "list";
    case Kind::kObject: return "object";
  }
  return "value";
}

namespace {

bool NameLess(const Object::Member& m, std::string_view name) {
  return m.first < name;
}

}  // namespace

Object::Object(std::initializer_list<Member> members) {
  for (const Member& m : members) AppendUnsorted(m.first, m.second);
  Seal();
}

Object::iterator Object::find(std::string_view name) {
  const auto it =
      std::lower_bound(members_.begin(), members_.end(), name, NameLess);
  // lower_bound yields the first name not less than `name`, present or not: among "a" and "c", a
  // search for "b" lands on "c". Hence the equality test.
  return it != members_.end() && it->first == name ? it : members_.end();
}

Object::const_iterator Object::find(std::string_view name) const {
  const auto it =
      std::lower_bound(members_.begin(), members_.end(), name, NameLess);
  return it != members_.end() && it->first == name ? it : members_.end();
}

void Object::insert_or_assign(std::string name, Value value) {
  const auto it =
      std::lower_bound(members_.begin(), members_.end(), name, NameLess);
  if (it != members_.end() && it->first == name) {
    it->second = std::move(value);
  } else {
    // `it` is the first greater name or the end, so inserting before it keeps the order. Later
    // members shift, and iterators held by callers may become invalid.
    members_.emplace(it, std::move(name), std::move(value));
  }
}

// The returned reference holds only until a later append reallocates the vector or Seal rearranges
// it.
Value& Object::AppendUnsorted(std::string name, Value value) {
  return members_.emplace_back(std::move(name), std::move(value)).second;
}

void Object::Seal() {
  const auto strictly_sorted = [&] {
    for (size_t i = 1; i < members_.size(); ++i) {
      // Equal neighbours fail this test too, so duplicates are never left in by the early return.
      if (!(members_[i - 1].first < members_[i].first)) return false;
    }
    return true;
  };
  if (strictly_sorted()) return;
  // Sort positions rather than the members themselves, which are costly to
  // move; then move each member once into its place.
  std::vector<uint32_t> order(members_.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stability keeps equal names in the order written. For b=1, a=2, b=3 the positions become 1, 0,
  // 2; position 0 is then dropped, leaving a=2, b=3.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return members_[a].first < members_[b].first;
  });
  std::vector<Member> sorted;
  sorted.reserve(members_.size());
  for (size_t k = 0; k < order.size(); ++k) {
    // Of a run of equal names only the last, the latest written, stays.
    if (k + 1 < order.size() &&
        members_[order[k]].first == members_[order[k + 1]].first) {
      continue;
    }
    // Moved only after its name has been compared; the next round looks at later positions, whose
    // names are still intact.
    sorted.push_back(std::move(members_[order[k]]));
  }
  members_ = std::move(sorted);
}

// Recurses once per nesting level. The kind check comes first because the accessors throw on
// another kind; a NaN is unequal even to itself.
bool Equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.AsBool() == b.AsBool();
    case Kind::kNumber:
      return a.AsNumber() == b.AsNumber();
    case Kind::kString:
      return a.AsString() == b.AsString();
    case Kind::kList: {
      const List& x = a.AsList();
      const List& y = b.AsList();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!Equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::kObject: {
      const Object& x = a.AsObject();
      const Object& y = b.AsObject();
      if (x.size() != y.size()) return false;
      // Both sides are sorted by name, so equal objects match position by position, and equal
      // sizes let one end test serve both iterators.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !Equal(i->second, j->second)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace json
