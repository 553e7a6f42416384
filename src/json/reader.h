// RapidJSON plumbing shared by the JSON decoders. Include only from decoder
// sources: RapidJSON types stay out of every other header.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/number.h"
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

// One pass of the reader over a text. The first pass reads the text as it
// stands. RapidJSON refuses a number whose digits or exponent go beyond a
// double's range even when it hands numbers over as text ("1", 400 zeros and
// "e-400" is 1; "0e400" is 0), refuses a lone high surrogate escape and
// makes a lone low one three bytes that are not UTF-8. When the first pass
// meets any of these it sets `again`, and a second pass reads a buffer in
// which lone surrogate escapes are \ufffd (one U+FFFD each, as an invalid
// byte is) and every number stands in as a "0" padded with blanks to its
// extent, the number itself being taken from the original text at the
// stand-in's offset. Texts without such oddities pay for none of it.
struct Pass {
  const char* buffer = nullptr;  // the reader's buffer
  std::string_view original;     // the text, on the second pass
  bool second = false;
  bool again = false;

  std::string_view NumberText(const char* s, size_t n) const {
    if (!second) return {s, n};
    const std::string_view rest = original.substr(static_cast<size_t>(s - buffer));
    return rest.substr(0, NumberTokenLength(rest));
  }
  // Where ValidText reports bytes of an encoded surrogate: on the first pass
  // they may come from an escape, which the second pass reads right.
  bool* surrogates() { return second ? nullptr : &again; }
};

// Hands numbers to a DOM document: integers written without fraction and
// exponent as 64-bit integers where they fit, everything else as doubles; a
// number beyond a double's range as an infinity, which the record reader
// refuses wherever a field takes it (a member that is skipped is never
// looked at).
template <class Next>
class NumberReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>,
                                                         NumberReader<Next>> {
 public:
  NumberReader(Next& next, const Pass& pass) : next_(next), pass_(pass) {}

  bool Null() { return next_.Null(); }
  bool Bool(bool b) { return next_.Bool(b); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view text = pass_.NumberText(s, n);
    int64_t i = 0;
    if (ReadInteger(text, i)) return next_.Int64(i);
    return next_.Double(ReadNumber(text));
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

 private:
  Next& next_;
  const Pass& pass_;
};

// Runs the reader over `buffer`, a copy of the text that the reader rewrites
// as it goes, into `handler`, and checks the extent. `detail`, when not
// empty, explains a stop that the handler asked for.
template <unsigned kExtraFlags, class Handler>
error::Status Run(std::string& buffer, Extent extent, Handler& handler,
                  Pass& pass, const std::string& detail = {}) {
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
    if (reader.GetParseErrorCode() == rapidjson::kParseErrorNumberTooBig ||
        reader.GetParseErrorCode() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
      pass.again = !pass.second;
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
std::string ReaderBuffer(std::string_view text);

// The buffer of a second pass over `text`.
std::string SecondPassBuffer(std::string_view text);

// Runs `attempt(pass)`, which reads `buffer` in that pass, over `text`: a
// first pass unless `second_only`, and a second one when the first asks.
template <class Attempt>
error::Status ReadText(std::string_view text, std::string& buffer,
                       bool second_only, Attempt&& attempt) {
  if (!second_only) {
    buffer = ReaderBuffer(text);
    Pass first{buffer.data(), {}, false, false};
    auto status = attempt(first);
    if (!first.again) return status;
  }
  buffer = SecondPassBuffer(text);
  Pass second{buffer.data(), text, true, false};
  return attempt(second);
}

// The text of a decoded string as valid UTF-8. Sets `*surrogates`, when
// given, if the string holds the bytes of an encoded surrogate.
std::string ValidText(const char* s, size_t n, bool* surrogates = nullptr);

// A DOM value (already parsed) as a generic value, into `out`; false when
// it holds a number beyond a double's range, which no generic value holds.
// `surrogates` as for ValidText.
[[nodiscard]] bool FromDom(const rapidjson::Value& v, Value& out,
                           bool* surrogates);

// Parses `text` into a DOM document whose strings point into `buffer`,
// which must outlive it.
[[nodiscard]] error::Status ParseDom(std::string_view text, Extent extent,
                                     std::string& buffer, bool second_only,
                                     rapidjson::Document& doc);

}  // namespace json::internal
