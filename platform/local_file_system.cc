// The local host's files: Windows paths resolved through the host's drive
// map, Windows sharing and attribute rules on top of POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_attributes.h"
#include "platform/file_sharing.h"
#include "platform/host.h"
#include "platform/internal/path_internal.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace platform {
namespace {

namespace attrs = file_attributes;
namespace sharing = file_sharing;

constexpr int64_t kNanosPerTick = 100;

std::string ParentOf(const std::string& real) {
  size_t slash = real.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return real.substr(0, slash);
}

bool IsFolder(const std::string& real) {
  struct stat st;
  return ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error for an entry that is not there: 2 when its folder exists, 3
// when the folder is missing too (or a file stands where a folder should).
bool FailMissing(const std::string& real, int err) {
  if (err != ENOENT && err != ENOTDIR) return FailErrno(err);
  return Fail(err == ENOENT && IsFolder(ParentOf(real)) ? kErrorFileNotFound : kErrorPathNotFound);
}

}  // namespace

struct ScopedFileConfinement::State {
  std::string root;              // real path of the folder
  int root_fd = -1;
  std::vector<int> held;         // folders handed out as /proc/self/fd/N

  ~State() {
    for (int fd : held) ::close(fd);
    if (root_fd >= 0) ::close(root_fd);
  }
  // Opens the folder `rel` (relative to the root, no "." or "..") beneath
  // the root without following any link; -1 with the last error set.
  int OpenFolder(const std::string& rel);
  // The confined form of the real path `real` (inside the root): its parent
  // folder pinned by a handle, the last component as it stands. With
  // `whole`, the entry itself must be a folder and is pinned.
  bool Confine(const std::string& real, bool whole, std::string* out);
};

namespace {

thread_local ScopedFileConfinement::State* t_confined = nullptr;

int OpenBeneathWalk(int root_fd, const std::string& rel) {
  int cur = ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  size_t pos = 0;
  while (cur >= 0 && pos < rel.size()) {
    size_t slash = std::min(rel.find('/', pos), rel.size());
    std::string c = rel.substr(pos, slash - pos);
    pos = slash + 1;
    if (c.empty()) continue;
    if (c == "." || c == "..") {
      ::close(cur);
      errno = EXDEV;
      return -1;
    }
    int next = ::openat(cur, c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    struct stat st;
    if (next < 0 && ::fstatat(cur, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      err = ELOOP;
    ::close(cur);
    cur = next;
    errno = err;
  }
  return cur;
}

}  // namespace

int ScopedFileConfinement::State::OpenFolder(const std::string& rel) {
  if (root_fd < 0) {
    Fail(kErrorPathNotFound);
    return -1;
  }
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const char* p = rel.empty() ? "." : rel.c_str();
  int fd = -1;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd = static_cast<int>(::syscall(SYS_openat2, root_fd, p, &how, sizeof how));
    if (fd >= 0 || errno != EAGAIN) break;
  }
  // Kernels without openat2 walk one component at a time.
  if (fd < 0 && errno == ENOSYS) fd = OpenBeneathWalk(root_fd, rel);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP || err == EXDEV) Fail(kErrorAccessDenied);
    else if (err == ENOENT || err == ENOTDIR) Fail(kErrorPathNotFound);
    else FailErrno(err);
    return -1;
  }
  held.push_back(fd);
  return fd;
}

bool ScopedFileConfinement::State::Confine(const std::string& real, bool whole, std::string* out) {
  std::string rel;
  if (real == root) {
    if (!whole) return Fail(kErrorAccessDenied);  // the root itself is no entry to change
  } else if (root != "/" && !(real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                              real[root.size()] == '/')) {
    return Fail(kErrorAccessDenied);
  } else {
    rel = real.substr(root == "/" ? 1 : root.size() + 1);
  }
  std::string folder = rel, leaf;
  if (!whole) {
    size_t slash = rel.rfind('/');
    folder = slash == std::string::npos ? "" : rel.substr(0, slash);
    leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return Fail(kErrorAccessDenied);
  }
  int fd = OpenFolder(folder);
  if (fd < 0) return false;
  std::string pinned = "/proc/self/fd/" + std::to_string(fd);
  if (whole) {
    *out = pinned;
    return true;
  }
  // A link as the last component is refused too; opens add O_NOFOLLOW so
  // that one put there after this look is not followed either.
  struct stat st;
  if (::fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return Fail(kErrorAccessDenied);
  *out = pinned + "/" + leaf;
  return true;
}

ScopedFileConfinement::ScopedFileConfinement(const std::string& root) : state_(std::make_unique<State>()) {
  // Paths are compared with the root as the drive map spells it; the root
  // itself is trusted, links in its own path included.
  state_->root = root;
  while (state_->root.size() > 1 && state_->root.back() == '/') state_->root.pop_back();
  state_->root_fd = ::open(state_->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  t_confined = state_.get();
}

ScopedFileConfinement::~ScopedFileConfinement() { t_confined = nullptr; }

bool ScopedFileConfinement::RealPath(std::string_view path, std::string* real) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  std::string resolved, confined;
  if (!ResolvePath(*host, ParseWindowsPath(path), &resolved)) return false;
  if (!state_->Confine(resolved, false, &confined)) return false;
  *real = std::move(confined);
  return true;
}

namespace {

// Extra open flags while confined: a link never stands for the file.
int ConfinedFlags() { return t_confined ? O_NOFOLLOW : 0; }

// Resolves a local Windows path of the current host (case-insensitive),
// inside the thread's confinement when it has one.
bool ResolveParsed(const Host& host, const WindowsPath& wp, std::string* real) {
  std::string resolved;
  if (!ResolvePath(host, wp, &resolved)) return false;
  if (t_confined && !t_confined->Confine(resolved, false, &resolved)) return false;
  *real = std::move(resolved);
  return true;
}

bool Resolve(const std::string& path, std::string* real, WindowsPath* parsed = nullptr) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  WindowsPath wp = ParseWindowsPath(path);
  if (!ResolveParsed(*host, wp, real)) return false;
  if (parsed) *parsed = std::move(wp);
  return true;
}

// The error for opening an existing entry at `real` that failed with `err`.
void FailOpen(const std::string& real, int err) {
  struct stat st;
  if (err == ELOOP && t_confined) {
    Fail(kErrorAccessDenied);  // a link where the file should be
  } else if (err != ENOENT && err != ENOTDIR && ::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Fail(kErrorAccessDenied);  // a folder, FIFO or device is no file to open
  } else {
    FailMissing(real, err);
  }
}

// Where a local path of the current host leads: first the path as written,
// which resolution would return whenever it exists (so one look at the disk
// is saved), then, when that finds nothing, the path resolved without
// regard to case. Confined threads resolve from the start.
class Location {
 public:
  // False with the last error set when the path cannot lead anywhere.
  bool Start(const std::string& path) {
    host_ = Host::Current();
    if (!host_) return Fail(kErrorPathNotFound);
    path_ = &path;
    if (t_confined) return Resolve();
    if (PlainWrittenPath(*host_, path, &real_)) return true;
    Parse();
    return WrittenPath(*host_, wp_, &real_);
  }
  // Resolves the path in full. False with the last error set.
  bool Resolve() {
    Parse();
    if (!ResolveParsed(*host_, wp_, &real_)) return false;
    resolved_ = true;
    return true;
  }
  bool resolved() const { return resolved_; }
  const std::string& real() const { return real_; }

 private:
  void Parse() {
    if (!parsed_) wp_ = ParseWindowsPath(*path_);
    parsed_ = true;
  }

  Host* host_ = nullptr;
  const std::string* path_ = nullptr;
  WindowsPath wp_;
  bool parsed_ = false;
  bool resolved_ = false;
  std::string real_;
};

// A file that another name shares: writing it would change that name too.
bool SharedInode(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

bool ReadOnly(const std::string& real, const struct stat& st) {
  return (attrs::Read(real, st) & kAttrReadOnly) != 0;
}

struct timespec ToTimespec(FileTime ft) {
  struct timespec ts;
  ts.tv_sec = UnixFromFileTime(ft);
  ts.tv_nsec = static_cast<long>((ft % 10000000u) * kNanosPerTick);
  return ts;
}

void FillTimes(const struct stat& st, FileTime creation, FileTimes* times) {
  times->creation = creation;
  times->last_access = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  times->last_write = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// How many times an operation starts again when the name it worked on
// came to name another entry meanwhile.
constexpr int kMaxRestarts = 8;

// True when `real` still names the entry of `st` (the same device and
// inode), following a link as opening does.
bool StillNames(const std::string& real, const struct stat& st, bool follow) {
  struct stat now;
  int rc = follow ? ::stat(real.c_str(), &now) : ::lstat(real.c_str(), &now);
  return rc == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// An entry about to be deleted or renamed away (`real`, `st` from lstat),
// held so that it stays what was checked until the name changes: a file is
// held open with delete access, a folder's files are held likewise.
class Leaving {
 public:
  Leaving() = default;
  ~Leaving() {
    if (fd_ >= 0) ::close(fd_);
  }
  Leaving(const Leaving&) = delete;
  Leaving& operator=(const Leaving&) = delete;

  // Opens a regular file to be held; false when `real` names another entry
  // than `st` by now (start again). A file that cannot be opened (no read
  // permission) is checked only for being a running image.
  bool Open(const std::string& real, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return true;
    fd_ = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) return errno != ENOENT && errno != ELOOP;
    struct stat now;
    return ::fstat(fd_, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
  }

  // True when the entry is read-only (read through the held file when
  // there is one).
  bool ReadOnly(const std::string& real, const struct stat& st) const {
    return ((fd_ >= 0 ? attrs::Read(fd_, st) : attrs::Read(real, st)) & kAttrReadOnly) != 0;
  }

  // Why the entry may not be deleted or renamed away now; true with the
  // last error set when it may not. Call under the entry's ChangeGuard.
  bool InUse(const std::string& real, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
      if (sharing::HoldsRunningImage(real)) return !Fail(kErrorAccessDenied);
      return !tree_.Take(real);
    }
    if (!S_ISREG(st.st_mode)) return false;
    if (fd_ < 0) return sharing::IsRunningImage(st) ? !Fail(kErrorAccessDenied) : false;
    sharing::Rights del;
    del.del = true;
    if (!sharing::Acquire(fd_, del, kShareAll)) return true;
    // Only ELF files can be a process's image (scripts show their
    // interpreter), which spares most deletions the walk over /proc.
    char magic[4];
    bool elf = ::pread(fd_, magic, sizeof magic, 0) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    if (elf && sharing::IsRunningImage(st)) return !Fail(kErrorAccessDenied);
    return false;
  }

 private:
  int fd_ = -1;
  sharing::FolderHold tree_;
};

class LocalOpenFile : public OpenFile {
 public:
  LocalOpenFile(int fd, uint32_t access)
      : fd_(fd),
        rights_(sharing::RightsOf(access)),
        append_only_((access & kFileAppendData) != 0 &&
                     (access & (kFileWriteData | kGenericWrite | kGenericAll)) == 0),
        write_attributes_(rights_.write || (access & kFileWriteAttributes) != 0) {}
  ~LocalOpenFile() override { ::close(fd_); }

  bool Read(void* buffer, uint32_t size, uint32_t* read) override {
    if (!rights_.read) return Fail(kErrorAccessDenied);
    ssize_t n;
    do {
      n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailErrno(errno);
    *read = static_cast<uint32_t>(n);
    return true;
  }

  bool Write(const void* data, uint32_t size, uint32_t* written) override {
    if (!rights_.write) return Fail(kErrorAccessDenied);
    if (append_only_ && ::lseek(fd_, 0, SEEK_END) < 0) return FailErrno(errno);
    const char* p = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd_, p + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FailErrno(errno);
      }
      done += static_cast<uint32_t>(n);
    }
    *written = done;
    return true;
  }

  bool Flush() override {
    if (!rights_.write) return Fail(kErrorAccessDenied);
    if (::fdatasync(fd_) != 0) return FailErrno(errno);
    return true;
  }

  bool Seek(int64_t offset, SeekOrigin origin, uint64_t* position) override {
    int64_t base;
    switch (origin) {
      case kSeekBegin:
        base = 0;
        break;
      case kSeekCurrent:
        base = ::lseek(fd_, 0, SEEK_CUR);
        break;
      case kSeekEnd: {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return FailErrno(errno);
        base = st.st_size;
        break;
      }
      default:
        return Fail(kErrorInvalidParameter);
    }
    if (base < 0) return FailErrno(errno);
    if ((offset < 0 && base + offset < 0)) return Fail(kErrorNegativeSeek);
    if (offset > 0 && base > INT64_MAX - offset) return Fail(kErrorInvalidParameter);
    off_t now = ::lseek(fd_, static_cast<off_t>(base + offset), SEEK_SET);
    if (now < 0) return FailErrno(errno);
    if (position) *position = static_cast<uint64_t>(now);
    return true;
  }

  bool GetSize(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FailErrno(errno);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool SetEndOfFile() override {
    if (!rights_.write) return Fail(kErrorAccessDenied);
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd_, pos) != 0) return FailErrno(errno);
    return true;
  }

  bool GetTimes(FileTimes* times) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FailErrno(errno);
    FillTimes(st, attrs::CreationTime(fd_), times);
    return true;
  }

  bool SetTimes(const FileTimes& times) override {
    if (!write_attributes_) return Fail(kErrorAccessDenied);
    struct timespec ts[2];
    ts[0] = times.last_access ? ToTimespec(times.last_access) : timespec{0, UTIME_OMIT};
    ts[1] = times.last_write ? ToTimespec(times.last_write) : timespec{0, UTIME_OMIT};
    if ((times.last_access || times.last_write) && ::futimens(fd_, ts) != 0) return FailErrno(errno);
    if (times.creation && !attrs::WriteCreationTime(fd_, times.creation)) return false;
    return true;
  }

 private:
  int fd_;
  sharing::Rights rights_;
  bool append_only_;
  bool write_attributes_;
};

// A directory search's results, taken when the search starts.
class LocalFind : public FindFile::Impl {
 public:
  explicit LocalFind(std::vector<FindData> rest) : rest_(std::move(rest)) {}
  bool Next(FindData* data) override {
    if (next_ >= rest_.size()) return Fail(kErrorNoMoreFiles);
    *data = rest_[next_++];
    return true;
  }

