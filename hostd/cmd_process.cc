// vxhost exec / logon / ps / kill: programs running inside a host.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hostd/vxhost_command.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace vxhost {
namespace {

// Drops the trailing CR/LF of the system message so it fits at the end of a one-line Fail message.
std::string LastErrorText() {
  std::string text = platform::ErrorMessage(platform::GetLastError());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// "C:\x", "C:/x" and anything holding a backslash are Windows paths; the
// rest are real paths of this machine.
bool IsWindowsPath(const std::string& p) {
  // Any backslash is enough, so a relative "a\b" also counts as a Windows path. Otherwise a drive
  // letter and colon, as in "C:/x", are required.
  if (p.find('\\') != std::string::npos) return true;
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

bool ParseUint(const std::string& text, uint32_t* value) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // Rejects empty text, trailing characters such as "12x", and values above 32 bits.
  if (text.empty() || *end || v > 0xFFFFFFFFul) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

int Exec(const Invocation& inv) {
  platform::LaunchOptions options;
  size_t i = 0;
  // "--user" may repeat and the last name wins; any flags after the program name are passed on to
  // it.
  while (i < inv.args.size() && inv.args[i] == "--user") {
    if (i + 1 >= inv.args.size()) return Fail("exec: --user needs a name");
    options.account = inv.args[i + 1];
    i += 2;
  }
  if (i >= inv.args.size()) return Fail("exec: no program given");
  // The host is loaded only after the arguments check out, so usage errors are reported without
  // one.
  if (!LoadHost(inv)) return 2;
  std::vector<std::string> argv(inv.args.begin() + static_cast<long>(i), inv.args.end());
  std::string line = platform::ArgvToCommandLine(argv);
  platform::Process process;
  bool ok;
  // Windows paths start inside the host; other paths are made absolute against the current
  // directory and launched as real programs with the same command line.
  if (IsWindowsPath(argv[0])) {
    ok = platform::CreateProcess(argv[0], line, options, &process);
  } else {
    std::error_code ec;
    std::string real = std::filesystem::absolute(argv[0], ec).string();
    ok = platform::LaunchRealProgram(real, line, options, &process);
  }
  if (!ok) return Fail("exec: " + argv[0] + ": " + LastErrorText());
  process.WaitForExit(-1);
  uint32_t code = 0;
  if (!process.GetExitCode(&code)) return Fail("exec: " + argv[0] + ": exit code unknown");
  // Only the low 8 bits survive as vxhost's own exit status, so 0x103 becomes 3 and 256 becomes 0.
  return static_cast<int>(code & 0xFF);
}

// A private copy of the real file `source` at `target` (a reflink where the
// file system shares blocks that way). Never a hard link: an administrator
// of the host may rewrite the file through ADMIN$, and that must change
// neither the build's program nor another host's copy.
bool CopyProgram(const std::string& source, const std::string& target, std::string* error) {
  // Writes a temporary file beside the target and renames it over the target. The target is
  // therefore never half-written, and a hard link at the target is replaced by a new file rather
  // than written through.
  std::string temp = target + ".vxcopy";
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = source + ": " + std::strerror(errno);
    return false;
  }
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool ok = out >= 0;
  // Tries a reflink first; if FICLONE fails, falls back to copying bytes.
  if (ok && ::ioctl(out, FICLONE, in) != 0) {
    char buf[64 * 1024];
    ssize_t n;
    // A read of 0 bytes ends the loop, EINTR retries the read, and any other error stops the copy.
    while (ok && (n = ::read(in, buf, sizeof buf)) != 0) {
      if (n < 0) {
        ok = errno == EINTR;
        continue;
      }
      // Loops over partial writes and retries a write interrupted by EINTR.
      for (ssize_t done = 0; ok && done < n;) {
        ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno != EINTR) ok = false;
        if (w > 0) done += w;
      }
    }
  }
  if (!ok) *error = temp + ": " + std::strerror(errno);
  // A close error is reported only when nothing failed earlier, so the first error is the one
  // kept.
  if (out >= 0 && ::close(out) != 0 && ok) {
    ok = false;
    *error = temp + ": " + std::strerror(errno);
  }
  ::close(in);
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    *error = target + ": " + std::strerror(errno);
  }
  // Any failure removes the temporary file; if it was never created, the unlink result is ignored.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Puts the explorer stand-in built beside vxhost into the host's Windows
// folder, where a desktop shell lives, as a copy of its own. A hard link
// left by an older vxhost is replaced by a copy too.
bool InstallExplorer(const platform::Host& host, std::string* windows_path) {
  std::string win = host.windows_dir() + "\\explorer.exe";
  std::string real;
  if (!platform::ResolvePath(win, &real)) return false;
  struct stat st;
  // Copies when the file is missing, when lstat shows anything other than a regular file (a
  // symlink included), or when the file has more than one link. A private copy already in place is
  // kept.
  if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    std::string source = platform::CurrentProgramFolder() + "/explorer.exe";
    std::string error;
    if (!CopyProgram(source, real, &error)) {
      Fail("logon: cannot install " + source + " as " + real + ": " + error);
      return false;
    }
  }
  *windows_path = win;
  return true;
}

