// A generic JSON value: null, boolean, number (a double), string, list or
// object, nesting to any depth.
//
// Objects keep one member per name (the last one written wins when decoding)
// and iterate in the byte order of the names, which is the order of the
// canonical encoding. A plain value; not shared between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
using List = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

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

// True when `a` and `b` are of one kind and equal: numbers numerically (0
// equals -0), strings byte for byte, lists element by element in order,
// objects member by member by name.
bool Equal(const Value& a, const Value& b);

}  // namespace json