 private:
  std::vector<FindData> rest_;
  size_t next_ = 0;
};

bool Describe(const std::string& real, const std::string& name, FindData* out) {
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 && ::lstat(real.c_str(), &st) != 0) return false;
  out->name = name;
  out->attributes = attrs::Read(real, st);
  out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  FillTimes(st, attrs::CreationTime(real), &out->times);
  return true;
}

// The names of a folder with the short name each one has ("" for names
// that are valid short names already), in a stable order.
std::vector<std::pair<std::string, std::string>> ListFolder(DIR* d) {
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end());
  // Ordinals count names of the same short-name stem in this order, which
  // is how the path resolver finds a short name's long name.
  std::map<std::string, int> ordinals;
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(names.size());
  for (auto& n : names) {
    // Valid short names come back from ShortName as themselves.
    std::string stem = ShortName(n, 1);
    std::string short_name;
    if (!EqualsIgnoreCase(stem, n)) short_name = ShortName(n, ++ordinals[stem]);
    out.emplace_back(std::move(n), std::move(short_name));
  }
  // NTFS lists names in the order of their upper-case forms ("B" before "_a").
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return ToUpperAscii(a.first) < ToUpperAscii(b.first);
  });
  return out;
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool CopyLocalFile(const std::string& from, const std::string& to);

