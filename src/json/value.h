// A generic JSON value: null, boolean, number (a double), string, list or
// object, nesting to any depth.
//
// Objects keep one member per name (the last one written wins when decoding)
// and iterate in the byte order of the names, which is the order of the
// canonical encoding. A plain value; not shared between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
using List = std::vector<Value>;

// An object's members, one per name, kept in the byte order of the names
// (the order of the canonical encoding). A sorted vector: documents hold
// hundreds of small objects, and a node per member costs more than a search.
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  // Of two members with one name, the later one wins.
  Object(std::initializer_list<Member> members);

  size_t size() const;
  bool empty() const;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  // The member named `name`, or end().
  iterator find(std::string_view name);
  const_iterator find(std::string_view name) const;
  bool contains(std::string_view name) const;

  // Sets member `name`, replacing a member of that name.
  void insert_or_assign(std::string name, Value value);

  // For readers that collect members first: appends without keeping the
  // order, returning the new member's value; Seal() restores the order once
  // every member is in. Of two members with one name, the later one wins.
  Value& AppendUnsorted(std::string name, Value value);
  void Seal();

 private:
  std::vector<Member> members_;
};

enum class Kind { kNull, kBool, kNumber, kString, kList, kObject };

// The kind's name in messages: "null", "boolean", "number", ...
const char* KindName(Kind kind);

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(double d) : v_(d) {}
  Value(int i) : v_(static_cast<double>(i)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }

  // Accessors; the value must be of the kind asked for.
  bool AsBool() const { return std::get<bool>(v_); }
  double AsNumber() const { return std::get<double>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const List& AsList() const { return std::get<List>(v_); }
  List& AsList() { return std::get<List>(v_); }
  const Object& AsObject() const { return std::get<Object>(v_); }
  Object& AsObject() { return std::get<Object>(v_); }

 private:
  std::variant<std::nullptr_t, bool, double, std::string, List, Object> v_;
};

// Defined here, where Value is complete.
inline size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline bool Object::contains(std::string_view name) const {
  return find(name) != end();
}

// True when `a` and `b` are of one kind and equal: numbers numerically (0
// equals -0), strings byte for byte, lists element by element in order,
// objects member by member by name.
bool Equal(const Value& a, const Value& b);

}  // namespace json
