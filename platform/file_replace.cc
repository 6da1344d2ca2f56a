/*
 * Replaces a file's whole content through a temporary file beside it, named uniquely by pid and
 * serial: the data is written and fsynced, the temporary is renamed over the target, then the
 * folder is fsynced. A failure before the rename removes the temporary and leaves the target as it
 * was.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/error.h"

namespace platform {
namespace {

std::atomic<unsigned> g_serial{0};

// "/a/b" gives "/a", "/b" gives "/", "b" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// fd is -1 when the file is already closed.
bool Abandon(int fd, const std::string& temp, int err) {
  if (fd >= 0) ::close(fd);
  ::unlink(temp.c_str());
  return FailErrno(err);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  // A name of its own per writer: two processes replacing the same file
  // never write into one temporary file.
  std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_serial++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return FailErrno(errno);
  // The mode given to open is reduced by the umask; this sets it exactly.
  if (::fchmod(fd, mode) != 0) return Abandon(fd, temp, errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Abandon(fd, temp, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return Abandon(fd, temp, errno);
  if (::close(fd) != 0) return Abandon(-1, temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return Abandon(-1, temp, errno);
  // The rename has already taken effect, so a folder that cannot be opened still reports success.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace platform
