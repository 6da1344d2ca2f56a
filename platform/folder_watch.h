// Waiting for changes in one folder of the current host (the role of
// FindFirstChangeNotification and its wait on Windows).
//
// A watch notices entries created in the folder or moved into it, files
// written and closed, and attribute changes of the entries. It says only
// that something changed, not what: the caller looks again. When the folder
// itself goes away (deleted or moved) the watch ends and the caller may set
// it again once the folder is back.
//
// One thread at a time may use a FolderWatch.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching the folder at Windows path `path`, in place of any
  // folder watched before. False with the last error set (3 when the folder
  // is not there); the watch is then unset.
  bool Watch(std::string_view path);
  // Whether a folder is being watched (false after it went away).
  bool watching() const { return watch_ >= 0; }

  enum class WaitResult { kChanged, kTimeout, kFailed };
  // Waits up to `timeout_ms` for a change and consumes every change
  // pending. Without a watch it just waits out the time (kTimeout).
  // kFailed with the last error set when waiting itself fails.
  WaitResult Wait(uint32_t timeout_ms);

 private:
  int fd_ = -1;
  int watch_ = -1;
};

}  // namespace platform
