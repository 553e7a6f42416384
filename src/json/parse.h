// Reading JSON text into generic values.
//
// Strings keep their escapes resolved; a byte that is not valid UTF-8 becomes
// U+FFFD, so every decoded string is valid UTF-8. Numbers are read as the
// nearest double, negative zero included. Nesting deeper than kMaxDepth is
// refused rather than risking the stack. Pure functions, safe from any thread.
#pragma once

#include <string_view>

#include "error/error.h"
#include "json/value.h"

namespace json {

// How much of the text is JSON.
enum class Extent {
  kWholeText,   // exactly one value, with optional white space around it
  kFirstValue,  // the first value; whatever follows it is not read
};

inline constexpr int kMaxDepth = 1000;

// The value in `text`, or the reader's description of why there is none.
[[nodiscard]] error::Result<Value> Parse(std::string_view text, Extent extent);

}  // namespace json
