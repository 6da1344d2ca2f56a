// The console's side of updating: the start-up check in manual mode
// (CheckForUpdates, which shows PopNotice.exe when the update host has
// something newer), starting the updater from the options page
// (StartUpdater, whose waiting thread refreshes the page when the updater
// signals "VXCE Global"), and the page's last-update texts
// (GetLastNetRefreshDate). No widgets here: the options page shows what
// these return.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "NetRefresh/download/downloader.h"
#include "NetRefresh/download/update_source.h"
#include "platform/named_object.h"

namespace vxadmin::update {

inline constexpr const char* kUpdaterFinishedEvent = "VXCE Global";

// The two texts of the options page.
struct LastNetRefreshTexts {
  std::string date;              // short date, "Invalid DateTime", or empty
  std::string database_version;  // DatabaseVersionNo as stored
};

// Reads LastNetRefresh and DatabaseVersionNo (at most 11 characters each)
// of HKLM\SOFTWARE\VXCorporate. A date is read and shown in the console
// host's locale (DateLocale), or as "Invalid DateTime" when it cannot be
// read as a date; both texts are empty when the key cannot be opened.
LastNetRefreshTexts GetLastNetRefreshDate();

// True when the start-up check is due: AutoUpdate exists as a REG_DWORD
// other than 1 (manual mode).
bool StartupCheckDue();

enum class CheckResult {
  kNoConnection,   // the test document failed
  kNoVersionFile,  // ServerVersion.txt could not be downloaded
  kUpToDate,
  kNoticeShown,    // PopNotice.exe was started
  kNotShown,       // newer, but no installation folder or PopNotice.exe would not start
};

// The start-up check with the console's variant of the download. Runs on
// the caller's thread (the console starts it on a thread of its own).
// Problems of the connection test are reported through `reporter`.
CheckResult CheckForUpdates(const netrefresh::UpdateSource& source, netrefresh::DownloadReporter* reporter);

// The PopNotice.exe parameters for an installation folder:
// "-VXEE;<folder>\NetRefreshVX.exe;HYPERLINKTRUE".
std::string PopNoticeParameters(const std::string& installed_path);

// `vxctl updates`: CheckForUpdates against the configured update host,
// then one line on `out` saying what it found. 0 when the check was made
// (up to date, or the notice started), 1 when it could not be.
int CheckForUpdatesCommand(std::FILE* out);

// Reports the console's download problems as message boxes.
class MessageBoxReporter : public netrefresh::DownloadReporter {
 public:
  void Report(const std::string& text) override;
  void Debug(const std::string& text) override;
};

// The update button: starts the updater and waits for it on a thread.
class UpdaterLauncher {
 public:
  UpdaterLauncher() = default;
  ~UpdaterLauncher();  // stops a wait still running
  UpdaterLauncher(const UpdaterLauncher&) = delete;
  UpdaterLauncher& operator=(const UpdaterLauncher&) = delete;

  // StartUpdater: creates and resets the manual-reset event "VXCE Global",
  // starts <installation folder>\NetRefreshVX.exe, and waits for the event
  // on a thread that then calls `refreshed` with GetLastNetRefreshDate's
  // texts. False when the updater could not be started (the wait does not
  // begin then) or a wait is already running.
  bool StartUpdater(const std::string& installed_path, std::function<void(const LastNetRefreshTexts&)> refreshed);

 private:
  void StopWait();

  platform::Event finished_;
  platform::Event stop_;
  std::thread waiter_;
};

// The options page's update seams over this library. The update button:
// StartUpdater through `launcher` with the installation folder of
// `installed_path` (read when pressed), calling `refresh` (the page's
// RefreshLastUpdate) once the updater has signalled. The page's texts:
// GetLastNetRefreshDate in the page's shape.
std::function<void()> UpdateButton(UpdaterLauncher* launcher, std::function<std::string()> installed_path,
                                   std::function<void()> refresh);
void LastNetRefreshForPage(std::string* date, std::string* database_version);

}  // namespace vxadmin::update
