/*
 * Locates and starts programs under Windows-style rules on a POSIX system. CreateProcess turns an
 * application name or a command line into a real path through SearchProgram, which tries an
 * explicit path, then the running program's folder, then the current, system and Windows folders,
 * and passes that path to LaunchRealProgram. LaunchRealProgram builds the child's argv and
 * environment, forks, and lets RunChild rearrange descriptors and exec. A failed exec is reported
 * through a close-on-exec pipe, so an empty read means the exec succeeded. SearchProgram and
 * CreateProcess fail without a current Host, while LaunchRealProgram still works without one but
 * then omits the host variables.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/internal/process_internal.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/strings.h"

extern char** environ;

namespace platform {

using internal::CanonicalPath;
using internal::ChildState;
using internal::kEnvServiceChannel;
using internal::PidfdOpen;
using internal::ReadExeLink;

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned kCloseRangeCloexec = 1u << 2;
#else
constexpr unsigned kCloseRangeCloexec = CLOSE_RANGE_CLOEXEC;
#endif

}  // namespace

// Pid 0 makes ReadExeLink read /proc/self/exe, so the result is empty if that link cannot be read.
std::string CurrentProgramPath() { return ReadExeLink(0); }

std::string CurrentProgramFolder() {
  std::string path = CurrentProgramPath();
  // For "/usr/bin/app" this yields "/usr/bin", and for "/app" it yields "/"; an empty or
  // slash-less path gives an empty folder.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FindInRealFolder(const std::string& folder, std::string_view name, std::string* real) {
  // Only a single path component is accepted, so the lookup can never leave the folder.
  if (name.empty() || name.find('/') != std::string_view::npos) return Fail(kErrorFileNotFound);
  std::string exact = folder + "/" + std::string(name);
  struct stat st;
  // lstat is used, so an exact name that is a dangling link still counts as found; the caller
  // decides whether it is a regular file.
  if (::lstat(exact.c_str(), &st) == 0) {
    *real = exact;
    return true;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Fail(kErrorFileNotFound);
  std::string found;
  // A case-insensitive scan stands in for Windows name matching; the first match in readdir order
  // wins, so with "App.exe" and "app.EXE" both present the pick is unspecified.
  while (dirent* d = ::readdir(dir)) {
    if (EqualsIgnoreCase(d->d_name, name)) {
      found = folder + "/" + d->d_name;
      break;
    }
  }
  ::closedir(dir);
  if (found.empty()) return Fail(kErrorFileNotFound);
  *real = found;
  return true;
}

// ---------------------------------------------------------------------------
// Starting programs.

namespace {

// Maps exec and stat errno values onto Windows error codes, and falls back to the generic errno
// conversion for anything else.
uint32_t LaunchError(int err) {
  switch (err) {
    case ENOEXEC:
    case ELIBBAD:
      return kErrorBadExeFormat;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    default:
      return ErrorFromErrno(err);
  }
}

// Windows files carry no execute bit: starting one grants it wherever it
// may be read. False (with the last error) when the file cannot be run.
bool MakeRunnable(const std::string& real) {
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return Fail(LaunchError(errno));
  if (!S_ISREG(st.st_mode)) return Fail(kErrorAccessDenied);
  if (::access(real.c_str(), X_OK) == 0) return true;
  // With mode 0644 every read bit gains its execute bit, giving 0755; a 0600 file becomes 0700.
  // The later access check catches cases where chmod succeeds but the caller still cannot execute
  // the file.
  mode_t mode = st.st_mode & 07777;
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  if (::chmod(real.c_str(), mode) != 0 || ::access(real.c_str(), X_OK) != 0)
    return Fail(kErrorAccessDenied);
  return true;
}

// These names are stripped from the inherited environment because LaunchRealProgram writes them
// fresh for every child.
bool IsWindowsEnvOwned(std::string_view name) {
  return name == kEnvHostRoot || name == kEnvAccount || name == kEnvCommandLine ||
         name == kEnvServiceChannel;
}

// Child side between fork and exec: async-signal-safe calls only.
[[noreturn]] void RunChild(const char* program, char* const* argv, char* const* envp,
                           const char* cwd, int err_fd, int null_fd, bool detach,
                           const std::vector<std::pair<int, int>>& remap, int high_base,
                           const int* keep, size_t keep_count) {
  // The errno is written whole to the error pipe, so the parent can tell a failed exec (a full
  // int) from a successful one (EOF, because the pipe is close-on-exec).
  auto die = [err_fd](int err) {
    ssize_t ignored = ::write(err_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  };
  // A forked child inherits the parent's signal mask and handlers; both are reset so the new image
  // starts from defaults. sigaction simply fails for SIGKILL and SIGSTOP, which is harmless.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);

  // Move every source above all targets first, so that one mapping never
  // overwrites the source of another.
  int moved[64];
  size_t count = remap.size() < 64 ? remap.size() : 64;
  for (size_t i = 0; i < count; ++i) {
    // high_base exceeds every source, target, pipe end and null_fd, so the copies collide with
    // nothing. For example, with the swap {(7,0),(0,7)}, high_base is 8, the sources move to 8 and
    // 9, and then dup2(8,0) and dup2(9,7) complete the swap.
    moved[i] = ::fcntl(remap[i].first, F_DUPFD_CLOEXEC, high_base);
    if (moved[i] < 0) die(errno);
  }
  // Detaching redirects 0–2 to /dev/null before the remaps run, so a remap that targets a standard
  // descriptor overrides the /dev/null one.
  if (detach) {
    ::setsid();
    for (int std_fd = 0; std_fd < 3; ++std_fd)
      if (::dup2(null_fd, std_fd) < 0) die(errno);
  }
  // dup2 clears close-on-exec on each target, while the high copies keep it and vanish at exec.
  for (size_t i = 0; i < count; ++i)
    if (::dup2(moved[i], remap[i].second) < 0) die(errno);
  // Everything else above 2 closes at exec.
  unsigned lo = 3;
  // keep is sorted, and every gap between kept descriptors is marked close-on-exec. For keep {5,9}
  // this marks 3–4, then 6–8, then everything from 10 upward; a duplicate or a standard descriptor
  // is skipped by the k < lo test.
  for (size_t i = 0; i < keep_count; ++i) {
    unsigned k = static_cast<unsigned>(keep[i]);
    if (k < lo) continue;
    if (k > lo) ::syscall(SYS_close_range, lo, k - 1, kCloseRangeCloexec);
    lo = k + 1;
  }
  ::syscall(SYS_close_range, lo, ~0u, kCloseRangeCloexec);
  // chdir runs after the descriptor work, so a relative cwd is resolved against the working folder
  // inherited from the parent.
  if (cwd && ::chdir(cwd) != 0) die(errno);
  ::execve(program, argv, envp);
  die(errno);
  ::_exit(127);
}

}  // namespace

bool LaunchRealProgram(const std::string& real_program, std::string_view command_line,
                       const LaunchOptions& options, Process* process) {
  // RunChild copies at most 64 remaps into a fixed array, so larger requests are refused here,
  // before any fork.
  if (options.fds_to_remap.size() > 64) return Fail(kErrorInvalidParameter);
  Host* host = Host::Current();
  std::string account;
  if (host) {
    // An empty account means the host's current account; a named one must exist. Without a host,
    // only the empty account is accepted.
    const UserAccount* user =
        options.account.empty() ? &host->CurrentAccount() : host->FindUser(options.account);
    if (!user) return Fail(kErrorNoSuchUser);
    account = user->name;
  } else if (!options.account.empty()) {
    return Fail(kErrorNoSuchUser);
  }

  std::string cwd;
  // An explicit directory must resolve and be a directory, or the launch fails. Otherwise the
  // host's current directory is used only if it checks out; when cwd stays empty the child keeps
  // the parent's working folder.
  if (!options.current_directory.empty()) {
    if (!ResolvePath(options.current_directory, &cwd)) return false;
    struct stat st;
    if (::stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
  } else if (host) {
    std::string real;
    struct stat st;
    if (ResolvePath(GetCurrentDirectory(), &real) && ::stat(real.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
      cwd = real;
  }

  if (!MakeRunnable(real_program)) return false;

  std::string line(command_line);
  // With no command line given, one is built from the real path, so the child always sees a
  // command line variable.
  if (line.empty()) line = ArgvToCommandLine({real_program});
  std::vector<std::string> args = CommandLineToArgv(line);
  if (args.empty()) args.push_back(real_program);

  std::vector<std::string> env;
  // Entries without '=' are dropped, as are host-owned names and any name the caller overrides.
  for (char** e = environ; e && *e; ++e) {
    std::string_view item(*e);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos || IsWindowsEnvOwned(item.substr(0, eq))) continue;
    bool overridden = false;
    for (const auto& [name, value] : options.environment)
      if (item.substr(0, eq) == name) overridden = true;
    if (!overridden) env.emplace_back(item);
  }
  if (host) {
    // A root given relative to the caller's folder must still name the host
    // from the child's own working folder.
    std::string root = host->root();
    // Relative roots are made absolute because the child may chdir elsewhere; see the comment
    // inside.
    if (root.empty() || root[0] != '/') root = CanonicalPath(root);
    env.push_back(std::string(kEnvHostRoot) + "=" + root);
    env.push_back(std::string(kEnvAccount) + "=" + account);
  }
  env.push_back(std::string(kEnvCommandLine) + "=" + line);
  for (const auto& entry : options.environment) {
    // A named reference rather than the binding: clang 14 cannot capture
    // structured bindings in lambdas.
    const std::string& name = entry.first;
    const std::string& value = entry.second;
    // The erase also removes a host variable set just above when the caller overrides it. With
    // duplicate names in options.environment, the last one wins.
    std::erase_if(env, [&](const std::string& item) {
      return item.size() > name.size() && item.compare(0, name.size(), name) == 0 &&
             item[name.size()] == '=';
    });
    env.push_back(name + "=" + value);
  }

  std::vector<char*> argv, envp;
  // argv and envp point into args and env, so those vectors must not change until the fork.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<int> keep;
  int high_base = 3;
  // Every target is kept open across exec, and high_base climbs past every descriptor number
  // involved.
  for (const auto& [from, to] : options.fds_to_remap) {
    if (from < 0 || to < 0) return Fail(kErrorInvalidHandle);
    keep.push_back(to);
    high_base = std::max({high_base, from + 1, to + 1});
  }
  std::sort(keep.begin(), keep.end());

  int null_fd = -1;
  if (options.detach) {
    null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return FailErrno(errno);
  }
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    if (null_fd >= 0) ::close(null_fd);
    return FailErrno(err);
  }
  high_base = std::max({high_base, err_pipe[0] + 1, err_pipe[1] + 1, null_fd + 1});

  pid_t pid = ::fork();
  if (pid == 0) {
    RunChild(real_program.c_str(), argv.data(), envp.data(), cwd.empty() ? nullptr : cwd.c_str(),
             err_pipe[1], null_fd, options.detach, options.fds_to_remap, high_base, keep.data(),
             keep.size());
  }
  // errno is saved now, because the close calls that follow may overwrite it.
  int fork_errno = errno;
  ::close(err_pipe[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (pid < 0) {
    ::close(err_pipe[0]);
    return FailErrno(fork_errno);
  }
  int child_err = 0;
  ssize_t got;
  do {
    got = ::read(err_pipe[0], &child_err, sizeof child_err);
  } while (got < 0 && errno == EINTR);
  ::close(err_pipe[0]);
  // A full int means the child failed before or during exec. The child is reaped so it does not
  // linger as a zombie, and its errno becomes the result.
  if (got == static_cast<ssize_t>(sizeof child_err)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Fail(LaunchError(child_err));
  }

  int fd = PidfdOpen(pid);
  // Two descriptors are needed: fd goes to the Process, and the duplicate in ChildState is used
  // for reaping. The duplicate is placed at 3 or above so it never takes a standard slot.
  int reap_fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
  if (fd < 0 || reap_fd < 0) {
    // Without a pidfd the child cannot be handed out; it still runs and is
    // left to the init process once we exit.
    int err = errno;
    if (fd >= 0) ::close(fd);
    return FailErrno(err);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  auto child = std::make_shared<ChildState>();
  child->fd = reap_fd;
  child->pid = pid;
  if (host) child->host_root = host->root();
  internal::RegisterChild(child);
  *process = Process(fd, static_cast<uint32_t>(pid), std::move(child));
  return true;
}

namespace {

bool HasExtension(std::string_view name) {
  // Both separators count, so in "tools.d\\app" the dot lies before the slash and ".exe" is still
  // appended.
  size_t slash = name.find_last_of("\\/");
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

// Windows tells a missing folder (3) from a missing file (2).
uint32_t MissingError(const std::string& real) {
  size_t slash = real.rfind('/');
  struct stat st;
  // For "/a/b/c.exe" with "/a/b" missing this gives path-not-found; "/c.exe" never tests its
  // parent and gives file-not-found.
  if (slash != std::string::npos && slash > 0 && ::stat(real.substr(0, slash).c_str(), &st) != 0)
    return kErrorPathNotFound;
  return kErrorFileNotFound;
}

bool IsFile(const std::string& real) {
  struct stat st;
  return ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool SearchProgram(std::string_view name_in, std::string* real) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  std::string name(name_in);
  if (name.empty()) return Fail(kErrorFileNotFound);
  if (!HasExtension(name)) name += ".exe";
  // A separator or drive colon means a path, which is resolved directly and never searched.
  if (name.find_first_of("\\/:") != std::string::npos) {
    std::string r;
    if (!ResolvePath(name, &r)) return false;
    if (!IsFile(r)) return Fail(MissingError(r));
    *real = r;
    return true;
  }
  std::string r;
  // The running program's own folder is searched first, with case-insensitive matching on the real
  // file system.
  if (FindInRealFolder(CurrentProgramFolder(), name, &r) && IsFile(r)) {
    *real = r;
    return true;
  }
  for (const std::string& folder :
       {GetCurrentDirectory(), host->system_dir(), host->windows_dir()}) {
    std::string base = folder;
    // These folders are Windows paths, so a backslash joins the name before resolution.
    if (!base.empty() && base.back() != '\\') base += '\\';
    if (ResolvePath(base + name, &r) && IsFile(r)) {
      *real = r;
      return true;
    }
  }
  return Fail(kErrorFileNotFound);
}

bool CreateProcess(std::string_view application, std::string_view command_line,
                   const LaunchOptions& options, Process* process) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  std::string real;
  std::string line(command_line);
  if (!application.empty()) {
    if (!ResolvePath(application, &real)) return false;
    struct stat st;
    // A missing file reports path-not-found or file-not-found depending on its folder; other stat
    // errors map through LaunchError.
    if (::stat(real.c_str(), &st) != 0)
      return Fail(errno == ENOENT ? MissingError(real) : LaunchError(errno));
    if (line.empty()) line = ArgvToCommandLine({std::string(application)});
  } else {
    // Without an application, the first argument of the command line names the program.
    std::vector<std::string> args = CommandLineToArgv(command_line);
    if (args.empty()) return Fail(kErrorFileNotFound);
    bool found = SearchProgram(args[0], &real);
    // An unquoted program path with blanks ("C:\Program Files\x\a.exe -y")
    // is tried up to each blank in turn, shortest first, as Windows does.
    size_t start = line.find_first_not_of(" \t");
    if (!found && start != std::string::npos && line[start] != '"') {
      uint32_t first_error = GetLastError();
      // args[0] already covered the text up to the first blank, so the trials start at the second
      // blank. For "C:\Program Files\x\a.exe -y", "C:\Program" fails, then "C:\Program
      // Files\x\a.exe" is tried and found.
      for (size_t blank = line.find_first_of(" \t", line.find_first_of(" \t", start) + 1); !found;
           blank = line.find_first_of(" \t", blank + 1)) {
        std::string candidate =
            line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        found = SearchProgram(candidate, &real);
        if (blank == std::string::npos) break;
      }
      // The error from the first search is reported rather than the error from the last candidate.
      if (!found) return Fail(first_error);
    }
    if (!found) return false;
  }
  // The command line is passed on unchanged, so the child sees the same text even when a shorter
  // candidate was chosen.
  return LaunchRealProgram(real, line, options, process);
}

// The token carries only the account name read from the process.
bool OpenProcessToken(const Process& process, AccessToken* token) {
  std::string account;
  if (!process.GetAccount(&account)) return false;
  token->account = account;
  return true;
}

bool CreateProcessAsUser(const AccessToken& token, std::string_view application,
                         std::string_view command_line, const LaunchOptions& options,
                         Process* process) {
  if (token.account.empty()) return Fail(kErrorNoToken);
  LaunchOptions as_user = options;
  as_user.account = token.account;
  // The account travels in the options, and LaunchRealProgram checks it against the host's users.
  return CreateProcess(application, command_line, as_user, process);
}

bool GetUserProfileDirectory(const AccessToken& token, std::string* profile) {
  Host* host = Host::Current();
  const UserAccount* user = host ? host->FindUser(token.account) : nullptr;
  if (!user) return Fail(kErrorNoSuchUser);
  *profile = user->profile;
  return true;
}

}  // namespace platform
