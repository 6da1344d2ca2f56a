// Pieces shared by the process list (process_list.cc), the process handle
// (process.cc), the launcher (process_launch.cc) and the command line
// (command_line.cc). Not for programs: they use platform/process.h.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

class Host;

namespace internal {

// Set in a service's environment by the service manager (its control
// channel); a process that has it runs as SYSTEM.
constexpr char kEnvServiceChannel[] = "VX_SERVICE_CHANNEL";

// pidfd_open, pidfd_send_signal and waitid on a pidfd (WEXITED is added to
// `options`), as the C library may not wrap them yet.
int PidfdOpen(pid_t pid);
int PidfdSignal(int fd, int sig);
int WaitidPidfd(int fd, siginfo_t* info, int options);

// Reads a small /proc file whole. False when it cannot be read.
bool ReadProcFile(const std::string& path, std::string* out);

// The arguments of /proc/<pid>/cmdline (`pid` may be "self"); empty when
// they cannot be read.
std::vector<std::string> ProcArguments(const std::string& pid);
// A process's command line: `given` (its VX_COMMAND_LINE, may be null) when
// it describes `args`, else `args` joined by the Windows rules.
std::string ChooseCommandLine(const char* given, const std::vector<std::string>& args);
// The real path of the image of `pid` (0: this process); empty when it
// cannot be read (ended, a kernel thread, another user's).
std::string ReadExeLink(pid_t pid);
// realpath of `path`, or `path` itself when it cannot be resolved.
std::string CanonicalPath(const std::string& path);

// Compares VX_HOST_ROOT values with one host's root: exact text first, then
// the canonical folder (a root named through a symlink or with "/./").
class HostMatcher {
 public:
  explicit HostMatcher(const Host& host);
  bool Matches(const std::string& value);

 private:
  std::string root_, canonical_;
  std::map<std::string, bool> cache_;
};

// Fills `entry` for `pid` when the process belongs to the host.
bool ReadEntry(const Host& host, HostMatcher* matcher, pid_t pid, ProcessEntry* entry);

// What the caller knows of one of its own children, shared by every handle
// of it. The child is reaped once, by whichever handle asks first; the last
// handle to go leaves an unreaped child to a background waiter.
struct ChildState {
  std::mutex mu;
  int fd = -1;  // pidfd of its own, used for reaping
  pid_t pid = 0;
  bool reaped = false;
  bool status_known = false;
  int exit_kind = 0, exit_value = 0;  // si_code and si_status of the reap
  bool terminated = false;
  uint32_t requested_code = 0;
  std::string host_root;  // VX_HOST_ROOT given to the child

  ~ChildState();
};

// Makes a child just started known to Process::Open (by its pid) until it
// is reaped or its last handle goes.
void RegisterChild(const std::shared_ptr<ChildState>& child);

}  // namespace internal
}  // namespace platform