class LocalFs : public FileSystem {
 public:
  // Opening takes no host-wide lock: the file's sharing state decides, and
  // a deletion or rename that slips in between the open and the taking of
  // the sharing locks is caught by checking the name again (see
  // file_sharing.h).
  std::unique_ptr<OpenFile> Open(const std::string& path, uint32_t access, uint32_t share,
                                 uint32_t disposition, uint32_t attributes) override {
    if (disposition < kCreateNew || disposition > kTruncateExisting) {
      Fail(kErrorInvalidParameter);
      return nullptr;
    }
    sharing::Rights rights = sharing::RightsOf(access);
    if (disposition == kTruncateExisting && !rights.write) {
      Fail(kErrorInvalidParameter);
      return nullptr;
    }
    Location where;
    if (!where.Start(path)) return nullptr;
    const std::string& real = where.real();
    bool creates = disposition != kOpenExisting && disposition != kTruncateExisting;
    bool overwrite = disposition == kCreateAlways;
    bool truncate = overwrite || disposition == kTruncateExisting;
    bool writes = rights.write || truncate;
    for (int round = 0; round < kMaxRestarts; ++round) {
      sharing::ChangeWatch watch;
      int fd = -1;
      if (disposition != kCreateNew) {
        // O_NONBLOCK keeps a FIFO or device that stands there from hanging
        // the open. Linux ignores it for regular files, so it stays set.
        fd = ::open(real.c_str(), (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                      ConfinedFlags());
        if (fd < 0) {
          int err = errno;
          if ((err == ENOENT || err == ENOTDIR) && !where.resolved()) {
            if (!where.Resolve()) return nullptr;
            continue;
          }
          if (err != ENOENT || !creates) {
            FailOpen(real, err);
            return nullptr;
          }
        }
      } else if (!where.resolved() && !where.Resolve()) {
        return nullptr;
      }
      bool created = fd < 0;
      if (created) {
        if (!IsFolder(ParentOf(real))) {
          Fail(kErrorPathNotFound);
          return nullptr;
        }
        fd = ::open(real.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | ConfinedFlags(), 0666);
        if (fd < 0) {
          int err = errno;
          if (err == EEXIST && disposition != kCreateNew) continue;  // made meanwhile: open it
          Fail(err == EEXIST ? kErrorFileExists : ErrorFromErrno(err));
          return nullptr;
        }
      }
      struct stat st;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!created && writes && SharedInode(st))) {
        ::close(fd);
        Fail(kErrorAccessDenied);
        return nullptr;
      }
      uint32_t current = 0;
      uint32_t wanted = (attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)) | kAttrArchive;
      if (!created && writes) {
        current = attrs::Read(fd, st);
        if ((current & kAttrReadOnly) || (overwrite && (current & (kAttrHidden | kAttrSystem) & ~wanted))) {
          ::close(fd);
          Fail(kErrorAccessDenied);
          return nullptr;
        }
      }
      if (!sharing::Acquire(fd, rights, share)) {
        uint32_t code = GetLastError();
        ::close(fd);
        // A file this call made is removed again, unless another opener
        // already holds it (the conflict).
        if (created && code != kErrorSharingViolation) ::unlink(real.c_str());
        Fail(code);
        return nullptr;
      }
      if (!watch.Quiet() && !StillNames(real, st, t_confined == nullptr)) {
        // Deleted or renamed before the locks were taken: start again.
        sharing::Release(fd);
        ::close(fd);
        continue;
      }
      if (created) {
        uint32_t extra = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem);
        if (extra && !attrs::Write(real, st, extra | kAttrArchive)) {
          uint32_t code = GetLastError();
          ::close(fd);
          ::unlink(real.c_str());
          Fail(code);
          return nullptr;
        }
        if (disposition == kOpenAlways || disposition == kCreateAlways) SetLastError(kErrorSuccess);
        return std::make_unique<LocalOpenFile>(fd, access);
      }
      if (truncate && ::ftruncate(fd, 0) != 0) {
        FailErrno(errno);
        ::close(fd);
        return nullptr;
      }
      if (overwrite && (current & attrs::kStoredBits) != wanted && !attrs::Write(real, st, wanted)) {
        ::close(fd);
        return nullptr;
      }
      if (disposition == kOpenAlways || disposition == kCreateAlways) SetLastError(kErrorAlreadyExists);
      return std::make_unique<LocalOpenFile>(fd, access);
    }
    Fail(kErrorSharingViolation);
    return nullptr;
  }

  bool Delete(const std::string& path) override {
    Location where;
    if (!where.Start(path)) return false;
    const std::string& real = where.real();
    for (int round = 0; round < kMaxRestarts; ++round) {
      struct stat st;
      if (::lstat(real.c_str(), &st) != 0) {
        int err = errno;
        if ((err == ENOENT || err == ENOTDIR) && !where.resolved()) {
          if (!where.Resolve()) return false;
          continue;
        }
        return FailMissing(real, err);
      }
      if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
      bool link = S_ISLNK(st.st_mode);
      Leaving leaving;
      if (!link && !leaving.Open(real, st)) continue;
      if (!link && leaving.ReadOnly(real, st)) return Fail(kErrorAccessDenied);
      sharing::ChangeGuard guard;
      guard.Lock({st});
      if (!link && leaving.InUse(real, st)) return false;
      // Under the guard no other deleter or renamer acts on this entry; the
      // name must still lead to what was checked.
      if (!StillNames(real, st, false)) continue;
      sharing::ScopedChange change;
      if (::unlink(real.c_str()) != 0) return FailErrno(errno);
      return true;
    }
    return Fail(kErrorSharingViolation);
  }

  bool Move(const std::string& from, const std::string& to, bool replace) override {
    std::string src, dst;
    WindowsPath dst_path;
    if (!Resolve(from, &src) || !Resolve(to, &dst, &dst_path)) return false;
    for (int round = 0; round < kMaxRestarts; ++round) {
      struct stat ss;
      if (::lstat(src.c_str(), &ss) != 0) return FailMissing(src, errno);
      bool src_dir = S_ISDIR(ss.st_mode);
      Leaving source;
      if (!source.Open(src, ss)) continue;
      struct stat ts;
      bool dst_exists = ::lstat(dst.c_str(), &ts) == 0;
      int dst_err = dst_exists ? 0 : errno;
      bool same = dst_exists && ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino;
      sharing::ChangeGuard guard;
      std::vector<struct stat> entries{ss};
      if (dst_exists && !same) entries.push_back(ts);
      guard.Lock(entries);
      if (source.InUse(src, ss)) return false;
      if (same) {
        // The same entry: only the letter case of its name may change.
        if (dst_path.components.empty()) return true;
        std::string renamed = ParentOf(dst) + "/" + dst_path.components.back();
        if (renamed == src) return true;
        if (!StillNames(src, ss, false)) continue;
        sharing::ScopedChange change;
        if (::rename(src.c_str(), renamed.c_str()) != 0) return FailErrno(errno);
        return true;
      }
      Leaving target;
      if (dst_exists) {
        if (!replace) return Fail(kErrorAlreadyExists);
        if (S_ISDIR(ts.st_mode) || src_dir) return Fail(kErrorAccessDenied);
        if (!target.Open(dst, ts)) continue;
        if (target.ReadOnly(dst, ts)) return Fail(kErrorAccessDenied);
        if (target.InUse(dst, ts)) return false;
      } else if (dst_err != ENOENT || !IsFolder(ParentOf(dst))) {
        return Fail(kErrorPathNotFound);
      }
      if (src_dir && dst.size() > src.size() && dst.compare(0, src.size(), src) == 0 &&
          dst[src.size()] == '/') {
        return Fail(kErrorSharingViolation);  // a folder into itself
      }
      // Under the guard no other deleter or renamer acts on these entries;
      // the names must still lead to what was checked.
      if (!StillNames(src, ss, false) || (dst_exists && !StillNames(dst, ts, false))) continue;
      sharing::ScopedChange change;
      // A target that did not exist must not be replaced by one that a
      // creator made meanwhile.
      int rc = dst_exists ? ::rename(src.c_str(), dst.c_str())
                          : ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && !dst_exists && errno == EINVAL) rc = ::rename(src.c_str(), dst.c_str());
      if (rc == 0) return true;
      if (errno == EEXIST && !dst_exists) continue;
      if (errno != EXDEV) return FailErrno(errno);
      // Another real file system: files are copied and deleted, as across
      // volumes on Windows; folders cannot move there.
      if (src_dir) return Fail(kErrorNotSameDevice);
      if (!CopyLocalFile(src, dst)) return false;
      if (::unlink(src.c_str()) != 0) return FailErrno(errno);
      return true;
    }
    return Fail(kErrorSharingViolation);
  }

  bool Copy(const std::string& from, const std::string& to, bool fail_if_exists) override {
    File in;
    if (!in.Open(from, kGenericRead, kShareAll, kOpenExisting)) return false;
    uint32_t src_attrs = GetFileAttributes(from);
    FileTimes times;
    if (src_attrs == kInvalidFileAttributes || !in.GetTimes(&times)) return false;
    uint32_t kept = src_attrs & (kAttrReadOnly | kAttrHidden | kAttrSystem);
    File out;
    if (!out.Open(to, kGenericWrite, kShareNone, fail_if_exists ? kCreateNew : kCreateAlways,
                  kept | kAttrArchive)) {
      return false;
    }
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      uint32_t got = 0, put = 0;
      bool ok = in.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      if (ok && got == 0) break;
      if (!ok || !out.Write(buffer.data(), got, &put)) {
        // Like CopyFile, leave no partial copy behind.
        uint32_t code = GetLastError();
        out.Close();
        SetFileAttributes(to, kAttrNormal);
        DeleteFile(to);
        return Fail(code);
      }
    }
    FileTimes keep;
    keep.last_write = times.last_write;
    if (!out.SetTimes(keep)) return false;
    return true;
  }

  bool CreateDirectory(const std::string& path) override {
    std::string real;
    if (!Resolve(path, &real)) return false;
    struct stat st;
    if (::lstat(real.c_str(), &st) == 0) return Fail(kErrorAlreadyExists);
    if (::mkdir(real.c_str(), 0777) != 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) return Fail(kErrorPathNotFound);
      return FailErrno(err);
    }
    return true;
  }

  bool RemoveDirectory(const std::string& path) override {
    std::string real;
    if (!Resolve(path, &real)) return false;
    struct stat st;
    if (::lstat(real.c_str(), &st) != 0) return FailMissing(real, errno);
    if (!S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
    if (ReadOnly(real, st)) return Fail(kErrorAccessDenied);
    if (::rmdir(real.c_str()) != 0) {
      int err = errno;
      if (err == ENOTEMPTY || err == EEXIST) return Fail(kErrorDirNotEmpty);
      return FailErrno(err);
    }
    return true;
  }

  uint32_t GetAttributes(const std::string& path) override {
    std::string real;
    if (!Resolve(path, &real)) return kInvalidFileAttributes;
    struct stat st;
    if (::stat(real.c_str(), &st) != 0) {
      FailMissing(real, errno);
      return kInvalidFileAttributes;
    }
    return attrs::Read(real, st);
  }

  bool GetAttributesEx(const std::string& path, FileAttributeData* data) override {
    if (path.find_first_of("*?") != std::string::npos) return Fail(kErrorInvalidName);
    std::string real;
    if (!Resolve(path, &real)) return false;
    FindData found;
    if (!Describe(real, std::string(), &found)) return FailMissing(real, errno);
    data->attributes = found.attributes;
    data->size = found.size;
    data->times = found.times;
    return true;
  }

  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    std::string real;
    if (!Resolve(path, &real)) return false;
    // The entry is pinned by a descriptor, looked at and changed through
    // it: when confined, a link swapped in for it after Resolve looked is
    // the entry itself (and refused), never followed out.
    const int fd = ::open(real.c_str(), O_PATH | O_CLOEXEC | ConfinedFlags());
    if (fd < 0) return FailMissing(real, errno);
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
      FailErrno(errno);
    } else if (S_ISLNK(st.st_mode) || SharedInode(st)) {
      Fail(kErrorAccessDenied);
    } else {
      ok = attrs::Write("/proc/self/fd/" + std::to_string(fd), st, attributes);
    }
    const uint32_t error = GetLastError();
    ::close(fd);
    SetLastError(error);
    return ok;
  }

  std::unique_ptr<FindFile::Impl> FindFirst(const std::string& pattern, FindData* first) override {
    Host* host = Host::Current();
    if (!host) {
      Fail(kErrorPathNotFound);
      return nullptr;
    }
    WindowsPath wp = ParseWindowsPath(pattern, true);
    if (wp.kind != PathKind::kLocal) {
      Fail(kErrorInvalidName);
      return nullptr;
    }
    if (wp.components.empty()) {
      Fail(kErrorFileNotFound);
      return nullptr;
    }
    std::string name_pattern = wp.components.back();
    wp.components.pop_back();
    bool in_root = wp.components.empty();
    for (const auto& c : wp.components) {
      if (HasWildcards(c)) {
        Fail(kErrorInvalidName);
        return nullptr;
      }
    }
    std::string folder;
    if (!ResolvePath(*host, wp, &folder)) return nullptr;
    if (t_confined && !t_confined->Confine(folder, true, &folder)) return nullptr;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
      Fail(errno == ENOTDIR || errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno));
      return nullptr;
    }
    auto entries = ListFolder(d);
    ::closedir(d);
    // Short names match only a name written out in full (the resolver's
    // rule), so "*.htm" does not find "x.html" through "X~1.HTM".
    bool literal = !HasWildcards(name_pattern);
    std::vector<FindData> found;
    if (!in_root) {
      for (const char* dot : {".", ".."}) {
        FindData fd;
        if (WildcardMatch(name_pattern, dot) && Describe(std::string(dot) == "." ? folder : ParentOf(folder),
                                                 dot, &fd)) {
          found.push_back(std::move(fd));
        }
      }
    }
    for (const auto& [name, short_name] : entries) {
      if (!WildcardMatch(name_pattern, name) && !(literal && !short_name.empty() &&
                                          EqualsIgnoreCase(name_pattern, short_name))) {
        continue;
      }
      FindData fd;
      if (!Describe(folder + "/" + name, name, &fd)) continue;
      fd.short_name = short_name;
      found.push_back(std::move(fd));
    }
    if (found.empty()) {
      Fail(kErrorFileNotFound);
      return nullptr;
    }
    *first = std::move(found.front());
    found.erase(found.begin());
    return std::make_unique<LocalFind>(std::move(found));
  }

};

// Copies a real file to a real path on another file system, with its
// attributes and times (a move across file systems).
bool CopyLocalFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FailErrno(errno);
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int err = errno;
    ::close(in);
    return FailErrno(err);
  }
  uint32_t attributes = attrs::Read(from, st);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return FailErrno(err);
  }
  char buf[64 * 1024];
  bool ok = true;
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      err = errno;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ok = false;
        err = errno;
      } else {
        done += w;
      }
    }
    if (!ok) break;
  }
  struct timespec ts[2] = {st.st_atim, st.st_mtim};
  if (ok) ::futimens(out, ts);
  ::close(in);
  ::close(out);
  if (!ok) {
    ::unlink(to.c_str());
    return FailErrno(err);
  }
  struct stat ost;
  if (::stat(to.c_str(), &ost) == 0) attrs::Write(to, ost, attributes);
  return true;
}

}  // namespace

FileSystem* LocalFileSystem() {
  static LocalFs* fs = new LocalFs();  // never destroyed: used until exit
  return fs;
}

}  // namespace platform
