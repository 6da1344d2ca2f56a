/*
 * Reads compiled help files through chm_lib. Open resolves the Windows path and keeps the opened
 * library handle in Impl, and the handle is closed when Impl is destroyed. Read, Contains and List
 * all go through that handle. Read and Contains first normalize an object path with
 * HelpObjectPath, and List filters the library's enumeration down to ordinary objects.
 */
#include "platform/help/help_file.h"

#include <chm_lib.h>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/path.h"

namespace platform {
namespace {

// Pages, stylesheets and pictures of a help file are small; a larger
// object is taken for a damaged file rather than allocated.
constexpr uint64_t kMaxObjectSize = 16u << 20;

// Tells the file's own internal objects apart from content: names starting with "::" at the very
// start, or a last path component starting with '#' or '$'; for example, "/html/#x" matches but
// "/html/a#x" does not.
bool IsBookkeeping(std::string_view path) {
  if (path.rfind("::", 0) == 0) return true;
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return !name.empty() && (name[0] == '#' || name[0] == '$');
}

}  // namespace

struct HelpFile::Impl {
  chmFile* chm = nullptr;
  std::string path;
  ~Impl() {
    if (chm) chm_close(chm);
  }
};

HelpFile::HelpFile() = default;
HelpFile::~HelpFile() = default;
HelpFile::HelpFile(HelpFile&& other) noexcept = default;
HelpFile& HelpFile::operator=(HelpFile&& other) noexcept = default;

std::string HelpObjectPath(std::string_view object) {
  std::string path(object);
  for (char& c : path)
    if (c == '\\') c = '/';
  // An empty object becomes "/", which Read and Contains then reject as a folder.
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  return path;
}

bool HelpFile::Open(std::string_view path) {
  std::string full = GetFullPathName(path);
  uint32_t attributes = GetFileAttributes(full);
  // A missing file or folder fails here, with the last error already set by GetFileAttributes.
  if (attributes == kInvalidFileAttributes) return false;
  if (attributes & kAttrDirectory) return Fail(kErrorAccessDenied);
  std::string real;
  if (!ResolvePath(full, &real)) return false;
  chmFile* chm = chm_open(real.c_str());
  if (!chm) return Fail(kErrorInvalidData);
  auto impl = std::make_unique<Impl>();
  impl->chm = chm;
  impl->path = full;
  // impl_ is replaced only after every step has succeeded, so a failed Open keeps the earlier file
  // open; on success the old Impl is destroyed and its handle closed.
  impl_ = std::move(impl);
  return true;
}

void HelpFile::Close() { impl_.reset(); }

const std::string& HelpFile::path() const {
  static const std::string kNone;
  return impl_ ? impl_->path : kNone;
}

bool HelpFile::Read(std::string_view object, std::string* data) const {
  if (!impl_) return Fail(kErrorInvalidHandle);
  std::string path = HelpObjectPath(object);
  // A path longer than the library accepts, or one naming a folder, is reported as not found
  // rather than passed on.
  if (path.size() > CHM_MAX_PATHLEN || path.back() == '/') return Fail(kErrorFileNotFound);
  chmUnitInfo unit;
  if (chm_resolve_object(impl_->chm, path.c_str(), &unit) != CHM_RESOLVE_SUCCESS)
    return Fail(kErrorFileNotFound);
  // The size check comes before the allocation, so a damaged length field cannot cause a huge
  // buffer.
  if (unit.length > kMaxObjectSize) return Fail(kErrorReadFault);
  std::string bytes(static_cast<size_t>(unit.length), '\0');
  if (unit.length > 0) {
    LONGINT64 got = chm_retrieve_object(impl_->chm, &unit, reinterpret_cast<unsigned char*>(bytes.data()), 0,
                                        static_cast<LONGINT64>(unit.length));
    if (got != static_cast<LONGINT64>(unit.length)) return Fail(kErrorReadFault);
  }
  *data = std::move(bytes);
  return true;
}

bool HelpFile::Contains(std::string_view object) const {
  if (!impl_) return false;
  std::string path = HelpObjectPath(object);
  if (path.size() > CHM_MAX_PATHLEN || path.back() == '/') return false;
  chmUnitInfo unit;
  return chm_resolve_object(impl_->chm, path.c_str(), &unit) == CHM_RESOLVE_SUCCESS;
}

std::vector<std::string> HelpFile::List() const {
  std::vector<std::string> paths;
  if (!impl_) return paths;
  auto collect = [](chmFile*, chmUnitInfo* unit, void* context) -> int {
    std::string_view path(unit->path);
    // Folders show up in the enumeration with a trailing slash and are skipped.
    if (!path.empty() && path.back() != '/' && !IsBookkeeping(path))
      static_cast<std::vector<std::string>*>(context)->emplace_back(path);
    return CHM_ENUMERATOR_CONTINUE;
  };
  chm_enumerate(impl_->chm, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, collect, &paths);
  return paths;
}

}  // namespace platform
