/*
 * Maps a shell verb and a Windows-style path or bare program name onto a real file. A program is
 * launched detached with its quoted Windows name as the command line; anything else goes to the
 * desktop opener found on PATH. Every failure in ShellExecute passes through ShellFailure, which
 * records the Windows error as the last error and returns the matching shell code. GetFolderPath
 * asks the current host for an account's folder and can create its real directory first. Both
 * functions need Host::Current() to be non-null.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace platform {
namespace {

// True only when four bytes could be read and they are the ELF magic, so an unreadable, empty or
// shorter file counts as not a program.
bool IsElfFile(const std::string& real) {
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[4] = {};
  ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return n == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The desktop's opener on the real PATH, or empty.
std::string FindOpener() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const auto& dir : Split(path, ':')) {
    // An empty PATH entry is skipped rather than taken to mean the current directory.
    if (dir.empty()) continue;
    std::string candidate = dir + "/xdg-open";
    // The first executable xdg-open in PATH order wins.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Sets the last error for GetLastError and returns the shell's own code. Both memory errors share
// one code, and any error not listed, such as a sharing violation, is reported as access denied.
uint32_t ShellFailure(uint32_t last_error) {
  SetLastError(last_error);
  switch (last_error) {
    case kErrorFileNotFound: return kShellErrorFileNotFound;
    case kErrorPathNotFound: return kShellErrorPathNotFound;
    case kErrorNotEnoughMemory:
    case kErrorOutOfMemory: return kShellErrorOutOfMemory;
    case kErrorBadExeFormat: return kShellErrorBadFormat;
    case kErrorNoAssociation: return kShellErrorNoAssociation;
    default: return kShellErrorAccessDenied;
  }
}

}  // namespace

uint32_t ShellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                      std::string_view directory, int /*show*/) {
  // An empty verb means the default verb, open.
  bool open = verb.empty() || EqualsIgnoreCase(verb, "open");
  bool explore = EqualsIgnoreCase(verb, "explore");
  if (!open && !explore) return ShellFailure(kErrorNoAssociation);
  Host* host = Host::Current();
  if (!host) return ShellFailure(kErrorPathNotFound);
  if (file.empty()) return ShellFailure(kErrorFileNotFound);

  std::string real;
  std::string windows_path(file);
  // A name with a separator or a drive colon is resolved as a path; a bare name such as
  // "notepad.exe" is looked up as a program.
  if (file.find_first_of("\\/:") != std::string_view::npos) {
    if (!ResolvePath(file, &real)) return ShellFailure(GetLastError());
    struct stat st;
    if (::stat(real.c_str(), &st) != 0) {
      // Windows tells a missing folder from a missing file.
      std::string parent = std::filesystem::path(real).parent_path().string();
      // For C:\dir\missing.txt, an existing C:\dir gives file not found; if C:\dir is missing too,
      // the result is path not found.
      return ShellFailure(::stat(parent.c_str(), &st) == 0 ? kErrorFileNotFound : kErrorPathNotFound);
    }
  } else if (!SearchProgram(file, &real)) {
    return ShellFailure(kErrorFileNotFound);
  } else {
    // A program found by search is named by its Windows path on the command line, or by its real
    // path when the host has no Windows name for it.
    std::string w = RealToWindowsPath(*host, real);
    windows_path = w.empty() ? real : w;
  }

  struct stat st;
  // Needed because the search branch never statted the file; the errno is converted to a Windows
  // error.
  if (::stat(real.c_str(), &st) != 0) return ShellFailure(ErrorFromErrno(errno));
  // A program is a regular file ending in .exe or .com, or one with an ELF header; directories and
  // every other file go to the opener.
  bool program = S_ISREG(st.st_mode) &&
                 (EndsWithIgnoreCase(real, ".exe") || EndsWithIgnoreCase(real, ".com") || IsElfFile(real));
  if (explore && !S_ISDIR(st.st_mode)) return ShellFailure(kErrorNoAssociation);

  if (program) {
    LaunchOptions options;
    options.current_directory = std::string(directory);
    options.detach = true;  // independent of the caller, as a shell-started program is
    // The shell always quotes the program, as its "%1" association does.
    std::string line = "\"" + windows_path + "\"";
    if (!parameters.empty()) line += " " + std::string(parameters);
    Process process;  // not waited for: the child is reaped once it ends
    if (!LaunchRealProgram(real, line, options, &process)) return ShellFailure(GetLastError());
    return kShellOk;
  }

  std::string opener = FindOpener();
  if (opener.empty()) return ShellFailure(kErrorNoAssociation);
  LaunchOptions options;
  options.detach = true;
  Process process;
  // The opener is given the real path, not the Windows one, as its only argument.
  if (!LaunchRealProgram(opener, ArgvToCommandLine({opener, real}), options, &process))
    return ShellFailure(GetLastError());
  return kShellOk;
}

// The output is written only on success, and it is always the Windows path, even when the folder
// was created.
bool GetFolderPath(int id, std::string_view account, std::string* path) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  bool create = (id & kFolderFlagCreate) != 0;
  // Only the low eight bits choose the folder, so any flag such as the create flag must lie above
  // them.
  int folder = id & 0xFF;  // the flags live in the high byte
  const UserAccount* user =
      account.empty() ? &host->CurrentAccount() : host->FindUser(std::string(account));
  if (!user) return Fail(kErrorInvalidParameter);
  std::string windows = host->FolderPath(folder, *user);
  if (windows.empty()) return Fail(kErrorInvalidParameter);
  if (create) {
    std::string real;
    if (!ResolvePath(windows, &real)) return Fail(kErrorPathNotFound);
    std::error_code ec;
    // create_directories also succeeds when the folder already exists; the is_directory check
    // catches a file standing at that path.
    std::filesystem::create_directories(real, ec);
    if (ec || !std::filesystem::is_directory(real, ec)) return Fail(kErrorPathNotFound);
  }
  *path = windows;
  return true;
}

}  // namespace platform
