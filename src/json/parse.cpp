#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "text/utf8.h"

namespace json {
namespace internal {

std::string ValidText(const char* s, size_t n) {
  const std::string_view view(s, n);
  if (text::IsASCII(view) || text::IsValidUTF8(view)) return std::string(view);
  return text::ToValidUTF8(view);
}

Value FromDom(const rapidjson::Value& v) {
  switch (v.GetType()) {
    case rapidjson::kNullType:
      return Value();
    case rapidjson::kFalseType:
      return Value(false);
    case rapidjson::kTrueType:
      return Value(true);
    case rapidjson::kNumberType:
      return Value(v.GetDouble());
    case rapidjson::kStringType:
      return Value(ValidText(v.GetString(), v.GetStringLength()));
    case rapidjson::kArrayType: {
      List list;
      list.reserve(v.Size());
      for (const auto& e : v.GetArray()) list.push_back(FromDom(e));
      return Value(std::move(list));
    }
    case rapidjson::kObjectType: {
      Object object;
      for (const auto& m : v.GetObject()) {
        object.AppendUnsorted(
            ValidText(m.name.GetString(), m.name.GetStringLength()),
            FromDom(m.value));
      }
      object.Seal();
      return Value(std::move(object));
    }
  }
  return Value();
}

bool ReadDouble(std::string_view number, double& out) {
  const auto [end, ec] =
      std::from_chars(number.data(), number.data() + number.size(), out);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double reads as a zero of the written sign; too large
    // has no double at all.
    const size_t e = number.find_first_of("eE");
    if (e == std::string_view::npos || e + 1 >= number.size() || number[e + 1] != '-') {
      return false;
    }
    out = number.front() == '-' ? -0.0 : 0.0;
    return true;
  }
  return ec == std::errc() && end == number.data() + number.size();
}

error::Status ParseDom(std::string& buffer, Extent extent,
                       rapidjson::Document& doc) {
  error::Status status;
  auto generate = [&](rapidjson::Document& handler) {
    NumberReader<rapidjson::Document> numbers(handler);
    status = Run<rapidjson::kParseNumbersAsStringsFlag>(buffer, extent, numbers,
                                                        numbers.detail());
    return status.has_value();
  };
  doc.Populate(generate);
  return status;
}

}  // namespace internal

namespace {

// Builds a Value from SAX events. Numbers arrive as their text so that they
// are read exactly as written, "-0" included.
class Builder
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  bool Null() { return Add(Value()); }
  bool Bool(bool b) { return Add(Value(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    double d = 0;
    if (!internal::ReadDouble(std::string_view(s, n), d)) {
      detail_ = "number " + std::string(s, n) + " is out of range";
      return false;
    }
    return Add(Value(d));
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return Add(Value(internal::ValidText(s, n)));
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    key_ = internal::ValidText(s, n);
    return true;
  }
  bool StartObject() { return Open(Value(Object())); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(Value(List())); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  Value& root() { return root_; }
  const std::string& detail() const { return detail_; }

 private:
  // Places `v` in the innermost open container (or as the root) and returns
  // where it now lives.
  Value* Place(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* top = open_.back();
    if (top->kind() == Kind::kList) {
      top->AsList().push_back(std::move(v));
      return &top->AsList().back();
    }
    return &top->AsObject().AppendUnsorted(std::move(key_), std::move(v));
  }
  bool Add(Value v) {
    Place(std::move(v));
    return true;
  }
  // A container's address stays put while it is open: its parent gets no
  // other member until it is closed.
  bool Open(Value v) {
    open_.push_back(Place(std::move(v)));
    return true;
  }
  bool Close() {
    // Members were collected in the order written; order them by name, the
    // later of two members with one name winning.
    if (open_.back()->kind() == Kind::kObject) open_.back()->AsObject().Seal();
    open_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> open_;
  std::string key_;
  std::string detail_;
};

}  // namespace

error::Result<Value> Parse(std::string_view text, Extent extent) {
  Builder builder;
  std::string buffer = internal::ReaderBuffer(text);
  auto status = internal::Run<rapidjson::kParseNumbersAsStringsFlag>(
      buffer, extent, builder, builder.detail());
  if (!status) return std::unexpected(status.error());
  return std::move(builder.root());
}

}  // namespace json
