#include "json/canonical.h"

#include <charconv>
#include <cmath>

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

// The shortest decimal that reads back as `d`: std::to_chars in scientific
// form yields the fewest significant digits; they are then laid out in plain
// notation inside [1e-6, 1e21), padded with zeros as needed (1e20 is a 1 and
// twenty zeros, never the exact binary value's digits), and kept in exponent
// notation outside it, where the canonical form drops the leading zero of a
// negative exponent ("1e-7") and keeps a positive one's two digits ("1e+21").
error::Status AppendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    return error::Errorf("unsupported value: %s", std::isnan(d) ? "NaN" : "Inf");
  }
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return error::Errorf("unable to format number");
  const std::string_view sci(buf, static_cast<size_t>(end - buf));
  const size_t e = sci.find('e');
  const double abs = std::fabs(d);
  if (!(abs == 0 || (abs >= 1e-6 && abs < 1e21))) {
    std::string_view mantissa = sci.substr(0, e);
    std::string_view exponent = sci.substr(e + 1);  // sign and 2+ digits
    out.append(mantissa);
    out.push_back('e');
    out.push_back(exponent[0]);
    if (exponent[0] == '-' && exponent[1] == '0') exponent.remove_prefix(1);
    out.append(exponent.substr(1));
    return {};
  }
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.end(), exp);
  // Digits before the decimal point.
  const int point = exp + 1;
  const int n = static_cast<int>(digits.size());
  if (point >= n) {
    out.append(digits);
    out.append(static_cast<size_t>(point - n), '0');
  } else if (point > 0) {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  } else {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits);
  }
  return {};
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
