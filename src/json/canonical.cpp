/*
 * Writes a value as JSON text by walking it recursively and appending to one output string.
 * EncodeCanonical owns that string and hands it to AppendCanonical, which calls itself for list
 * elements and object members and sends both string values and member names through AppendString,
 * so names are escaped by the same rules. Only a number can fail, and its error passes up
 * unchanged through each container being written.
 */
#include "json/canonical.h"

#include "text/utf8.h"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// True for the bytes that stand for themselves inside a string. Everything
// else (controls, quote, backslash, the HTML-significant < > &, and every byte
// of a multi-byte sequence) needs a closer look.
constexpr bool IsPlainByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' &&
         c != '>' && c != '&';
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t plain_start = 0;
  size_t i = 0;
  // The bytes s[plain_start, i) are accepted but not yet copied. A branch that writes an escape
  // flushes first, while i is still on the escaped byte, then moves plain_start past it; otherwise
  // the raw byte would be copied too.
  const auto flush = [&] { out.append(s.substr(plain_start, i - plain_start)); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (IsPlainByte(c)) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flush();
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:  // other controls and < > &
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      plain_start = ++i;
      continue;
    }
    const text::Rune r = text::DecodeRune(s, i);
    if (!r.valid) {
      flush();
      out.append("\\ufffd");
      plain_start = ++i;
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      flush();
      out.append(r.cp == 0x2028 ? "\\u2028" : "\\u2029");
      plain_start = i += r.width;
    } else {
      i += r.width;
    }
  }
  flush();
  out.push_back('"');
}

error::Status AppendCanonical(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      out.append("null");
      return {};
    case Kind::kBool:
      out.append(v.AsBool() ? "true" : "false");
      return {};
    case Kind::kNumber:
      return AppendNumber(out, v.AsNumber());
    case Kind::kString:
      AppendString(out, v.AsString());
      return {};
    case Kind::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out.push_back(',');
        first = false;
        if (auto s = AppendCanonical(out, e); !s) return s;
      }
      out.push_back(']');
      return {};
    }
    case Kind::kObject: {
      // Object iterates in byte order of the names already.
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : v.AsObject()) {
        if (!first) out.push_back(',');
        first = false;
        AppendString(out, name);
        out.push_back(':');
        if (auto s = AppendCanonical(out, member); !s) return s;
      }
      out.push_back('}');
      return {};
    }
  }
  return {};
}

error::Result<std::string> EncodeCanonical(const Value& v) {
  std::string out;
  if (auto s = AppendCanonical(out, v); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace json
