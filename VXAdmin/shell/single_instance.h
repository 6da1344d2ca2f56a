// The console's single-instance channel: named shared memory of 2052 bytes
// (and a named event that stands for the registered window message) under
// the console's name "{E7D0593B-344E-474a-85FC-C9E7D3B88439}".
//
// The first console of a host creates the memory and writes, at offset 0,
// the 32-bit identifier of its user-interface thread and an empty text at
// offset 4. A later console finds the memory, copies its command line (at
// most 2047 bytes and a NUL) to offset 4 and signals the first one, then
// ends (after its "already running" dialog, which the window draws). The
// first console may read the command line when it is woken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Event;
class SharedMemory;
}  // namespace platform

namespace vxadmin {

inline constexpr const char* kSingleInstanceName = "{E7D0593B-344E-474a-85FC-C9E7D3B88439}";
inline constexpr uint64_t kSingleInstanceSize = 2052;
inline constexpr size_t kSingleInstanceCommandLineMax = 2047;

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Creates or opens the channel. `thread_id` is this console's
  // user-interface thread (stored when it is the first); `command_line`
  // is what a later console passes on. False when the shared memory
  // cannot be had (the console then runs as if it were the first).
  bool Claim(uint32_t thread_id, const std::string& command_line);
  bool first() const { return first_; }

  // The first console's thread identifier and the last command line a
  // later console left ("" when none did).
  uint32_t first_thread_id() const;
  std::string passed_command_line() const;

  // The first console: waits up to `timeout_ms` for a later console's
  // signal. True when one came.
  bool WaitForLaterInstance(uint32_t timeout_ms);

 private:
  std::unique_ptr<platform::SharedMemory> memory_;
  std::unique_ptr<platform::Event> wake_;
  bool first_ = true;
};

}  // namespace vxadmin
