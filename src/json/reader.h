// RapidJSON plumbing shared by the JSON decoders. Include only from decoder
// sources: RapidJSON types stay out of every other header.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/parse.h"
#include "json/value.h"

namespace json::internal {

// Iterative, so that no input can exhaust the stack; in place, so that
// strings are unescaped where they stand instead of being copied first;
// full-precision numbers; always stop after the first value (the whole-text
// extent is checked afterwards).
inline constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag |
    rapidjson::kParseFullPrecisionFlag | rapidjson::kParseStopWhenDoneFlag;

// Forwards SAX events to `Next`, refusing nesting deeper than kMaxDepth.
template <class Next>
class DepthLimit : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>,
                                                       DepthLimit<Next>> {
 public:
  explicit DepthLimit(Next& next) : next_(next) {}

  bool Null() { return next_.Null(); }
  bool Bool(bool b) { return next_.Bool(b); }
  bool Int(int i) { return next_.Int(i); }
  bool Uint(unsigned u) { return next_.Uint(u); }
  bool Int64(int64_t i) { return next_.Int64(i); }
  bool Uint64(uint64_t u) { return next_.Uint64(u); }
  bool Double(double d) { return next_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return next_.RawNumber(s, n, copy);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return next_.String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    return next_.Key(s, n, copy);
  }
  bool StartObject() { return Enter() && next_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { --depth_; return next_.EndObject(n); }
  bool StartArray() { return Enter() && next_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { --depth_; return next_.EndArray(n); }

  bool too_deep() const { return too_deep_; }

 private:
  bool Enter() {
    if (++depth_ > kMaxDepth) too_deep_ = true;
    return !too_deep_;
  }
  Next& next_;
  int depth_ = 0;
  bool too_deep_ = false;
};

// Reads a JSON number's text as the nearest double; a value too small for
// a double reads as a zero of the written sign. Fails only for a value too
// large for a double.
bool ReadDouble(std::string_view number, double& out);

// Hands numbers to a DOM document read by our own code rather than
// RapidJSON's (whose full-precision path misbehaves on some inputs, such as
// "0e-61"): integers written without fraction and exponent as 64-bit
// integers where they fit, everything else as doubles.
template <class Next>
class NumberReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>,
                                                         NumberReader<Next>> {
 public:
  explicit NumberReader(Next& next) : next_(next) {}

  bool Null() { return next_.Null(); }
  bool Bool(bool b) { return next_.Bool(b); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view text(s, n);
    if (text.find_first_of(".eE") == std::string_view::npos) {
      int64_t i = 0;
      if (std::from_chars(s, s + n, i).ec == std::errc()) return next_.Int64(i);
      uint64_t u = 0;
      if (std::from_chars(s, s + n, u).ec == std::errc()) return next_.Uint64(u);
    }
    double d = 0;
    if (!ReadDouble(text, d)) {
      detail_ = "number " + std::string(text) + " is out of range";
      return false;
    }
    return next_.Double(d);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return next_.String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    return next_.Key(s, n, copy);
  }
  bool StartObject() { return next_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { return next_.EndObject(n); }
  bool StartArray() { return next_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return next_.EndArray(n); }

  const std::string& detail() const { return detail_; }

 private:
  Next& next_;
  std::string detail_;
};

// Runs the reader over `buffer`, a copy of the text that the reader rewrites
// as it goes, into `handler`, and checks the extent. `detail`, when not
// empty, explains a stop that the handler asked for.
template <unsigned kExtraFlags, class Handler>
error::Status Run(std::string& buffer, Extent extent, Handler& handler,
                  const std::string& detail = {}) {
  // Reads up to the terminating NUL that std::string guarantees.
  rapidjson::InsituStringStream stream(buffer.data());
  rapidjson::Reader reader;
  DepthLimit<Handler> limited(handler);
  reader.Parse<kParseFlags | kExtraFlags>(stream, limited);
  if (reader.HasParseError()) {
    const size_t offset = reader.GetErrorOffset();
    if (limited.too_deep()) {
      return error::Errorf("nesting deeper than %d levels at offset %d",
                           kMaxDepth, offset);
    }
    if (reader.GetParseErrorCode() == rapidjson::kParseErrorTermination &&
        !detail.empty()) {
      return error::Errorf("%s at offset %d", detail, offset);
    }
    if (reader.GetParseErrorCode() == rapidjson::kParseErrorDocumentEmpty) {
      return error::Errorf("unexpected end of JSON input");
    }
    return error::Errorf("%s (at offset %d)",
                         rapidjson::GetParseError_En(reader.GetParseErrorCode()),
                         offset);
  }
  if (extent == Extent::kWholeText) {
    // The stream reads a NUL byte as its end, so look at the rest ourselves:
    // only JSON white space may follow the value.
    for (size_t i = stream.Tell(); i < buffer.size(); ++i) {
      const char c = buffer[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        return error::Errorf("invalid character after top-level value (at "
                             "offset %d)",
                             i);
      }
    }
  }
  return {};
}

// A copy of `text` for the reader to parse in place. RapidJSON's SIMD scan
// loads 16 aligned bytes at a time and may look past the last byte, so the
// allocation extends beyond it.
inline std::string ReaderBuffer(std::string_view text) {
  std::string buffer;
  buffer.reserve(text.size() + 16);
  buffer.assign(text);
  return buffer;
}

// The text of a decoded string as valid UTF-8.
std::string ValidText(const char* s, size_t n);

// A DOM value (already parsed) as a generic value.
Value FromDom(const rapidjson::Value& v);

// Parses `buffer` into a DOM document whose strings point into `buffer`,
// which must outlive it.
[[nodiscard]] error::Status ParseDom(std::string& buffer, Extent extent,
                                     rapidjson::Document& doc);

}  // namespace json::internal
