#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "text/utf8.h"

namespace json {
namespace internal {

std::string ValidText(const char* s, size_t n, bool* surrogates) {
  const std::string_view view(s, n);
  if (text::IsASCII(view) || text::IsValidUTF8(view)) return std::string(view);
  if (surrogates != nullptr) {
    // UTF-8's form of a surrogate, U+D800 to U+DFFF: ED A0..BF 80..BF.
    for (size_t i = view.find('\xed'); i != std::string_view::npos && !*surrogates;
         i = view.find('\xed', i + 1)) {
      const auto next = static_cast<unsigned char>(i + 1 < n ? view[i + 1] : 0);
      *surrogates = next >= 0xA0 && next <= 0xBF;
    }
  }
  return text::ToValidUTF8(view);
}

bool FromDom(const rapidjson::Value& v, Value& out, bool* surrogates) {
  switch (v.GetType()) {
    case rapidjson::kNullType:
      out = Value();
      return true;
    case rapidjson::kFalseType:
      out = Value(false);
      return true;
    case rapidjson::kTrueType:
      out = Value(true);
      return true;
    case rapidjson::kNumberType:
      out = Value(v.GetDouble());
      return std::isfinite(out.AsNumber());
    case rapidjson::kStringType:
      out = Value(ValidText(v.GetString(), v.GetStringLength(), surrogates));
      return true;
    case rapidjson::kArrayType: {
      List list(v.Size());
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
        if (!FromDom(v[i], list[i], surrogates)) return false;
      }
      out = Value(std::move(list));
      return true;
    }
    case rapidjson::kObjectType: {
      Object object;
      for (const auto& m : v.GetObject()) {
        Value& member = object.AppendUnsorted(
            ValidText(m.name.GetString(), m.name.GetStringLength(), surrogates),
            Value());
        if (!FromDom(m.value, member, surrogates)) return false;
      }
      object.Seal();
      out = Value(std::move(object));
      return true;
    }
  }
  return true;
}

namespace {

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

// The code unit of the \u escape at `at` (its backslash), or -1 when there
// is none there.
int EscapedUnit(std::string_view s, size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  unsigned unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const unsigned h = HexValue(s[i]);
    if (h > 15) return -1;
    unit = unit << 4 | h;
  }
  return static_cast<int>(unit);
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Makes each escape of a lone surrogate in `buffer` \ufffd.
void ReplaceLoneSurrogateEscapes(std::string& buffer) {
  // Backslashes stand only in strings (elsewhere the reader fails anyway),
  // and each starts an escape whose second character is never a backslash
  // that starts another.
  for (size_t i = buffer.find('\\'); i != std::string::npos;) {
    const int unit = EscapedUnit(buffer, i);
    if (unit < 0) {
      i = buffer.find('\\', i + 2);
      continue;
    }
    if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(buffer, i + 6))) {
      i = buffer.find('\\', i + 12);
      continue;
    }
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      buffer.replace(i + 2, 4, "fffd");
    }
    i = buffer.find('\\', i + 6);
  }
}

// Makes every valid number in `buffer` a "0" padded with blanks to the same
// extent.
void StandInForNumbers(std::string& buffer) {
  const size_t n = buffer.size();
  size_t i = 0;
  while (i < n) {
    const char c = buffer[i];
    if (c == '"') {
      for (++i; i < n && buffer[i] != '"'; ++i) {
        if (buffer[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t length = NumberTokenLength(std::string_view(buffer).substr(i));
      if (IsNumberText(std::string_view(buffer).substr(i, length))) {
        buffer[i] = '0';
        std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(i + 1), length - 1, ' ');
      }
      i += length;
    } else {
      ++i;
    }
  }
}

}  // namespace

std::string ReaderBuffer(std::string_view text) {
  std::string buffer;
  buffer.reserve(text.size() + 16);
  buffer.assign(text);
  return buffer;
}

std::string SecondPassBuffer(std::string_view text) {
  std::string buffer = ReaderBuffer(text);
  ReplaceLoneSurrogateEscapes(buffer);
  StandInForNumbers(buffer);
  return buffer;
}

error::Status ParseDom(std::string_view text, Extent extent,
                       std::string& buffer, bool second_only,
                       rapidjson::Document& doc) {
  return ReadText(text, buffer, second_only, [&](Pass& pass) {
    error::Status status;
    auto generate = [&](rapidjson::Document& handler) {
      NumberReader<rapidjson::Document> reader(handler, pass);
      status = Run<rapidjson::kParseNumbersAsStringsFlag>(buffer, extent,
                                                          reader, pass);
      return status.has_value();
    };
    doc.Populate(generate);
    return status;
  });
}

}  // namespace internal

namespace {

// Builds a Value from SAX events. Numbers arrive as their text so that they
// are read exactly as written, "-0" included.
class Builder
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  explicit Builder(internal::Pass& pass) : pass_(pass) {}

  bool Null() { return Add(Value()); }
  bool Bool(bool b) { return Add(Value(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view text = pass_.NumberText(s, n);
    const double d = ReadNumber(text);
    if (!std::isfinite(d)) {
      detail_ = "number " + std::string(text) + " is out of range";
      return false;
    }
    return Add(Value(d));
  }
  // Stops as soon as a second pass is needed.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return Add(Value(internal::ValidText(s, n, pass_.surrogates()))) && !pass_.again;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    key_ = internal::ValidText(s, n, pass_.surrogates());
    return !pass_.again;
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

  internal::Pass& pass_;
  Value root_;
  std::vector<Value*> open_;
  std::string key_;
  std::string detail_;
};

}  // namespace

error::Result<Value> Parse(std::string_view text, Extent extent) {
  Value root;
  std::string buffer;
  auto status = internal::ReadText(text, buffer, false, [&](internal::Pass& pass) {
    Builder builder(pass);
    auto s = internal::Run<rapidjson::kParseNumbersAsStringsFlag>(
        buffer, extent, builder, pass, builder.detail());
    if (s) root = std::move(builder.root());
    return s;
  });
  if (!status) return std::unexpected(status.error());
  return root;
}

}  // namespace json
