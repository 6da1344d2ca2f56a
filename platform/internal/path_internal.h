// Path resolution steps that the platform's file systems share with the
// resolver; not for callers outside platform/.
#pragma once

#include <string>

#include "platform/path.h"

namespace platform {

// The real path of a local Windows path with its components as written,
// without looking at the disk: what ResolvePath returns whenever that path
// exists. Fails like ResolvePath.
bool WrittenPath(const Host& host, const WindowsPath& path, std::string* real);

}  // namespace platform
