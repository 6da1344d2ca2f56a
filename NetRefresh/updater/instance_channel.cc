/*
 * Builds the single-instance channel from a named mutex, shared memory and event derived from the
 * key, plus an unnamed stop event. SetUp clears the memory, then creates the named event: if it
 * already existed this is a later instance, which writes its text and signals. Otherwise a
 * listener thread reads the text under the mutex on each signal and passes it on. TearDown stops
 * that thread before closing anything it uses.
 */
#include "NetRefresh/updater/instance_channel.h"

#include <cstring>
#include <vector>

#include "platform/error.h"

namespace netrefresh {
namespace {

// How long a reader or writer waits for the other side's lock.
constexpr uint32_t kLockTimeoutMs = 5000;

// An abandoned mutex still passes to the waiter, so a holder that died does not block the channel.
bool Locked(uint32_t wait) { return wait == platform::kWaitObject0 || wait == platform::kWaitAbandoned; }

}  // namespace

InstanceChannel::~InstanceChannel() { TearDown(); }

bool InstanceChannel::SetUp(const std::string& key, const std::string& command_line, Listener listener) {
  if (!mutex_.Create(key + "-Data-Mapping-Mutex", false)) return false;
  if (!memory_.Create(key + "-Data-Mapping-File", kChannelBytes) || memory_.size() < kChannelBytes) return false;
  if (Locked(mutex_.Wait(kLockTimeoutMs))) {
    std::memset(memory_.data(), 0, kChannelBytes);
    mutex_.Release();
  }
  if (!event_.Create(key + "-Event", false, false)) return false;
  // The event already existing is what marks a later instance.
  if (platform::GetLastError() == platform::kErrorAlreadyExists) {
    WriteText(command_line);
    // Set rather than pulse: an auto-reset event stays signalled until the
    // listener takes it, so a start while the listener is busy is not lost.
    event_.Set();
    event_.Close();
    return false;
  }
  if (!stop_.Create("", true, false)) return false;
  listener_ = std::move(listener);
  thread_ = std::thread([this] { Listen(); });
  return true;
}

bool InstanceChannel::WriteText(const std::string& text) {
  // Texts of 256 characters or more are refused, so a zero byte always ends the buffer. Clearing
  // it first keeps a shorter text from inheriting the tail of a longer one.
  if (!memory_.IsValid() || text.size() >= kChannelBytes) return false;
  if (!Locked(mutex_.Wait(kLockTimeoutMs))) return false;
  char* data = static_cast<char*>(memory_.data());
  std::memset(data, 0, kChannelBytes);
  std::memcpy(data, text.data(), text.size());
  mutex_.Release();
  return true;
}

std::string InstanceChannel::ReadText() {
  if (!memory_.IsValid() || !Locked(mutex_.Wait(kLockTimeoutMs))) return {};
  const char* data = static_cast<const char*>(memory_.data());
  std::string text(data, strnlen(data, kChannelBytes));
  mutex_.Release();
  return text;
}

void InstanceChannel::Listen() {
  std::vector<platform::Event*> events = {&event_, &stop_};
  while (true) {
    uint32_t which = platform::WaitForAnyEvent(events, platform::kInfinite);
    if (which != platform::kWaitObject0) return;  // stop, or the wait broke
    std::string text = ReadText();
    if (listener_) listener_(text);
  }
}

void InstanceChannel::TearDown() {
  if (thread_.joinable()) {
    // The stop event must be set before join, otherwise Listen would wait forever.
    stop_.Set();
    thread_.join();
  }
  stop_.Close();
  event_.Close();
  memory_.Close();
  mutex_.Close();
}

}  // namespace netrefresh