int Logon(const Invocation& inv) {
  if (inv.args.size() != 1) return Fail("logon: give one user name");
  if (!LoadHost(inv)) return 2;
  platform::Host& host = *platform::Host::Current();
  const platform::UserAccount* user = host.FindUser(inv.args[0]);
  // The system account counts as no user: it gets no desktop shell.
  if (!user || user == &host.SystemAccount()) return Fail("logon: " + inv.args[0] + ": no such user on this host");
  std::vector<platform::ProcessEntry> list;
  // If an explorer.exe of this account already runs, its pid is printed and nothing is started. If
  // listing fails, a new shell is started anyway.
  if (platform::ListProcesses(&list)) {
    for (const auto& e : list) {
      if (platform::EqualsIgnoreCase(e.account, user->name) &&
          platform::EndsWithIgnoreCase(e.image, "\\explorer.exe")) {
        std::printf("%u\n", e.pid);  // already logged on
        return 0;
      }
    }
  }
  std::string win;
  if (!InstallExplorer(host, &win)) return 2;
  platform::LaunchOptions options;
  options.account = user->name;
  // Detached, so the shell keeps running after vxhost returns.
  options.detach = true;
  platform::Process process;
  if (!platform::CreateProcess(win, platform::ArgvToCommandLine({win}), options, &process))
    return Fail("logon: " + win + ": " + LastErrorText());
  std::printf("%u\n", process.pid());
  return 0;
}

int Ps(const Invocation& inv) {
  if (!inv.args.empty()) return Fail("ps: no arguments expected");
  if (!LoadHost(inv)) return 2;
  std::vector<platform::ProcessEntry> list;
  if (!platform::ListProcesses(&list)) return Fail("ps: " + LastErrorText());
  std::printf("%7s  %-16s %s\n", "PID", "ACCOUNT", "IMAGE");
  for (const auto& e : list) {
    // A process with no Windows image shows its real image in brackets.
    std::string image = e.image.empty() ? "[" + e.real_image + "]" : e.image;
    std::printf("%7u  %-16s %s\n", e.pid, e.account.c_str(), image.c_str());
  }
  return 0;
}

int Kill(const Invocation& inv) {
  if (inv.args.empty() || inv.args.size() > 2) return Fail("kill: give a process id and optionally an exit code");
  // Without a second argument the process ends with exit code 1.
  uint32_t pid = 0, code = 1;
  if (!ParseUint(inv.args[0], &pid)) return Fail("kill: " + inv.args[0] + ": not a process id");
  if (inv.args.size() == 2 && !ParseUint(inv.args[1], &code))
    return Fail("kill: " + inv.args[1] + ": not an exit code");
  if (!LoadHost(inv)) return 2;
  platform::Process process = platform::Process::Open(pid);
  if (!process.IsValid()) return Fail("kill: " + inv.args[0] + ": no such process on this host");
  if (!process.Terminate(code)) return Fail("kill: " + inv.args[0] + ": " + LastErrorText());
  // Waits up to five seconds for the process to end and reports failure if it has not.
  if (!process.WaitForExit(5000)) return Fail("kill: " + inv.args[0] + ": did not end");
  return 0;
}

}  // namespace

// Registers each command under its name, with the usage line shown in help.
VXHOST_COMMAND(exec, "exec", "exec [--user NAME] PROGRAM [ARGS...]   (run a program in the host, wait, return its exit code)", Exec);
VXHOST_COMMAND(logon, "logon", "logon USER   (start the user's desktop shell explorer.exe, print its pid)", Logon);
VXHOST_COMMAND(ps, "ps", "ps   (the host's processes: pid, account, image)", Ps);
VXHOST_COMMAND(kill, "kill", "kill PID [EXIT-CODE]   (terminate a process of the host)", Kill);

}  // namespace vxhost
