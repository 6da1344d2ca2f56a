// Replacing a whole real file so that a crash or power cut at any moment
// leaves either the old content or the new one, never a mix, a truncated
// file or an empty one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// Writes `data` to a temporary file beside `path` (a real path), flushes
// it to disk, renames it over `path` and flushes the folder, so the new
// name survives a power cut too. The file gets the permission bits `mode`.
// False with the last error set on failure; the temporary file is then
// removed and `path` is left as it was.
bool ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode = 0644);

}  // namespace platform
