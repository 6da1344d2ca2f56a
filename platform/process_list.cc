/*
 * Lists the processes that belong to the current host by scanning /proc and reading each process's
 * environment, executable link and stat line. A process counts only if its VX_HOST_ROOT variable
 * names the host root, either verbatim or after canonicalisation; HostMatcher caches these checks
 * for one listing. ReadEntry builds each ProcessEntry, converting the executable to a Windows path
 * and taking the account from the environment. ListProcesses, GetProcessEntry,
 * GetProcessCommandLine and FindProcessByName are all built on ReadEntry.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/internal/process_internal.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace platform {
namespace internal {

bool ReadProcFile(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buf[4096];
  // /proc files report a size of zero, so the file is read until EOF rather than by size.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  *out = std::move(data);
  return true;
}

std::string ReadExeLink(pid_t pid) {
  std::string link = pid == 0 ? "/proc/self/exe" : "/proc/" + std::to_string(pid) + "/exe";
  char buf[PATH_MAX];
  // One byte is reserved and the returned length is used, since readlink does not terminate the
  // string; a target longer than that is cut short.
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  // A replaced or removed image is reported with this suffix; the process
  // still runs the file it was started from.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() &&
      path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    struct stat st;
    // The suffix is stripped only when no file by that full name exists, so a file whose real name
    // ends this way keeps it.
    if (::stat(path.c_str(), &st) != 0) path.resize(path.size() - kDeleted.size());
  }
  return path;
}

std::string CanonicalPath(const std::string& path) {
  char buf[PATH_MAX];
  // If the path cannot be resolved it is returned unchanged, so comparisons fall back to the
  // literal text.
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

HostMatcher::HostMatcher(const Host& host)
    : root_(host.root()), canonical_(CanonicalPath(host.root())) {}

bool HostMatcher::Matches(const std::string& value) {
  if (value.empty()) return false;
  // Literal matches skip realpath; other values are canonicalised once and cached, because many
  // processes share the same root string.
  if (value == root_ || value == canonical_) return true;
  auto it = cache_.find(value);
  if (it == cache_.end()) it = cache_.emplace(value, CanonicalPath(value) == canonical_).first;
  return it->second;
}

}  // namespace internal

namespace {

using internal::CanonicalPath;
using internal::HostMatcher;
using internal::kEnvServiceChannel;
using internal::ReadEntry;
using internal::ReadExeLink;
using internal::ReadProcFile;

// The variables of a NUL-separated environment block that the process list
// needs; the rest are skipped without copying.
std::map<std::string, std::string> ParseEnvironment(const std::string& block) {
  static constexpr std::string_view kWanted[] = {
      "VX_HOST_ROOT=", "VX_ACCOUNT=", "VX_SERVICE_CHANNEL="};
  std::map<std::string, std::string> vars;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find('\0', pos);
    if (end == std::string::npos) end = block.size();
    std::string_view item(block.data() + pos, end - pos);
    // The cheap "VX_" prefix test avoids comparing against each wanted name for most variables.
    if (item.size() > 3 && item[0] == 'V' && item[1] == 'X' && item[2] == '_') {
      for (std::string_view w : kWanted) {
        if (item.substr(0, w.size()) == w)
          vars.emplace(std::string(w.substr(0, w.size() - 1)), std::string(item.substr(w.size())));
      }
    }
    pos = end + 1;
  }
  return vars;
}

uint32_t ReadParentPid(pid_t pid) {
  std::string stat;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return 0;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  size_t close = stat.rfind(')');
  // The first ')' from the end closes the name; four characters further on, past ") S ", the
  // parent pid begins. For "12 (a) b) S 45 ..." this reads 45.
  if (close == std::string::npos || close + 4 > stat.size()) return 0;
  return static_cast<uint32_t>(std::strtoul(stat.c_str() + close + 4, nullptr, 10));
}

std::string AccountFromEnvironment(const Host& host,
                                   const std::map<std::string, std::string>& env) {
  // A known account wins. Otherwise a service channel, or a host with no users, means the system
  // account; failing that, the first user is used.
  auto it = env.find(kEnvAccount);
  if (it != env.end() && !it->second.empty()) {
    if (const UserAccount* u = host.FindUser(it->second)) return u->name;
  }
  auto ch = env.find(kEnvServiceChannel);
  if ((ch != env.end() && !ch->second.empty()) || host.users().empty())
    return host.SystemAccount().name;
  return host.users().front().name;
}

std::string BaseName(std::string_view windows_path) {
  // Image names are Windows paths, so only backslashes separate components here.
  size_t slash = windows_path.find_last_of('\\');
  return std::string(slash == std::string_view::npos ? windows_path
                                                     : windows_path.substr(slash + 1));
}

}  // namespace

bool internal::ReadEntry(const Host& host, HostMatcher* matcher, pid_t pid, ProcessEntry* entry) {
  std::string block;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/environ", &block)) return false;
  auto env = ParseEnvironment(block);
  auto it = env.find(kEnvHostRoot);
  if (it == env.end() || !matcher->Matches(it->second)) return false;
  std::string real = ReadExeLink(pid);
  if (real.empty()) return false;  // ended meanwhile, or a kernel thread
  ProcessEntry e;
  e.pid = static_cast<uint32_t>(pid);
  e.parent_pid = ReadParentPid(pid);
  e.real_image = real;
  e.image = RealToWindowsPath(host, real);
  e.account = AccountFromEnvironment(host, env);
  *entry = std::move(e);
  return true;
}

bool ListProcesses(const Host& host, std::vector<ProcessEntry>* processes) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return FailErrno(errno);
  std::vector<pid_t> pids;
  while (dirent* d = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(d->d_name, &end, 10);
    // Only wholly numeric names are pids; entries such as "self" fail the end check.
    if (*end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  // Sorting gives a stable pid order, so FindProcessByName returns the lowest matching pid.
  // Processes that exit before ReadEntry are simply left out.
  std::sort(pids.begin(), pids.end());
  HostMatcher matcher(host);
  std::vector<ProcessEntry> out;
  for (pid_t pid : pids) {
    ProcessEntry e;
    if (ReadEntry(host, &matcher, pid, &e)) out.push_back(std::move(e));
  }
  *processes = std::move(out);
  return true;
}

bool ListProcesses(std::vector<ProcessEntry>* processes) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  return ListProcesses(*host, processes);
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

bool GetProcessEntry(uint32_t pid, ProcessEntry* entry) {
  Host* host = Host::Current();
  // The upper bound keeps the cast to pid_t from turning negative.
  if (!host || pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
    return Fail(kErrorInvalidParameter);
  HostMatcher matcher(*host);
  if (!ReadEntry(*host, &matcher, static_cast<pid_t>(pid), entry))
    return Fail(kErrorInvalidParameter);
  return true;
}

bool GetProcessCommandLine(uint32_t pid, std::string* command_line) {
  ProcessEntry entry;
  if (!GetProcessEntry(pid, &entry)) return false;
  std::string block;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/environ", &block)) return Fail(kErrorInvalidParameter);
  std::string given;
  bool has_given = false;
  const std::string var = std::string(kEnvCommandLine) + "=";
  // No break: if the variable appears more than once, the last occurrence is used.
  for (size_t pos = 0; pos < block.size();) {
    size_t end = block.find('\0', pos);
    if (end == std::string::npos) end = block.size();
    if (block.compare(pos, var.size(), var) == 0) {
      given = block.substr(pos + var.size(), end - pos - var.size());
      has_given = true;
    }
    pos = end + 1;
  }
  *command_line = internal::ChooseCommandLine(has_given ? given.c_str() : nullptr,
                                              internal::ProcArguments(std::to_string(pid)));
  return true;
}

bool FindProcessByName(std::string_view name, ProcessEntry* entry) {
  std::vector<ProcessEntry> list;
  if (!ListProcesses(&list)) return false;
  for (auto& e : list) {
    if (!e.image.empty() && EqualsIgnoreCase(BaseName(e.image), name)) {
      *entry = std::move(e);
      return true;
    }
  }
  return Fail(kErrorInvalidParameter);
}

}  // namespace platform
