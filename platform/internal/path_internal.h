// Path resolution steps that the platform's file systems share with the
// resolver; not for callers outside platform/.
#pragma once

#include <string>
#include <string_view>

#include "platform/path.h"

namespace platform {

// The real path of a local Windows path with its components as written,
// without looking at the disk: what ResolvePath returns whenever that path
// exists. Fails like ResolvePath.
bool WrittenPath(const Host& host, const WindowsPath& path, std::string* real);

// The same straight from the text of a plain drive path ("C:\dir\file":
// absolute, no "." or ".." and no empty component, no name that parsing
// would trim or refuse) of a drive the host has, without parsing it into
// components. False, setting no error, for any other path: parse that.
bool PlainWrittenPath(const Host& host, std::string_view path, std::string* real);

}  // namespace platform
