// The Windows side of the file services, apart for its tests.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "error/error.h"
#include <string_view>

namespace files {

// Where the folders that MakeDirectories may have to make begin in `path`
// (the index of the first character that can end one): after the
// "\\server\share" of a network path (a Documents folder redirected to a
// share), which is no folder to make, and after the "\\?\" or
// "\\?\UNC\" of the extended form and its drive.
size_t FirstMadeFolder(std::string_view path);

// The message of the failure `err` of `op` on `path`, in the system's
// words; and where the likely cause is known, that and what to do: a cloud
// file its provider cannot fetch, and for a `change`, a file marked
// read-only or a folder that refuses varo (Controlled folder access). The
// message names `shown` in place of `path` when it is given.
std::string Explain(const char* op, const std::string& path, DWORD err, bool change,
                    const std::string& shown = "");

// The failure that Explain words, of kind kRefusal where it is a folder's
// refusal of varo.
error::Error ExplainedError(const char* op, const std::string& path, DWORD err, bool change,
                            const std::string& shown = "");

}  // namespace files
