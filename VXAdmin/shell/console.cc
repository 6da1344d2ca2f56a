/*
 * Holds one console's shared state behind mu_: a copy of the settings that setters change field by
 * field, the credentials prompt, and the frame listeners. The getters return copies taken under
 * the lock. The Notify methods copy the listener list first and then call the listeners without
 * holding mu_, so a callback can call back into the console without deadlocking.
 */
#include "VXAdmin/shell/console.h"

#include <algorithm>

namespace vxadmin {

Console::Console(StatusSink* status, AppSettings settings) : status_(status), settings_(std::move(settings)) {}

AppSettings Console::settings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return settings_;
}

void Console::SetAskPassword(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_.ask_password = on;
}

void Console::SetAutoUpdate(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_.auto_update = on;
}

void Console::SetVersions(const std::string& product, const std::string& database) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_.product_version = product;
  settings_.database_version = database;
}

// Not cached: each call reads the registry again and reports through status_.
std::string Console::InstalledPath() const { return ReadInstalledPath(status_); }

void Console::SetCredentialsPrompt(platform::CredentialsPrompt prompt) {
  std::lock_guard<std::mutex> lock(mu_);
  prompt_ = std::move(prompt);
}

platform::CredentialsPrompt Console::credentials_prompt() const {
  std::lock_guard<std::mutex> lock(mu_);
  return prompt_;
}

void Console::AddFrameListener(FrameListener* listener) {
  std::lock_guard<std::mutex> lock(mu_);
  listeners_.push_back(listener);
}

void Console::RemoveFrameListener(FrameListener* listener) {
  std::lock_guard<std::mutex> lock(mu_);
  // Every occurrence of the pointer is removed, so a listener that was added twice goes away with
  // one call.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::vector<FrameListener*> Console::Listeners() const {
  std::lock_guard<std::mutex> lock(mu_);
  return listeners_;
}

void Console::NotifyAgentUninstalled(const std::string& host) {
  for (FrameListener* l : Listeners()) l->OnAgentUninstalled(host);
}

void Console::NotifyCollectionEnded(bool from_options) {
  for (FrameListener* l : Listeners()) l->OnCollectionEnded(from_options);
}

}  // namespace vxadmin
