// The Windows side of the file services, apart for its tests.
#pragma once

#include <cstddef>
#include <string_view>

namespace files {

// Where the folders that MakeDirectories may have to make begin in `path`
// (the index of the first character that can end one): after the
// "\\server\share" of a network path (a Documents folder redirected to a
// share), which is no folder to make, and after the "\\?\" or
// "\\?\UNC\" of the extended form and its drive.
size_t FirstMadeFolder(std::string_view path);

}  // namespace files
