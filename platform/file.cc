// File handles, directory searches and the free file functions: each call
// goes to the file system that serves its path's kind.
#include "platform/file.h"

#include <atomic>

#include "platform/error.h"
#include "platform/path.h"

namespace platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;
// One FileTime tick is 100 nanoseconds, so a second holds ten million ticks.
constexpr int64_t kTicksPerSecond = 10000000LL;

// Optional handlers for UNC shares and for named pipes, null until registered. Route reads them
// atomically on every call, so a registration made on one thread is seen by the next call on any
// thread. The registered object must stay alive while it is registered.
std::atomic<FileSystem*> g_remote{nullptr};
std::atomic<FileSystem*> g_pipe{nullptr};

// The file system for `path`; null with the last error set when none
// serves it.
FileSystem* Route(std::string_view path) {
  // A drive-letter path is always local (the local file system refuses an
  // invalid one itself, with the same error), so the usual case is routed
  // without parsing the path twice.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return LocalFileSystem();
  }
  WindowsPath wp = ParseWindowsPath(path, true);
  switch (wp.kind) {
    case PathKind::kLocal:
      return LocalFileSystem();
    case PathKind::kUnc:
      // Without a registered remote file system, every share path fails with 53.
      if (FileSystem* fs = g_remote.load()) return fs;
      Fail(kErrorBadNetPath);
      return nullptr;
    case PathKind::kLocalPipe:
    case PathKind::kRemotePipe:
      if (FileSystem* fs = g_pipe.load()) return fs;
      // A local pipe name with no pipe file system reads as a missing file (2), a remote one as a
      // bad network path (53).
      Fail(wp.kind == PathKind::kLocalPipe ? kErrorFileNotFound : kErrorBadNetPath);
      return nullptr;
    case PathKind::kInvalid:
      break;
  }
  // An invalid path leaves the switch and fails with 123.
  Fail(kErrorInvalidName);
  return nullptr;
}

bool SameFileSystem(std::string_view a, std::string_view b) {
  // Only the path kinds are compared, so two different shares count as the same file system.
  return ParseWindowsPath(a, true).kind == ParseWindowsPath(b, true).kind;
}

}  // namespace

FileTime FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  // Times before 1601 clamp to 0. Unix second 0 gives 11644473600 × 10000000 = 116444736000000000
  // ticks; the nanoseconds add a further nanoseconds / 100.
  if (seconds < -kEpochDelta) return 0;
  return static_cast<FileTime>(seconds + kEpochDelta) * kTicksPerSecond +
         static_cast<FileTime>(nanoseconds / 100);
}

int64_t UnixFromFileTime(FileTime ft) {
  // Whole seconds only: ticks below one second are dropped, so 116444736000000000 gives back 0.
  return static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDelta;
}

// --- File ---

File::File() = default;
File::~File() = default;
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;
File::File(std::unique_ptr<OpenFile> impl) : impl_(std::move(impl)) {}

bool File::Open(std::string_view path, uint32_t access, uint32_t share, uint32_t disposition,
                uint32_t attributes) {
  // Any open handle is closed first, so a failed open leaves the File empty rather than still
  // holding the old file.
  Close();
  FileSystem* fs = Route(path);
  if (!fs) return false;
  impl_ = fs->Open(std::string(path), access, share, disposition, attributes);
  return impl_ != nullptr;
}

void File::Close() { impl_.reset(); }

bool File::Read(void* buffer, uint32_t size, uint32_t* read) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  uint32_t n = 0;
  // The out count is written only on success; on failure the caller's variable keeps its old
  // value.
  if (!impl_->Read(buffer, size, &n)) return false;
  *read = n;
  return true;
}

bool File::Write(const void* data, uint32_t size, uint32_t* written) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  uint32_t n = 0;
  if (!impl_->Write(data, size, &n)) return false;
  *written = n;
  return true;
}

bool File::Flush() { return impl_ ? impl_->Flush() : Fail(kErrorInvalidHandle); }

bool File::Seek(int64_t offset, SeekOrigin origin, uint64_t* position) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  uint64_t pos = 0;
  if (!impl_->Seek(offset, origin, &pos)) return false;
  // position may be null, unlike the out pointers of Read, Write and GetSize, which are written
  // without a check.
  if (position) *position = pos;
  return true;
}

bool File::GetSize(uint64_t* size) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  uint64_t n = 0;
  if (!impl_->GetSize(&n)) return false;
  *size = n;
  return true;
}

bool File::SetEndOfFile() { return impl_ ? impl_->SetEndOfFile() : Fail(kErrorInvalidHandle); }

bool File::GetTimes(FileTimes* times) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  FileTimes t;
  if (!impl_->GetTimes(&t)) return false;
  *times = t;
  return true;
}

bool File::SetTimes(const FileTimes& times) {
  return impl_ ? impl_->SetTimes(times) : Fail(kErrorInvalidHandle);
}

bool File::ReadAll(std::string* out) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  std::string data;
  // Reads 64 KiB at a time until a zero-byte read, which marks the end of the file. *out changes
  // only when every read succeeds.
  char buf[64 * 1024];
  for (;;) {
    uint32_t n = 0;
    if (!impl_->Read(buf, sizeof buf, &n)) return false;
    if (n == 0) break;
    data.append(buf, n);
  }
  *out = std::move(data);
  return true;
}

