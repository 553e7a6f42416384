// The canonical JSON encoding: the only form in which varo writes JSON.
//
// Compact; object members in the byte order of their names at every level;
// strings with exactly the escapes \" \\ \n \r \t, \u00xx (lower-case hex)
// for other bytes below 0x20, \u003c \u003e \u0026 for < > &, \u2028 and
// \u2029, and \ufffd for each byte outside valid UTF-8; numbers in the
// shortest form that reads back as the same double, in plain notation for 0
// and for magnitudes in [1e-6, 1e21), in exponent notation (1e-7, 1e+21)
// otherwise. Equal values always encode to identical bytes.
#pragma once

#include <string>
#include <string_view>

#include "error/error.h"
#include "json/number.h"
#include "json/value.h"

namespace json {

// The canonical encoding of `v`; fails only for a number that is not finite.
[[nodiscard]] error::Result<std::string> EncodeCanonical(const Value& v);

// Appends the canonical encoding of `v` to `out`; on failure `out` holds a
// partial encoding.
[[nodiscard]] error::Status AppendCanonical(std::string& out, const Value& v);

// Appends `s` as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view s);

}  // namespace json
