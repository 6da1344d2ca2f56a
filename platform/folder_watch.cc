/*
 * Wraps one inotify instance and at most one folder watch on it. Watch makes the instance on first
 * use and puts the new watch in place of any old one; Wait polls the instance, drains every queued
 * event and reports only whether any came. watch_ is -1 whenever no folder is watched, including
 * after Wait sees the folder removed or moved away.
 */
#include "platform/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/path.h"

namespace platform {

FolderWatch::FolderWatch() = default;

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::Watch(std::string_view path) {
  if (fd_ < 0) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0) return FailErrno(errno);
  }
  // The old watch is dropped before the new path is resolved, so any failure below leaves no watch
  // set.
  if (watch_ >= 0) {
    ::inotify_rm_watch(fd_, watch_);
    watch_ = -1;
  }
  std::string real;
  if (!ResolvePath(path, &real)) return false;
  const int wd = ::inotify_add_watch(
      fd_, real.c_str(),
      IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_ONLYDIR);
  // IN_ONLYDIR makes a path that names a file fail with ENOTDIR, so it reports 3 just like a
  // missing folder.
  if (wd < 0) {
    const int err = errno;
    return Fail(err == ENOENT || err == ENOTDIR ? kErrorPathNotFound : ErrorFromErrno(err));
  }
  watch_ = wd;
  return true;
}

FolderWatch::WaitResult FolderWatch::Wait(uint32_t timeout_ms) {
  if (watch_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return WaitResult::kTimeout;
  }
  pollfd pfd{fd_, POLLIN, 0};
  const int n = ::poll(&pfd, 1, static_cast<int>(timeout_ms));
  if (n < 0) {
    // A signal during the wait counts as the time passing with no change.
    if (errno == EINTR) return WaitResult::kTimeout;
    FailErrno(errno);
    return WaitResult::kFailed;
  }
  if (n == 0 || !(pfd.revents & POLLIN)) return WaitResult::kTimeout;
  bool changed = false;
  alignas(inotify_event) char buf[4096];
  ssize_t len;
  // The descriptor is non-blocking, so this loop empties the queue and stops when read fails with
  // EAGAIN instead of blocking.
  while ((len = ::read(fd_, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      if (ev->wd == watch_) {
        // The folder went away: deleted or unmounted (IN_IGNORED), or moved
        // elsewhere, where it is no longer the folder asked for.
        if (ev->mask & IN_MOVE_SELF) ::inotify_rm_watch(fd_, watch_);
        if (ev->mask & (IN_IGNORED | IN_MOVE_SELF)) watch_ = -1;
      }
      changed = true;
      p += sizeof(inotify_event) + ev->len;
    }
  }
  return changed ? WaitResult::kChanged : WaitResult::kTimeout;
}

}  // namespace platform
