/*
 * Replaces a file's content by writing it to "<path>.new" and then moving that file over `path`.
 * The temporary file is deleted on each failure.
 */
#include "VXAdmin/store/store_files.h"

#include "platform/error.h"
#include "platform/file.h"

namespace vxadmin::store {

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  const std::string fresh = path + ".new";
  {
    platform::File f;
    if (!f.Open(fresh, platform::kGenericWrite, platform::kShareNone, platform::kCreateAlways)) return false;
    if (!f.WriteAll(bytes) || !f.Flush()) {
      f.Close();
      // The error code is kept before DeleteFile, so the failure reported is the write's and not
      // the cleanup's.
      uint32_t code = platform::GetLastError();
      platform::DeleteFile(fresh);
      return platform::Fail(code);
    }
  }
  if (!platform::MoveFileEx(fresh, path, true)) {
    uint32_t code = platform::GetLastError();
    platform::DeleteFile(fresh);
    return platform::Fail(code);
  }
  return true;
}

bool ReplaceStringMapFile(const std::string& path, const common::StringMap& map) {
  return ReplaceFileContent(path, common::StringMapFile::Encode(map));
}

bool EnsureFolder(const std::string& path) {
  // CreateDirectory fails on an existing path. The result is then true only when that path is a
  // folder, and false for a file of that name.
  if (platform::CreateDirectory(path)) return true;
  return platform::PathIsDirectory(path);
}

std::string TextModeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // Only "\n" is looked at, so "a\r\nb" comes out as "a\r\r\nb".
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace vxadmin::store
