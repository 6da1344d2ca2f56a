// The updater's single-instance channel: a named event plus 256 bytes of
// named shared memory guarded by a named mutex, all named after one key.
// The first instance creates the channel and listens; a later instance
// writes its command line into the memory, signals the event and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/named_object.h"

namespace netrefresh {

// The updater's key: the application's identifier.
inline constexpr const char* kNetRefreshChannelKey = "{C717A6A3-0E28-4daa-B78F-C1216FB465BD}";
inline constexpr size_t kChannelBytes = 256;

class InstanceChannel {
 public:
  // Receives the text a later instance handed over (on the listener thread).
  using Listener = std::function<void(const std::string& text)>;

  InstanceChannel() = default;
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  // True in the first instance: the channel exists and `listener` is
  // called for every later start. False in a later instance, after its
  // `command_line` has been handed over (texts of 256 characters or more
  // are not written, but the running instance is still woken), and when
  // the channel's objects cannot be had.
  bool SetUp(const std::string& key, const std::string& command_line, Listener listener);

  // The shared text, under the mutex. Write refuses texts of 256 characters
  // or more; Read is empty when the lock cannot be taken.
  bool WriteText(const std::string& text);
  std::string ReadText();

  // Stops the listener and closes the channel (also done by the destructor).
  void TearDown();

 private:
  void Listen();

  platform::Mutex mutex_;
  platform::SharedMemory memory_;
  platform::Event event_;
  platform::Event stop_;
  Listener listener_;
  std::thread thread_;
};

}  // namespace netrefresh
