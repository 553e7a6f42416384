// Conversions between the text of JSON numbers and doubles. Every reader and
// the canonical writer convert here and nowhere else, with conversions that
// every target's toolchain has. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"

namespace json {

// True when `text` is exactly one number in JSON's grammar:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumberText(std::string_view text);

// The length of the number token that starts `text`: the run of the
// characters a number can hold. A token that ends there is a valid number
// only if IsNumberText says so.
size_t NumberTokenLength(std::string_view text);

// The nearest double to the number in `text` (valid JSON number text),
// whatever its count of digits or its exponent: a value too small for a
// double reads as a zero of the written sign, and one too large as an
// infinity of the written sign, which no JSON value may hold.
double ReadNumber(std::string_view text);

// The integer in `text` when it is written without fraction and exponent
// and fits in 64 signed bits.
bool ReadInteger(std::string_view text, std::int64_t& out);

// Appends a finite number in its shortest form that reads back as the same
// double, laid out canonically; fails for NaN and infinities.
[[nodiscard]] error::Status AppendNumber(std::string& out, double d);

}  // namespace json
