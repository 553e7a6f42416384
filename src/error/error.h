// The one error type of varo: a message text, returned as a value.
//
// Fallible functions return Result<T>; a failure carries the whole message
// chain ("unable to get default settings: unable to read ..."). Nothing here
// throws; library exceptions are caught where they arise and become Errors.
#pragma once

#include <fmt/printf.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace error {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// Success or failure without a value.
using Status = Result<void>;

// A failure whose message is `format` filled printf-style with `args`.
template <class... Args>
[[nodiscard]] std::unexpected<Error> Errorf(std::string_view format,
                                            const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return std::unexpected(Error{std::string(format)});
  } else {
    return std::unexpected(Error{fmt::sprintf(format, args...)});
  }
}

// A failure whose message is `context` (one %s) around the cause's message.
[[nodiscard]] inline std::unexpected<Error> Wrap(const Error& cause,
                                                 std::string_view context) {
  return std::unexpected(Error{fmt::sprintf(context, cause.message)});
}

}  // namespace error
