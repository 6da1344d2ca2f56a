// Sharing modes between the openers of a local file, across processes, and
// the "in use" tests of deletion and renaming (see
// docs/formats/file-attributes.md for the state on disk).
//
// The sharing state of a file lives on the file itself, so openers of
// different files never wait for each other:
// - Every opener with data access holds shared open-file-description locks
//   on one byte per access right it holds and one byte per sharing right it
//   denies, far beyond any real file size. Such locks belong to the
//   opener's descriptor: they vanish when it is closed or its process dies,
//   so a crashed program never leaves a file locked.
// - An opener takes its locks first and then looks for conflicting locks of
//   others. Of two openers that race, the later look always sees the
//   earlier take, so two conflicting openers never both succeed; when both
//   see each other, both let go and the one that finds the other gone tries
//   again, so one of them wins.
// - Deleters and renamers act as openers with delete access, and they
//   exclude each other per file through a byte lock keyed by the file's
//   identity (device and inode) in <root>/run/files.lock (ChangeGuard).
// - An opener resolves its path before it holds any lock, so a deletion or
//   rename may slip in between. Every deletion and rename counts itself in
//   the host's change counter (<root>/run/files.seq, shared memory); an
//   opener that sees the counter move while it opened checks again that its
//   path still names the file it holds (ChangeWatch).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::file_sharing {

// The rights that sharing modes govern, derived from an access mask.
struct Rights {
  bool read = false;
  bool write = false;
  bool del = false;
  bool any() const { return read || write || del; }
};
Rights RightsOf(uint32_t access);

// Takes the sharing locks of a new opener with `access` and `share` on `fd`
// (a descriptor of the file that the opener keeps) and checks them against
// the file's other openers. False with 32 on a conflict, with no lock left
// taken; false with the errno's code when a lock cannot be taken.
bool Acquire(int fd, const Rights& access, uint32_t share);

// Drops every sharing lock that `fd` holds.
void Release(int fd);

// Exclusion between deleters and renamers of the same files: locks the
// bytes of <root>/run/files.lock that stand for the identities given (in
// ascending order, so two changers never wait for each other in a circle)
// and holds them for the object's lifetime. Without a current host, or when
// the file cannot be opened, it holds nothing. Guards do not nest within a
// thread (each thread locks through one descriptor of its own).
class ChangeGuard {
 public:
  ChangeGuard() = default;
  ~ChangeGuard();
  ChangeGuard(const ChangeGuard&) = delete;
  ChangeGuard& operator=(const ChangeGuard&) = delete;

  // Locks the byte of each identity, waiting for other holders. Call once.
  void Lock(const std::vector<struct stat>& files);

 private:
  int fd_ = -1;               // the thread's descriptor of the lock file
  std::vector<off_t> held_;   // the bytes it holds
};

// The host's change counter, as seen by one opener: created before the
// opener resolves its path, asked after it holds its sharing locks.
class ChangeWatch {
 public:
  ChangeWatch();
  // True when no deletion or rename on the host may have changed what a
  // path names since this object was made. False (check the path again)
  // when one began meanwhile, was under way at the start, or the counter is
  // unavailable.
  bool Quiet() const;

 private:
  const uint64_t* words_ = nullptr;  // begun, ended
  uint64_t begun_ = 0;
  bool settled_ = false;
};

// Counts one deletion or rename in the host's change counter for the
// object's lifetime: made just before the call that changes a name, ended
// just after it.
class ScopedChange {
 public:
  ScopedChange();
  ~ScopedChange();
  ScopedChange(const ScopedChange&) = delete;
  ScopedChange& operator=(const ScopedChange&) = delete;

 private:
  uint64_t* words_ = nullptr;
};

// The files of a folder tree held with delete access, for renaming the
// folder: while held, no new opener that denies delete can open them.
class FolderHold {
 public:
  FolderHold() = default;
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  // Walks the real folder `dir` (to a bounded depth) and holds each file
  // with delete access. False with 32 when some file is open without delete
  // sharing (nothing is held then).
  bool Take(const std::string& dir);

 private:
  std::vector<int> fds_;
};

// True when a running process's image is the file with `st`'s device and
// inode.
bool IsRunningImage(const struct stat& st);

// True when a running process's image lies inside the real folder `dir`.
bool HoldsRunningImage(const std::string& dir);

}  // namespace platform::file_sharing
