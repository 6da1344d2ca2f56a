/*
 * Process handles built on Linux pidfds. Open turns a pid into a pidfd, checking it either against
 * the registry of this process's unreaped children or against the host's process entries. The
 * registry maps pids to weak ChildState pointers under g_children_mu, while each ChildState guards
 * its own reaping state with its own mutex. Reap collects a child's status through waitid on the
 * pidfd and drops its registry entry. When the last handle releases a ChildState, its destructor
 * reaps in the background if that is still needed. The other methods poll the pidfd, which becomes
 * readable once the process has ended.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/internal/process_internal.h"

namespace platform {
namespace internal {
namespace {

// The idtype that makes waitid take a pidfd instead of a pid.
constexpr int kPidfdWaitType = 3;  // P_PIDFD of waitid (Linux 5.4)

}  // namespace

// Flags 0; returns -1 with errno set on failure.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSignal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

// WEXITED is always added, so callers pass only 0 or WNOHANG; the rusage argument is null.
int WaitidPidfd(int fd, siginfo_t* info, int options) {
  return static_cast<int>(
      ::syscall(SYS_waitid, kPidfdWaitType, fd, info, options | WEXITED, nullptr));
}

}  // namespace internal

using internal::ChildState;
using internal::HostMatcher;
using internal::PidfdOpen;
using internal::PidfdSignal;
using internal::ReadEntry;
using internal::WaitidPidfd;

namespace {

// The caller's children that are not reaped yet, by pid.
std::mutex g_children_mu;
std::map<pid_t, std::weak_ptr<ChildState>>& Children() {
  // Never destroyed, so ChildState destructors that run late during exit still find it.
  static auto* children = new std::map<pid_t, std::weak_ptr<ChildState>>;
  return *children;
}

}  // namespace

void internal::RegisterChild(const std::shared_ptr<ChildState>& child) {
  std::lock_guard<std::mutex> lock(g_children_mu);
  // Overwrites an earlier entry for the same pid, such as one left by an older child whose id was
  // reused.
  Children()[child->pid] = child;
}

internal::ChildState::~ChildState() {
  {
    std::lock_guard<std::mutex> lock(g_children_mu);
    auto it = Children().find(pid);
    // By the time this destructor runs, the weak_ptr to this state has expired; an entry that is
    // still live belongs to a newer child with the same pid and stays.
    if (it != Children().end() && it->second.expired()) Children().erase(it);
  }
  if (fd < 0) return;
  // Status already collected: only the descriptor is left to release.
  if (reaped) {
    ::close(fd);
    return;
  }
  // Unreaped child: a detached thread blocks in waitid until it ends, so no zombie stays, then
  // closes the pidfd; the destructor itself never waits.
  int wait_fd = fd;
  std::thread([wait_fd] {
    siginfo_t info;
    while (WaitidPidfd(wait_fd, &info, 0) < 0 && errno == EINTR) {
    }
    ::close(wait_fd);
  }).detach();
}

Process::Process() = default;

Process::Process(int fd, uint32_t pid, std::shared_ptr<ChildState> child)
    : fd_(fd), pid_(pid), child_(std::move(child)) {}

Process::~Process() { Close(); }

Process::Process(Process&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      pid_(std::exchange(other.pid_, 0)),
      child_(std::move(other.child_)),
      terminated_(std::exchange(other.terminated_, false)),
      requested_code_(std::exchange(other.requested_code_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    pid_ = std::exchange(other.pid_, 0);
    child_ = std::move(other.child_);
    terminated_ = std::exchange(other.terminated_, false);
    requested_code_ = std::exchange(other.requested_code_, 0);
  }
  return *this;
}

void Process::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pid_ = 0;
  child_.reset();
  terminated_ = false;
  requested_code_ = 0;
}

Process Process::Open(uint32_t pid) {
  Host* host = Host::Current();
  // A pid above INT_MAX cannot be a pid_t, and 0 names no process.
  if (!host || pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) {
    SetLastError(kErrorInvalidParameter);
    return Process();
  }
  // A child of ours that has not been reaped yet stays open-able after it
  // ended, as a Windows process does while someone holds a handle to it.
  std::shared_ptr<ChildState> child;
  {
    std::lock_guard<std::mutex> lock(g_children_mu);
    auto it = Children().find(static_cast<pid_t>(pid));
    if (it != Children().end()) child = it->second.lock();
  }
  // A child started under another host root is treated like any other process, so the host check
  // below applies to it.
  if (child && child->host_root != host->root()) child.reset();
  int fd = -1;
  if (child) {
    // Under the child's lock it cannot be reaped meanwhile, so its id
    // cannot have been reused.
    std::lock_guard<std::mutex> lock(child->mu);
    if (!child->reaped) fd = PidfdOpen(static_cast<pid_t>(pid));
  }
  // Either no child was found or it is already reaped, in which case the id may name another
  // process now; the pid is then opened as an unrelated process.
  if (fd < 0) {
    child.reset();
    fd = PidfdOpen(static_cast<pid_t>(pid));
  }
  if (fd < 0) {
    SetLastError(kErrorInvalidParameter);
    return Process();
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (!child) {
    HostMatcher matcher(*host);
    ProcessEntry entry;
    pollfd p{fd, POLLIN, 0};
    // Checked after the pidfd is held, so that a reused id is not mistaken
    // for the process the pidfd names: that one must still run.
    if (!ReadEntry(*host, &matcher, static_cast<pid_t>(pid), &entry) || ::poll(&p, 1, 0) != 0) {
      ::close(fd);
      SetLastError(kErrorInvalidParameter);
      return Process();
    }
  }
  return Process(fd, pid, std::move(child));
}

bool Process::Reap(bool block) {
  // Requires child_; returns true once the status is collected, possibly earlier by another handle
  // sharing the state, and false while the child runs or waitid fails otherwise.
  ChildState& c = *child_;
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.reaped) return true;
  siginfo_t info;
  // With WNOHANG and no ended child, waitid leaves si_pid at the zero set here.
  std::memset(&info, 0, sizeof info);
  int r;
  do {
    r = WaitidPidfd(c.fd, &info, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // Reaped behind our back (SIGCHLD ignored): the end is known, the
    // status is not.
    if (errno != ECHILD) return false;
    c.reaped = true;
  } else if (info.si_pid == 0) {
    return false;  // still running
  } else {
    c.reaped = true;
    c.status_known = true;
    c.exit_kind = info.si_code;
    c.exit_value = info.si_status;
  }
  // Taken while c.mu is held; the entry goes only if it is expired or points at this state, so a
  // newer child reusing the pid keeps its entry.
  std::lock_guard<std::mutex> registry(g_children_mu);
  auto it = Children().find(c.pid);
  if (it != Children().end()) {
    auto live = it->second.lock();
    if (!live || live.get() == &c) Children().erase(it);
  }
  return true;
}

bool Process::Terminate(uint32_t exit_code) {
  if (!IsValid()) return Fail(kErrorInvalidHandle);
  pollfd p{fd_, POLLIN, 0};
  // A readable pidfd means the process has already ended.
  if (::poll(&p, 1, 0) != 0) return Fail(kErrorAccessDenied);  // already ended
  if (PidfdSignal(fd_, SIGKILL) != 0) return Fail(kErrorAccessDenied);
  terminated_ = true;
  requested_code_ = exit_code;
  // Stored in the shared state as well, so every handle of this child reports the code.
  if (child_) {
    std::lock_guard<std::mutex> lock(child_->mu);
    child_->terminated = true;
    child_->requested_code = exit_code;
  }
  return true;
}

bool Process::WaitForExit(int64_t timeout_ms) {
  if (!IsValid()) return Fail(kErrorInvalidHandle);
  using Clock = std::chrono::steady_clock;
  // A negative timeout keeps wait at -1, which makes poll wait without limit.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Recomputed every round so that EINTR retries do not stretch the total wait; for example,
      // with a 100 ms timeout and 30 ms gone, poll gets 70. The clamp keeps the value between 0
      // and INT_MAX.
      wait = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r > 0) return true;
    if (r == 0) return Fail(kErrorWaitTimeout);
    if (errno != EINTR) return FailErrno(errno);
  }
}

bool Process::GetExitCode(uint32_t* exit_code) {
  if (!IsValid()) return Fail(kErrorInvalidHandle);
  if (child_) {
    // False here covers a running child and any other waitid failure; both report kStillActive.
    if (!Reap(false)) {
      *exit_code = kStillActive;
      return true;
    }
    std::lock_guard<std::mutex> lock(child_->mu);
    const ChildState& c = *child_;
    // Reaped without a status: only a code recorded by Terminate can be reported.
    if (!c.status_known) {
      if (!c.terminated) return Fail(kErrorAccessDenied);
      *exit_code = c.requested_code;
      return true;
    }
    // For CLD_EXITED, exit_value is the exit code; otherwise it is a signal number, so a SIGKILL
    // after Terminate gives the recorded code and SIGTERM gives 128 + 15 = 143.
    if (c.exit_kind == CLD_EXITED) {
      *exit_code = static_cast<uint32_t>(c.exit_value);
    } else if (c.terminated && c.exit_value == SIGKILL) {
      *exit_code = c.requested_code;
    } else {
      *exit_code = 128u + static_cast<uint32_t>(c.exit_value);
    }
    return true;
  }
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) == 0) {
    *exit_code = kStillActive;
    return true;
  }
  // Linux keeps no status for non-children, so only this handle's Terminate record can answer.
  if (!terminated_) return Fail(kErrorAccessDenied);
  *exit_code = requested_code_;
  return true;
}

bool Process::GetAccount(std::string* account) const {
  if (!IsValid()) return Fail(kErrorInvalidHandle);
  ProcessEntry e;
  if (!GetProcessEntry(pid_, &e)) return Fail(kErrorAccessDenied);
  *account = e.account;
  return true;
}

bool Process::GetImagePath(std::string* windows_path) const {
  if (!IsValid()) return Fail(kErrorInvalidHandle);
  pollfd p{fd_, POLLIN, 0};
  ProcessEntry e;
  // An ended process fails with 5 even while its entry is still readable.
  if (::poll(&p, 1, 0) != 0 || !GetProcessEntry(pid_, &e)) return Fail(kErrorAccessDenied);
  *windows_path = e.image;
  return true;
}

}  // namespace platform
