#include "platform/file_sharing.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/host.h"

namespace platform::file_sharing {
namespace {

// Lock bytes, far beyond any real file size. The order puts the bytes that
// the usual openers take next to each other, so that most take one range
// (reading and sharing read: 1-3; reading and writing, sharing read: 0-3).
constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
enum LockByte : int {
  kHoldsWrite = 0,
  kHoldsRead = 1,
  kDeniesDelete = 2,
  kDeniesWrite = 3,
  kDeniesRead = 4,
  kHoldsDelete = 5,
  kLockBytes = 6,
};
using ByteSet = unsigned;  // bit n: LockByte n
constexpr ByteSet Bit(LockByte b) { return 1u << b; }

// Folder walks for in-use tests stop here; deeper trees are not searched.
constexpr int kMaxWalkDepth = 32;
// A folder rename holds at most this many of its files open; the files
// beyond are checked but not held.
constexpr size_t kMaxHeldFiles = 256;

// An opener that finds a conflict looks again this many times (with its
// own locks dropped) before it reports one, in case the conflicting locks
// were those of another opener that is about to let go.
constexpr int kPatience = 2;
// Rounds of take-and-look before an opener gives up for good.
constexpr int kMaxRounds = 40;

bool SetLock(int fd, short type, off_t first, off_t count) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = first;
  fl.l_len = count;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds a lock on a byte of
// `bytes`.
bool AnyHeld(int fd, ByteSet bytes) {
  if (bytes == 0) return false;
  int lo = __builtin_ctz(bytes);
  int hi = 31 - __builtin_clz(bytes);
  // One look over the whole span answers for the usual file that nobody
  // else has open; a lock found there may cover one of `bytes` itself.
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + lo;
  fl.l_len = hi - lo + 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  if (fl.l_type == F_UNLCK) return false;
  for (int b = lo; b <= hi; ++b) {
    if (!(bytes & (1u << b))) continue;
    off_t at = kLockBase + b;
    if (at >= fl.l_start && (fl.l_len == 0 || at < fl.l_start + fl.l_len)) return true;
  }
  if (lo == hi) return false;
  for (int b = lo; b <= hi; ++b) {
    if (!(bytes & (1u << b))) continue;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + b;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
  }
  return false;
}

// Takes shared locks on `bytes`, one call per run of neighbouring bytes.
bool TakeAll(int fd, ByteSet bytes) {
  for (int b = 0; b < kLockBytes;) {
    if (!(bytes & (1u << b))) {
      ++b;
      continue;
    }
    int end = b;
    while (end < kLockBytes && (bytes & (1u << end))) ++end;
    if (!SetLock(fd, F_RDLCK, kLockBase + b, end - b)) return false;
    b = end;
  }
  return true;
}

void Backoff(int round) {
  if (round < 2) {
    sched_yield();
    return;
  }
  // Randomised, so that two openers that keep meeting fall out of step.
  thread_local std::minstd_rand rng(static_cast<unsigned>(
      std::hash<std::thread::id>()(std::this_thread::get_id()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())));
  int limit = 1 << std::min(round, 10);  // up to about a millisecond
  std::this_thread::sleep_for(std::chrono::microseconds(1 + rng() % limit));
}

// Calls `visit` with the pid directory of every running process; stops
// when it returns true and reports that.
template <typename Visit>
bool AnyProcess(Visit visit) {
  DIR* d = ::opendir("/proc");
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string exe = std::string("/proc/") + e->d_name + "/exe";
    if (visit(exe)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The host's change counter: two 64-bit words in <root>/run/files.seq,
// mapped shared by every process of the host. Null words when the file
// cannot be had.
// How many counters were ever unmapped: a thread's cached counter stays
// good while this has not moved.
std::atomic<uint64_t> g_counters_gone{0};

struct ChangeCounter : Host::Extension {
  uint64_t* words = nullptr;
  ~ChangeCounter() override {
    g_counters_gone.fetch_add(1, std::memory_order_acq_rel);
    if (words) ::munmap(words, kSize);
  }
  static constexpr size_t kSize = 2 * sizeof(uint64_t);
};

uint64_t* CounterWords() {
  Host* host = Host::Current();
  if (!host) return nullptr;
  // Every open asks; the host's extension lookup takes a lock, so the
  // answer is kept per thread for as long as no host has gone since (a new
  // host may take a dead one's address).
  struct Cached {
    const Host* host = nullptr;
    uint64_t gone = 0;
    uint64_t* words = nullptr;
  };
  thread_local Cached cached;
  uint64_t gone = g_counters_gone.load(std::memory_order_acquire);
  if (cached.host == host && cached.gone == gone) return cached.words;
  auto* ext = host->GetOrCreateExtension("file-changes", [host]() -> std::unique_ptr<Host::Extension> {
    auto counter = std::make_unique<ChangeCounter>();
    std::string path = host->RunDir() + "/files.seq";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return counter;
    struct stat st;
    // Growing is harmless when another process does it at the same time.
    if (::fstat(fd, &st) == 0 &&
        (st.st_size >= static_cast<off_t>(ChangeCounter::kSize) || ::ftruncate(fd, ChangeCounter::kSize) == 0)) {
      void* p = ::mmap(nullptr, ChangeCounter::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) counter->words = static_cast<uint64_t*>(p);
    }
    ::close(fd);
    return counter;
  });
  cached = {host, gone, static_cast<ChangeCounter*>(ext)->words};
  return cached.words;
}

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the counter is shared between processes");

uint64_t Load(const uint64_t* word) {
  return std::atomic_ref<uint64_t>(*const_cast<uint64_t*>(word)).load(std::memory_order_seq_cst);
}

// A full memory barrier. Written out for x86 because ThreadSanitizer
// builds refuse std::atomic_thread_fence (it models no fences, and what is
// ordered here is the kernel's lock table, which it cannot see anyway).
inline void FullBarrier() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("mfence" ::: "memory");
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// The byte of <root>/run/files.lock that stands for a file's identity.
off_t GuardByte(const struct stat& st) {
  uint64_t x = static_cast<uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(st.st_ino);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return static_cast<off_t>(x & 0x3FFFFFFFFFFFFFFFull);
}

}  // namespace

Rights RightsOf(uint32_t access) {
  Rights r;
  r.read = (access & (kGenericRead | kGenericExecute | kGenericAll | kFileReadData)) != 0;
  r.write = (access & (kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData)) != 0;
  r.del = (access & (kGenericAll | kDeleteAccess)) != 0;
  return r;
}

bool Acquire(int fd, const Rights& access, uint32_t share) {
  // Openers without data access take part in no sharing check (as on
  // Windows): they neither conflict nor restrict others.
  if (!access.any()) return true;
  bool share_read = (share & kShareRead) != 0;
  bool share_write = (share & kShareWrite) != 0;
  bool share_delete = (share & kShareDelete) != 0;
  ByteSet mine = 0, against = 0;
  if (access.read) mine |= Bit(kHoldsRead), against |= Bit(kDeniesRead);
  if (access.write) mine |= Bit(kHoldsWrite), against |= Bit(kDeniesWrite);
  if (access.del) mine |= Bit(kHoldsDelete), against |= Bit(kDeniesDelete);
  if (!share_read) mine |= Bit(kDeniesRead), against |= Bit(kHoldsRead);
  if (!share_write) mine |= Bit(kDeniesWrite), against |= Bit(kHoldsWrite);
  if (!share_delete) mine |= Bit(kDeniesDelete), against |= Bit(kHoldsDelete);
  int patience = kPatience;
  for (int round = 0; round < kMaxRounds; ++round) {
    // Take first, look second: whichever of two racing openers looks last
    // sees the other's locks.
    if (!TakeAll(fd, mine)) {
      int err = errno;
      Release(fd);
      return FailErrno(err);
    }
    if (!AnyHeld(fd, against)) return true;
    Release(fd);
    // A conflict that is still there with our locks gone is an opener that
    // holds the file (or one still about to let go: given some patience).
    // One that went was a racing opener that saw us and backed off.
    if (AnyHeld(fd, against) && --patience < 0) break;
    Backoff(round);
  }
  return Fail(kErrorSharingViolation);
}

void Release(int fd) { SetLock(fd, F_UNLCK, kLockBase, kLockBytes); }

namespace {

// This thread's descriptor of <root>/run/files.lock: opened once per thread
// and host, and the thread's own open, so that its locks exclude those of
// other threads as well as of other processes. -1 when it cannot be had.
int GuardFile(const Host& host) {
  struct Cached {
    std::string path;
    pid_t pid = 0;
    int fd = -1;
    ~Cached() {
      if (fd >= 0) ::close(fd);
    }
  };
  thread_local Cached cached;
  std::string path = host.RunDir() + "/files.lock";
  if (cached.fd >= 0) {
    struct stat st;
    // A forked child shares its parent's open, and a file deleted since
    // (the host made anew) is no longer the one others lock.
    if (cached.path == path && cached.pid == ::getpid() && ::fstat(cached.fd, &st) == 0 && st.st_nlink > 0)
      return cached.fd;
    ::close(cached.fd);
    cached.fd = -1;
  }
  cached.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  cached.path = std::move(path);
  cached.pid = ::getpid();
  return cached.fd;
}

bool SetGuardLock(int fd, short type, off_t byte) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  while (::fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

ChangeGuard::~ChangeGuard() {
  for (off_t byte : held_) SetGuardLock(fd_, F_UNLCK, byte);
}

void ChangeGuard::Lock(const std::vector<struct stat>& files) {
  Host* host = Host::Current();
  if (!host || !held_.empty()) return;
  std::vector<off_t> bytes;
  for (const struct stat& st : files) bytes.push_back(GuardByte(st));
  std::sort(bytes.begin(), bytes.end());
  bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
  fd_ = GuardFile(*host);
  if (fd_ < 0) return;
  for (off_t byte : bytes) {
    if (SetGuardLock(fd_, F_WRLCK, byte)) held_.push_back(byte);
  }
}

ChangeWatch::ChangeWatch() : words_(CounterWords()) {
  if (!words_) return;
  // Ended before begun: when they are equal, no change was under way.
  uint64_t ended = Load(words_ + 1);
  begun_ = Load(words_);
  settled_ = begun_ == ended;
}

bool ChangeWatch::Quiet() const {
  if (!words_ || !settled_) return false;
  // The sharing locks were taken by system calls before this load, and a
  // changer adds to the counter before it probes them: a full barrier keeps
  // the load from being answered before the locks are visible.
  FullBarrier();
  return Load(words_) == begun_;
}

ScopedChange::ScopedChange() : words_(CounterWords()) {
  if (words_) std::atomic_ref<uint64_t>(words_[0]).fetch_add(1, std::memory_order_seq_cst);
}

ScopedChange::~ScopedChange() {
  if (words_) std::atomic_ref<uint64_t>(words_[1]).fetch_add(1, std::memory_order_seq_cst);
}

FolderHold::~FolderHold() {
  for (int fd : fds_) ::close(fd);
}

namespace {

// Holds (or, past the limit, checks) every file under `dir`; false with 32
// at the first one that some opener does not share for deletion.
bool HoldTree(const std::string& dir, int depth, std::vector<int>* fds) {
  if (depth > kMaxWalkDepth) return true;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return true;
  bool ok = true;
  while (ok) {
    dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ok = HoldTree(path, depth + 1, fds);
    } else if (S_ISREG(st.st_mode)) {
      int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;
      Rights del;
      del.del = true;
      bool held = Acquire(fd, del, kShareAll);
      // Only a refusal counts; a file whose locks cannot be had at all is
      // passed over, as one that cannot be opened is.
      if (!held && GetLastError() == kErrorSharingViolation) ok = false;
      if (held && fds->size() < kMaxHeldFiles) {
        fds->push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }
  ::closedir(d);
  return ok;
}

}  // namespace

bool FolderHold::Take(const std::string& dir) {
  std::vector<int> fds;
  if (!HoldTree(dir, 0, &fds)) {
    uint32_t code = GetLastError();
    for (int fd : fds) ::close(fd);
    return Fail(code);
  }
  fds_.insert(fds_.end(), fds.begin(), fds.end());
  return true;
}

bool IsRunningImage(const struct stat& st) {
  return AnyProcess([&](const std::string& exe) {
    struct stat es;
    return ::stat(exe.c_str(), &es) == 0 && es.st_dev == st.st_dev && es.st_ino == st.st_ino;
  });
}

bool HoldsRunningImage(const std::string& dir) {
  char resolved[PATH_MAX];
  if (!::realpath(dir.c_str(), resolved)) return false;
  std::string prefix = std::string(resolved) + "/";
  return AnyProcess([&](const std::string& exe) {
    char target[PATH_MAX];
    ssize_t n = ::readlink(exe.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    return std::string_view(target, n).starts_with(prefix);
  });
}

}  // namespace platform::file_sharing
