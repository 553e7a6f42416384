// Decoding JSON into records with declared field types, strictly.
//
// A record type R is made decodable by an overload `FieldsOf(const R*)`,
// found by argument-dependent lookup, returning its `Fields<R>` table. The
// rules: a member matches a field by its exact name, else by its name without
// regard to letter case (the first such field in table order); other members
// are skipped whatever they hold; null leaves a field as it is; text takes a
// string, boolean true/false, integer a number written without fraction or
// exponent within the signed 64-bit range, floating any number within a
// double's range, a list an array, a record an object; a generic value takes
// anything that holds no number beyond a double's range. A mismatch does
// not stop the walk: the decode fails at the end with the first mismatch in
// document order. Malformed JSON fails at once.
//
// Include only from decoder sources: RapidJSON types stay out of headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "text/text.h"

namespace json {

// Where a value sits in the document, kept on the stack while walking and
// written out only for the first mismatch.
struct Path {
  const Path* parent = nullptr;
  std::string_view member;  // empty for a list element
  size_t index = 0;

  std::string String() const;
};

class RecordDecoder {
 public:
  // `second_pass`: the document was read in the reader's second pass.
  explicit RecordDecoder(bool second_pass) : second_pass_(second_pass) {}

  // Records a mismatch of `got` against the field type `want` at `at`,
  // unless an earlier one is already recorded.
  void Mismatch(const Path& at, std::string_view want,
                const rapidjson::Value& got);
  // Records a value at `at` that no field can take, unless an earlier
  // mismatch is already recorded.
  void Unreadable(const Path& at, std::string_view what);
  const std::optional<std::string>& first_mismatch() const { return first_; }

  // Where text that a field takes reports bytes of an encoded surrogate,
  // which may come from an escape that only a second pass reads right.
  bool* surrogates() { return second_pass_ ? nullptr : &again_; }
  bool again() const { return again_; }

 private:
  bool second_pass_;
  bool again_ = false;
  std::optional<std::string> first_;
};

template <class R>
using FieldDecoder = void (*)(const rapidjson::Value&, R&, RecordDecoder&,
                              const Path&);

template <class R>
struct FieldDef {
  std::string_view member;
  FieldDecoder<R> decode;
};

// The field table of a record type, with indexes for both kinds of match.
template <class R>
class Fields {
 public:
  Fields(std::initializer_list<FieldDef<R>> defs) : defs_(defs) {
    for (size_t i = 0; i < defs_.size(); ++i) {
      exact_.push_back({std::string(defs_[i].member), i});
      folded_.push_back({text::Fold(defs_[i].member), i});
    }
    std::sort(exact_.begin(), exact_.end());
    // Stable, so that among equal foldings the first field in order wins.
    std::stable_sort(folded_.begin(), folded_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // The field that member `name` fills, or nullptr.
  const FieldDef<R>* Find(std::string_view name) const {
    if (const auto* def = Lookup(exact_, name)) return def;
    return Lookup(folded_, text::Fold(name));
  }

  const std::vector<FieldDef<R>>& defs() const { return defs_; }

 private:
  using Index = std::vector<std::pair<std::string, size_t>>;
  const FieldDef<R>* Lookup(const Index& index, std::string_view name) const {
    const auto it = std::lower_bound(
        index.begin(), index.end(), name,
        [](const auto& entry, std::string_view n) { return entry.first < n; });
    if (it == index.end() || it->first != name) return nullptr;
    return &defs_[it->second];
  }

  std::vector<FieldDef<R>> defs_;
  Index exact_;
  Index folded_;
};

void Read(const rapidjson::Value& v, std::string& out, RecordDecoder& d,
          const Path& at);
void Read(const rapidjson::Value& v, bool& out, RecordDecoder& d,
          const Path& at);
void Read(const rapidjson::Value& v, std::int64_t& out, RecordDecoder& d,
          const Path& at);
void Read(const rapidjson::Value& v, double& out, RecordDecoder& d,
          const Path& at);
void Read(const rapidjson::Value& v, std::optional<Value>& out,
          RecordDecoder& d, const Path& at);

template <class R>
concept Record = requires { FieldsOf(static_cast<const R*>(nullptr)); };

template <Record R>
void Read(const rapidjson::Value& v, R& out, RecordDecoder& d, const Path& at) {
  if (v.IsNull()) return;
  if (!v.IsObject()) return d.Mismatch(at, "object", v);
  const Fields<R>& fields = FieldsOf(static_cast<const R*>(nullptr));
  for (const auto& m : v.GetObject()) {
    const std::string_view name(m.name.GetString(), m.name.GetStringLength());
    const FieldDef<R>* def = fields.Find(name);
    if (def == nullptr) continue;
    def->decode(m.value, out, d, Path{&at, def->member});
  }
}

template <class T>
void Read(const rapidjson::Value& v, std::vector<T>& out, RecordDecoder& d,
          const Path& at) {
  if (v.IsNull()) return;
  if (!v.IsArray()) return d.Mismatch(at, "array", v);
  out.clear();
  out.resize(v.Size());
  for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
    Read(v[i], out[i], d, Path{&at, {}, i});
  }
}

namespace internal {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
};
}  // namespace internal

// The field decoder of data member `M`: `Member<&Game::Phase>`.
template <auto M>
void Member(const rapidjson::Value& v,
            typename internal::MemberOf<decltype(M)>::Class& r,
            RecordDecoder& d, const Path& at) {
  Read(v, r.*M, d, at);
}

// The record in the first JSON value of `body`: a null gives an empty record.
template <Record R>
error::Result<R> DecodeRecord(std::string_view body) {
  for (const bool second_pass : {false, true}) {
    std::string buffer;
    rapidjson::Document doc;
    if (auto s = internal::ParseDom(body, Extent::kFirstValue, buffer,
                                    second_pass, doc);
        !s) {
      return std::unexpected(s.error());
    }
    R record{};
    RecordDecoder decoder(second_pass);
    Read(doc, record, decoder, Path{});
    if (decoder.again()) continue;
    if (decoder.first_mismatch()) {
      return error::Errorf("%s", *decoder.first_mismatch());
    }
    return record;
  }
  return error::Errorf("unreadable document");  // the second pass never asks again
}

}  // namespace json
