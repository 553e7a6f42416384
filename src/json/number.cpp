#include "json/number.h"

#include <fast_float/fast_float.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace json {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsNumberChar(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

bool IsNumberText(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  const auto digits = [&] {
    const size_t start = i;
    while (i < n && IsDigit(text[i])) ++i;
    return i > start;
  };
  if (i < n && text[i] == '-') ++i;
  if (i < n && text[i] == '0') {
    ++i;
  } else if (!(i < n && text[i] >= '1' && text[i] <= '9') || !digits()) {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

size_t NumberTokenLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsNumberChar(text[i])) ++i;
  return i;
}

double ReadNumber(std::string_view text) {
  // fast_float reads any count of digits exactly. Out of range, older
  // releases answer with a zero or an infinity and no error, newer ones with
  // the same value and result_out_of_range: the value tells either way.
  double d = 0;
  const std::errc ec = fast_float::from_chars(text.data(), text.data() + text.size(), d).ec;
  if (ec != std::errc() && ec != std::errc::result_out_of_range) {
    return std::numeric_limits<double>::quiet_NaN();  // not number text
  }
  return d;
}

bool ReadInteger(std::string_view text, std::int64_t& out) {
  if (text.find_first_of(".eE") != std::string_view::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// {fmt} writes the shortest digits that read back as `d`, in plain or
// exponent notation by its own rule. The digits and the place of the decimal
// point are taken from that and laid out canonically: plain notation inside
// [1e-6, 1e21), padded with zeros as needed (1e20 is a 1 and twenty zeros,
// never the exact binary value's digits), exponent notation outside it, where
// the canonical form drops the leading zero of a negative exponent ("1e-7")
// and keeps a positive one's sign ("1e+21").
error::Status AppendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    return error::Errorf("unsupported value: %s", std::isnan(d) ? "NaN" : "Inf");
  }
  if (std::signbit(d)) out.push_back('-');
  if (d == 0) {
    out.push_back('0');
    return {};
  }
  const double abs = std::fabs(d);
  char buf[64];
  const char* const end = fmt::format_to(buf, FMT_COMPILE("{}"), abs);
  // Significant digits, and how many of them stand before the decimal point
  // (negative or beyond their count where zeros would stand between).
  char digits[32];
  int count = 0;
  int point = 0;
  bool seen_point = false;
  const char* p = buf;
  for (; p != end && *p != 'e'; ++p) {
    if (*p == '.') {
      seen_point = true;
      continue;
    }
    if (count == 0 && *p == '0') {  // leading zeros
      if (seen_point) --point;
      continue;
    }
    if (count < static_cast<int>(sizeof digits)) digits[count++] = *p;
    if (!seen_point) ++point;
  }
  if (p != end) {  // e, a sign, digits
    int exp = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp);
    point += exp;
  }
  while (count > 1 && digits[count - 1] == '0') --count;

  if (abs >= 1e-6 && abs < 1e21) {
    if (point >= count) {
      out.append(digits, static_cast<size_t>(count));
      out.append(static_cast<size_t>(point - count), '0');
    } else if (point > 0) {
      out.append(digits, static_cast<size_t>(point));
      out.push_back('.');
      out.append(digits + point, static_cast<size_t>(count - point));
    } else {
      out.append("0.");
      out.append(static_cast<size_t>(-point), '0');
      out.append(digits, static_cast<size_t>(count));
    }
    return {};
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<size_t>(count - 1));
  }
  const int exp = point - 1;
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  out.append(fmt::format_int(exp < 0 ? -exp : exp).c_str());
  return {};
}

}  // namespace json
