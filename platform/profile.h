// Reading INI files the way GetPrivateProfileStringA does.
//
// Sections and keys compare without regard to case; the first section and
// the first key of a name count. A line is "key=value" with blanks around
// both trimmed; a value wholly enclosed in matching quotes loses them.
// Lines starting with ';' are comments; nothing else is (a ';' inside a
// value is part of it). A missing file, section or key gives the default.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The value of `key` in `section` of the file at the Windows path `path`,
// or `fallback` (trimmed of trailing blanks), cut to `buffer_size` - 1
// characters as the caller's buffer would cut it (0: empty).
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, size_t buffer_size,
                                    std::string_view path);

}  // namespace platform
