/*
 * Checks parsed JSON values against the types of record fields and copies them out. On a null or a
 * mismatch, the Read overloads here return with the output untouched, so defaults survive and the
 * walk can go on. Mismatches go to the RecordDecoder, which keeps the first and ignores the rest;
 * DecodeRecord turns it into the error once the walk is over.
 */
#include "json/record_reader.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

namespace json {
namespace {

const char* JsonKind(const rapidjson::Value& v) {
  switch (v.GetType()) {
    case rapidjson::kNullType: return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "boolean";
    case rapidjson::kNumberType: return "number";
    case rapidjson::kStringType: return "string";
    case rapidjson::kArrayType: return "array";
    case rapidjson::kObjectType: return "object";
  }
  return "value";
}

}  // namespace

// Walks from the leaf up to the root, then writes the links in reverse. Member "a", element 2,
// member "b" comes out as "a[2].b"; the names are the field table's spelling, not the document's.
std::string Path::String() const {
  std::vector<const Path*> chain;
  for (const Path* p = this; p != nullptr; p = p->parent) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Path* p = *it;
    if (p->parent == nullptr) continue;  // the document itself
    if (p->member.empty()) {
      out.push_back('[');
      out.append(std::to_string(p->index));
      out.push_back(']');
    } else {
      if (!out.empty()) out.push_back('.');
      out.append(p->member);
    }
  }
  return out.empty() ? "the document" : out;
}

void RecordDecoder::Mismatch(const Path& at, std::string_view want,
                             const rapidjson::Value& got) {
  if (first_) return;
  std::string what = JsonKind(got);
  // NumberReader passes on such a number as an infinity. Testing for it first gives 1e400 this
  // wording even where an integer was wanted.
  if (got.IsDouble() && !std::isfinite(got.GetDouble())) {
    what = "number beyond the range of a double";
  } else if (got.IsNumber() && want == "integer") {
    // Only integers within the signed range are held as integers.
    const double d = got.GetDouble();
    // 0x1p63 is 2^63, one past the largest signed value. 9223372036854775808 arrives as a double
    // and is reported as out of range, while 1.5 and 1e3 get the first wording.
    what = got.IsDouble() && !(std::trunc(d) == d && std::fabs(d) >= 0x1p63)
               ? "number with a fraction or exponent"
               : "number out of the 64-bit range";
  }
  first_ = fmt::format("cannot decode {} into {} of type {}", what, at.String(),
                       want);
}

void RecordDecoder::Unreadable(const Path& at, std::string_view what) {
  if (first_) return;
  first_ = fmt::format("cannot decode {} in {}", what, at.String());
}

void Read(const rapidjson::Value& v, std::string& out, RecordDecoder& d,
          const Path& at) {
  if (v.IsNull()) return;
  if (!v.IsString()) return d.Mismatch(at, "text", v);
  // If this flags surrogate bytes on the first pass, DecodeRecord drops the whole record and reads
  // the text again.
  out = internal::ValidText(v.GetString(), v.GetStringLength(), d.surrogates());
}

void Read(const rapidjson::Value& v, bool& out, RecordDecoder& d,
          const Path& at) {
  if (v.IsNull()) return;
  if (!v.IsBool()) return d.Mismatch(at, "boolean", v);
  out = v.GetBool();
}

void Read(const rapidjson::Value& v, std::int64_t& out, RecordDecoder& d,
          const Path& at) {
  if (v.IsNull()) return;
  // RapidJSON keeps a number as an integer only when it was written without
  // fraction and exponent and fits; anything else is a double or an unsigned
  // value beyond the signed range.
  if (!v.IsInt64()) return d.Mismatch(at, "integer", v);
  out = v.GetInt64();
}

void Read(const rapidjson::Value& v, double& out, RecordDecoder& d,
          const Path& at) {
  if (v.IsNull()) return;
  // IsNumber comes first because GetDouble requires a number. It also converts integers, so 3
  // fills the field as 3.0.
  if (!v.IsNumber() || !std::isfinite(v.GetDouble())) {
    return d.Mismatch(at, "floating", v);
  }
  out = v.GetDouble();
}

void Read(const rapidjson::Value& v, std::optional<Value>& out,
          RecordDecoder& d, const Path& at) {
  if (v.IsNull()) return;
  // Converted into a local, so a failure partway through a list or object leaves `out` as it was.
  Value value;
  if (!internal::FromDom(v, value, d.surrogates())) {
    return d.Unreadable(at, "a number beyond the range of a double");
  }
  out = std::move(value);
}

}  // namespace json