bool File::WriteAll(std::string_view data) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  while (!data.empty()) {
    // At most 1 GiB per call so the size fits in uint32_t; a short write loops on the remainder.
    uint32_t chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(data.size());
    uint32_t n = 0;
    if (!impl_->Write(data.data(), chunk, &n)) return false;
    // A write that accepts nothing would loop forever, so it fails with 29 instead.
    if (n == 0) return Fail(kErrorWriteFault);
    data.remove_prefix(n);
  }
  return true;
}

// --- Free functions ---

bool DeleteFile(std::string_view path) {
  FileSystem* fs = Route(path);
  return fs && fs->Delete(std::string(path));
}

bool MoveFileEx(std::string_view from, std::string_view to, bool replace) {
  // When both paths have the same kind, one file system performs the whole move.
  if (SameFileSystem(from, to)) {
    FileSystem* fs = Route(from);
    return fs && fs->Move(std::string(from), std::string(to), replace);
  }
  // Between the local host and a share: files are copied and then deleted,
  // as between volumes; folders cannot move.
  uint32_t attributes = GetFileAttributes(from);
  if (attributes == kInvalidFileAttributes) return false;
  if (attributes & kAttrDirectory) return Fail(kErrorNotSameDevice);
  // fail_if_exists is the inverse of replace. If the delete fails after the copy succeeds, the
  // copy stays in place and false is returned.
  if (!CopyFile(from, to, !replace)) return false;
  return DeleteFile(from);
}

bool MoveFile(std::string_view from, std::string_view to) { return MoveFileEx(from, to, false); }

bool CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) {
  // The target's file system copies; it reads the source through File.
  FileSystem* fs = Route(to);
  return fs && fs->Copy(std::string(from), std::string(to), fail_if_exists);
}

bool CreateDirectory(std::string_view path) {
  FileSystem* fs = Route(path);
  return fs && fs->CreateDirectory(std::string(path));
}

bool RemoveDirectory(std::string_view path) {
  FileSystem* fs = Route(path);
  return fs && fs->RemoveDirectory(std::string(path));
}

uint32_t GetFileAttributes(std::string_view path) {
  FileSystem* fs = Route(path);
  return fs ? fs->GetAttributes(std::string(path)) : kInvalidFileAttributes;
}

bool SetFileAttributes(std::string_view path, uint32_t attributes) {
  FileSystem* fs = Route(path);
  return fs && fs->SetAttributes(std::string(path), attributes);
}

bool FileSystem::GetAttributesEx(const std::string& path, FileAttributeData* data) {
  // Wildcards are rejected because FindFirst would treat the path as a pattern and report whatever
  // it matched first.
  if (path.find_first_of("*?") != std::string::npos) return Fail(kErrorInvalidName);
  FindData found;
  // The search object FindFirst returns is only tested and discarded; just the first entry's data
  // is used.
  if (!FindFirst(path, &found)) return false;
  data->attributes = found.attributes;
  data->size = found.size;
  data->times = found.times;
  return true;
}

bool GetFileAttributesEx(std::string_view path, FileAttributeData* data) {
  FileSystem* fs = Route(path);
  return fs && fs->GetAttributesEx(std::string(path), data);
}

bool PathIsDirectory(std::string_view path) {
  uint32_t a = GetFileAttributes(path);
  return a != kInvalidFileAttributes && (a & kAttrDirectory) != 0;
}

bool PathFileExists(std::string_view path) { return GetFileAttributes(path) != kInvalidFileAttributes; }

bool ReadFileToString(std::string_view path, std::string* out) {
  File f;
  // Sharing both read and write lets a file that another handle is writing still be read.
  return f.Open(path, kGenericRead, kShareRead | kShareWrite, kOpenExisting) && f.ReadAll(out);
}

bool WriteStringToFile(std::string_view path, std::string_view data) {
  // Rewritten in place rather than overwritten (kCreateAlways), so that an
  // existing hidden or system file keeps its attributes instead of refusing.
  File f;
  // SetEndOfFile cuts off whatever a longer old file held beyond the new data.
  return f.Open(path, kGenericWrite, kShareRead, kOpenAlways) && f.WriteAll(data) &&
         f.SetEndOfFile();
}

// Storing null unregisters the handler, so later share paths fail with 53 again.
void RegisterRemoteFileSystem(FileSystem* fs) { g_remote.store(fs); }
void RegisterPipeFileSystem(FileSystem* fs) { g_pipe.store(fs); }

// --- FindFile ---

FindFile::FindFile() = default;
FindFile::~FindFile() = default;
FindFile::FindFile(FindFile&&) noexcept = default;
FindFile& FindFile::operator=(FindFile&&) noexcept = default;

bool FindFile::First(std::string_view pattern, FindData* data) {
  Close();
  FileSystem* fs = Route(pattern);
  if (!fs) return false;
  FindData first;
  impl_ = fs->FindFirst(std::string(pattern), &first);
  // On failure *data is left untouched and the FindFile stays closed.
  if (!impl_) return false;
  *data = std::move(first);
  return true;
}

bool FindFile::Next(FindData* data) {
  // Next before a successful First, or after Close, fails with 6.
  if (!impl_) return Fail(kErrorInvalidHandle);
  FindData next;
  if (!impl_->Next(&next)) return false;
  *data = std::move(next);
  return true;
}

void FindFile::Close() { impl_.reset(); }

}  // namespace platform
