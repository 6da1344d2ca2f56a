// What the console does when it starts, apart from its window: the
// single-instance rule with its "already running" dialog, the programs it
// starts (the updater in automatic mode, the update check in manual mode,
// the client picker when there is no client list yet), and the credentials
// prompt of share connections. Programs are started through a Starter so
// that tests can see what would run; by default ShellExecute "open".
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "VXAdmin/shell/app_settings.h"
#include "platform/share.h"

class QWidget;

namespace vxadmin {
class SingleInstance;
}

namespace vxadmin::ui {

class UiGate;

using Starter = std::function<bool(const std::string& program, const std::string& parameters)>;

inline constexpr const char* kAlreadyRunningText =
    "\nVeltrix is already running on your machine!\n\nTo kill the preivous instance and start a new one click on "
    "\nYES or to leave the previous instance running click on NO.\n\nDo you want to continue loading this new "
    "instance?";

// The second console's dialog. True for YES.
bool AskReplaceRunningConsole();
// YES: installation folder + "\Shutter.exe" "#VXEE". False when it could
// not be started (or there is no installation folder).
bool ReplaceRunningConsole(const std::string& installed_path, const Starter& starter);

// After the window is shown: with automatic update on, starts installation
// folder + "\NetRefreshVX.exe" "#AUTOMATIC" and returns true; otherwise
// starts nothing and returns false.
bool StartAutomaticUpdater(const AppSettings& settings, const std::string& installed_path, const Starter& starter);

// The client picker: installation folder + "\ClientPicker.exe" with the
// installation folder as parameter, waited for on a thread of its own;
// `changed` runs on that thread when the picker wrote a new client list.
// False when it could not be started.
bool StartClientPicker(const std::string& installed_path, std::function<void()> changed);

// The first console's side of the single-instance channel: a thread that
// calls `raise` (on that thread) each time a later console starts, until
// the watcher goes.
class InstanceWatcher {
 public:
  InstanceWatcher(SingleInstance* instance, std::function<void()> raise);
  ~InstanceWatcher();
  InstanceWatcher(const InstanceWatcher&) = delete;
  InstanceWatcher& operator=(const InstanceWatcher&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Asks for an account in a dialog on the user-interface thread, from any
// thread (through `gate`); the operator's cancel gives false.
platform::CredentialsPrompt DialogCredentialsPrompt(UiGate* gate, QWidget* parent);

}  // namespace vxadmin::ui
