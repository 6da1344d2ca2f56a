// OptionsPage: the "Options" page's model. Its operations act on the
// checked clients at once, without a scan:
//
//   code 0  hidden "Install/Update": OptionsRequest 0, no reply read
//   code 1  enable active protection (reply read; ExcludeDB.db sent along)
//   code 2  disable active protection (reply read)
//   code 3  uninstall the agent: one thread for all clients, one by one
//   code 4  check that a client is protected: OptionsRequest 4, no reply
//   code 5  collect logs and scan histories into the store
//   code 6  collect version information into a ZIP under ClientsZipLog
//
// Every other code runs one worker per checked machine (the direct
// children of the top-level items), all at once. The page also holds two
// of the console's settings (AutoUpdate, AskPassword under HKLM, key
// SOFTWARE\VXCorporate, and in the Console) and the update button, whose work is the
// updater's (OptionsServices).
//
// Images: 7 working, 2 done, 1 failed. Controls are disabled while an
// operation runs and enabled again when its last worker ends (code 5: when
// the frame reports the collection ended).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "VXAdmin/pages/exclude_list.h"
#include "VXAdmin/pages/page_model.h"

namespace vxadmin::client {
class ClientConnection;
}

namespace vxadmin::pages {

enum OptionsOperation : int {
  kOptionsInstallUpdate = 0,
  kOptionsEnableProtection = 1,
  kOptionsDisableProtection = 2,
  kOptionsUninstall = 3,
  kOptionsCheckProtection = 4,
  kOptionsCollectLogs = 5,
  kOptionsVersionInfo = 6,
};

// What the page asks of other parts of the console. Each may be null: the
// operation then does without it (see each).
struct OptionsServices {
  // GetScanHistoryFromRemotePC (the store's collection of one client whose
  // share is connected). Null: nothing is collected.
  std::function<void(const std::string& host)> collect_logs;
  // UninstallAgent on a connection whose share is connected. Null: the
  // client counts as failed.
  std::function<bool(client::ClientConnection& connection)> uninstall;
  // SaveStatusList into the given file (LogFromUI.txt). Null: no such file.
  std::function<bool(const std::string& path)> save_status_list;
  // StartUpdater (the update button, manual mode). Null: nothing starts.
  std::function<void()> start_updater;
  // GetLastNetRefreshDate: the texts of the last update's date and the
  // database version. Null: both stay empty.
  std::function<void(std::string* last_update, std::string* database_version)> last_net_refresh;
};

// The file list of one machine, as written to ClientsLog: `machine` is the
// name shown ("ProductVersion" for the console), `folder` where the files
// are looked up ("<installation folder>" or "\\HOST\ADMIN$\System32").
std::string VersionInfoText(const std::string& machine, const std::string& folder);

// "<day> <Month> <year> <HH-MM-SS>Log.zip" for the current local time.
std::string ClientsZipName();

class OptionsPage : public PageModel, public FrameListener {
 public:
  enum Control {
    // The operation buttons, by code (0..6).
    kClientSelection = 7,
    kTreeControl,
    kUpdateModeRadios,
    kPasswordRadios,
    kUpdateButton,
    kControlCount
  };

  // `excluded` (may be null) is saved before it is sent to a client whose
  // protection is enabled; it must outlive the page.
  OptionsPage(Console& console, ExcludeList* excluded, OptionsServices services);
  ~OptionsPage() override;

  // StartOptionsOperation: false when nothing was started (no checked
  // client, or an operation still runs). Code 6 is CollectVersionInformation.
  bool StartOperation(int code);
  // The version information button: prepares ClientsLog, then runs code 6.
  bool CollectVersionInformation();

  // The settings radio buttons: write the value at once and report.
  bool SetAutoUpdate(bool automatic);
  bool SetAskPassword(bool ask);
  // The update button (manual mode only).
  void StartUpdater();
  // Rereads the last update's texts.
  void RefreshLastUpdate();
  std::string last_update_text() const;
  std::string database_version_text() const;

  // The counters of the last run (final once WaitIdle returned).
  int succeeded() const { return succeeded_; }
  int failed() const { return failed_; }

  // The archive the last version collection wrote ("" when none).
  std::string last_zip() const;

  // FrameListener: the log collection this page started has ended.
  void OnCollectionEnded(bool from_options) override;

 private:
  void EnableControls(bool on);
  // Starts the workers of operation `code` (root_ read); false when no
  // client is checked.
  bool StartRun(int code);
  void OptionsWorker(int code, const std::string& host, TreeItemId item);
  void UninstallRun();
  void UninstallOne(const std::string& host, TreeItemId item);
  void OperationEnded(int code);
  bool WriteVersionInfile(const std::string& machine);
  void ZipClientsLog();
  void RefreshCounts();

  ExcludeList* excluded_;
  OptionsServices services_;
  std::atomic<int> succeeded_{0}, failed_{0}, total_{0};
  std::atomic<bool> busy_{false};
  std::string root_;  // read when an operation starts
  mutable std::mutex mu_;
  std::string last_update_, database_version_, last_zip_;
};

}  // namespace vxadmin::pages
