// How the store writes its files: a whole new content goes to "<path>.new"
// first and then replaces the file in one rename, so that a console that
// stops in the middle leaves either the old file or the new one, never a
// half-written mixture. Readers see the same format either way.
#pragma once

#include <string>
#include <string_view>

#include "common/string_map_file.h"

namespace vxadmin::store {

// Writes `bytes` as the new content of `path`. False, `path` unchanged,
// when the new content cannot be written or put in place.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);
// The same for a string map file.
bool ReplaceStringMapFile(const std::string& path, const common::StringMap& map);

// Creates `path` as a folder; an existing folder is no error.
bool EnsureFolder(const std::string& path);

// `text` as a text-mode write stores it: every "\n" becomes CR LF.
std::string TextModeBytes(std::string_view text);

}  // namespace vxadmin::store
