// Console: what one running console shares between its pages and workers,
// passed to them instead of process-wide globals so that two consoles (a
// test's) can run side by side in one process.
//
// It holds the status sink, the settings read at start-up (the options page
// changes two of them while workers read them), the credentials prompt for
// share connections, and the frame's listeners: the notifications that the
// window program's main frame handles (an agent uninstalled, a scan or log
// collection ended). Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/shell/app_settings.h"
#include "VXAdmin/shell/status.h"
#include "platform/share.h"

namespace vxadmin {

// What the main frame does for pages and workers.
class FrameListener {
 public:
  virtual ~FrameListener() = default;
  // An agent was uninstalled from `host`.
  virtual void OnAgentUninstalled(const std::string& host) { (void)host; }
  // A scan or a log collection ended; `from_options` for the options
  // page's log collection.
  virtual void OnCollectionEnded(bool from_options) { (void)from_options; }
};

class Console {
 public:
  // `status` must outlive the console.
  Console(StatusSink* status, AppSettings settings);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  StatusSink* status() const { return status_; }
  AppSettings settings() const;
  void SetAskPassword(bool on);
  void SetAutoUpdate(bool on);
  void SetVersions(const std::string& product, const std::string& database);

  // The installation folder, read each time (the store's root); "" with the
  // status line (or message box) that says why.
  std::string InstalledPath() const;

  void SetCredentialsPrompt(platform::CredentialsPrompt prompt);
  platform::CredentialsPrompt credentials_prompt() const;

  // Listeners must outlive the console or remove themselves first.
  void AddFrameListener(FrameListener* listener);
  void RemoveFrameListener(FrameListener* listener);
  void NotifyAgentUninstalled(const std::string& host);
  void NotifyCollectionEnded(bool from_options);

 private:
  std::vector<FrameListener*> Listeners() const;

  StatusSink* const status_;
  mutable std::mutex mu_;
  AppSettings settings_;
  platform::CredentialsPrompt prompt_;
  std::vector<FrameListener*> listeners_;
};

}  // namespace vxadmin
