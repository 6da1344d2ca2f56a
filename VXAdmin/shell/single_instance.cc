/*
 * Uses named shared memory and a named event to tell the first console of a host from later ones.
 * Claim decides first_ by whether creation reported an object that already exists. It then either
 * stamps the thread identifier, or leaves the command line and signals the event. The readers
 * below depend on Claim having run.
 */
#include "VXAdmin/shell/single_instance.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/named_object.h"

namespace vxadmin {
namespace {

// The event that stands for the registered window message.
std::string WakeName() { return std::string(kSingleInstanceName) + ".wake"; }

}  // namespace

SingleInstance::SingleInstance()
    : memory_(std::make_unique<platform::SharedMemory>()), wake_(std::make_unique<platform::Event>()) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim(uint32_t thread_id, const std::string& command_line) {
  // The error is cleared first so that the check after Create sees only what Create itself
  // reported.
  platform::SetLastError(0);
  if (!memory_->Create(kSingleInstanceName, kSingleInstanceSize)) return false;
  first_ = platform::GetLastError() != platform::kErrorAlreadyExists;
  wake_->Create(WakeName(), /*manual_reset=*/false, /*initial_state=*/false);
  auto* bytes = static_cast<uint8_t*>(memory_->data());
  if (memory_->size() < kSingleInstanceSize) return false;
  if (first_) {
    // The identifier is stored byte by byte, low byte first, so the layout does not depend on the
    // host's byte order; first_thread_id rebuilds it the same way.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(thread_id >> (8 * i));
    bytes[4] = 0;
    return true;
  }
  const size_t n = std::min(command_line.size(), kSingleInstanceCommandLineMax);
  std::memcpy(bytes + 4, command_line.data(), n);
  // With n at most 2047, the NUL lands at offset 2051 at the latest, which is the last of the 2052
  // bytes.
  bytes[4 + n] = 0;
  if (wake_->IsValid()) wake_->Set();
  return true;
}

uint32_t SingleInstance::first_thread_id() const {
  if (!memory_->IsValid()) return 0;
  const auto* bytes = static_cast<const uint8_t*>(memory_->data());
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string SingleInstance::passed_command_line() const {
  if (!memory_->IsValid()) return {};
  const char* text = static_cast<const char*>(memory_->data()) + 4;
  return std::string(text, strnlen(text, kSingleInstanceCommandLineMax + 1));
}

bool SingleInstance::WaitForLaterInstance(uint32_t timeout_ms) {
  return wake_->IsValid() && wake_->Wait(timeout_ms) == platform::kWaitObject0;
}

}  // namespace vxadmin
