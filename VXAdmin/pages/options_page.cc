/*
 * Runs the Options page's operations on the checked client machines and saves two console settings
 * in the registry. StartOperation or CollectVersionInformation sets root_ and calls StartRun.
 * StartRun disables the controls, sizes the progress bar at two steps per machine, and starts
 * either one OptionsWorker per machine or a single UninstallRun thread. The workers share the
 * atomic counters succeeded_ and failed_. OperationEnded fires once after the last worker: it
 * refreshes the counts, zips the version files for code 6 and re-enables the controls, except for
 * code 5, where OnCollectionEnded does that. Texts guarded by mu_ are written on worker or caller
 * threads and read through the accessors.
 */
#include "VXAdmin/pages/options_page.h"

#include <cstdio>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/pages/zip_archive.h"
#include "VXAdmin/shell/app_settings.h"
#include "VXAgent/pipes/records.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace vxadmin::pages {
namespace {

namespace rec = vxagent::records;
using client::ClientConnection;

// Appended to root_ as they stand, so they carry their own leading backslash.
constexpr const char* kClientsLog = "\\ClientsLog";
constexpr const char* kClientsZipLog = "\\ClientsZipLog";
// The machine name that WriteVersionInfile treats as the console itself rather than as a client.
constexpr const char* kConsoleMachine = "ProductVersion";

// The files a version list names, in its order.
const char* const kVersionFiles[] = {"VXAgent.exe",   "VXCESpylist.db",   "ProcessSpy.db", "VXTrackingCookies.ini",
                                     "VXMonitor.exe", "ProcGuardLib.dll", "Imprinter.dll"};

// kTexts below is indexed directly by operation code, so it has entries only for codes 0 to 4;
// OptionsWorker looks it up only for codes 1, 2 and 4.
struct OperationTexts {
  const char* success;
  const char* error;
};
// By code 0..4; %s is the host (twice in code 1's success text).
const OperationTexts kTexts[] = {
    {"New updates copied successfully on %s, starting client service....",
     "Error occured on %s while updating the database!"},
    {"Active Protecion enabled successfully on %s. Please Log off PC(%s) to start Active Protection!!",
     "Error occured while enabling active protection on %s!"},
    {"Active Protecion disabled successfully on %s!", "Error occured while disabling active protection on  %s!"},
    {"Client uninstalled successfully from %s!", "Error occured on %s while uninstalling the client software!"},
    {"%s is a protected node!", "Error occured while checking if %s is protected or not!"},
};

// The host is passed twice, so a format with one %s ignores the second copy and code 1's text gets
// it in both places; results longer than 511 characters are cut off by snprintf.
std::string Format(const char* format, const std::string& host) {
  char line[512];
  std::snprintf(line, sizeof line, format, host.c_str(), host.c_str());
  return line;
}

// Like Format but with two different strings; results are cut off at 1023 characters.
std::string Format2(const char* format, const std::string& a, const std::string& b) {
  char line[1024];
  std::snprintf(line, sizeof line, format, a.c_str(), b.c_str());
  return line;
}

// Every file (not folder) of `folder`, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  platform::FindFile find;
  platform::FindData data;
  // An absent or unreadable folder gives an empty list.
  if (!find.First(folder + "\\*.*", &data)) return names;
  do {
    // "." and ".." and every subfolder are skipped, so files inside subfolders are never listed.
    if (data.name == "." || data.name == ".." || (data.attributes & platform::kAttrDirectory)) continue;
    names.push_back(data.name);
  } while (find.Next(&data));
  return names;
}

void CopyIfPresent(const std::string& from, const std::string& to) {
  // A missing source is skipped without a word, and no copy result reaches the caller.
  if (platform::PathFileExists(from)) platform::CopyFile(from, to, false);
}

}  // namespace

std::string VersionInfoText(const std::string& machine, const std::string& folder) {
  std::string text = "\n\t\t\t\t Version Information \r\n\r\n\n";
  text += "\n\n\t\t Computer Name\t\tFileName\t\t  Modified\r\n";
  text += "\t\t" + std::string(66, '=') + "\r\n";
  text += "\n\n\t\t" + machine + "::\t";
  for (const char* file : kVersionFiles) {
    platform::FindFile find;
    platform::FindData data;
    platform::LocalTime t;
    char entry[256];
    // Both columns are right-aligned in 25 characters; a file whose write time cannot be turned
    // into local time is also reported as "File Not Found".
    if (find.First(folder + "\\" + file, &data) &&
        platform::ToLocalTime(platform::UnixFromFileTime(data.times.last_write), &t))
      std::snprintf(entry, sizeof entry, "\n\t\t\t%25s\t%25s", file,
                    platform::FormatLocalTime(t, "%m/%d/%y %H:%M:%S").c_str());
    else
      std::snprintf(entry, sizeof entry, "\n\t\t\t%25s\t\tFile Not Found", file);
    text += entry;
  }
  return text;
}

std::string ClientsZipName() {
  const platform::LocalTime now = platform::GetLocalTime();
  char name[128];
  // The day has no leading zero because of %d, the time uses hyphens instead of colons, and
  // "Log.zip" follows the time with no space.
  std::snprintf(name, sizeof name, "%d %s %d %sLog.zip", now.day, platform::EnglishMonthName(now.month), now.year,
                platform::FormatLocalTime(now, "%H-%M-%S").c_str());
  return name;
}

OptionsPage::OptionsPage(Console& console, ExcludeList* excluded, OptionsServices services)
    : PageModel(console, kControlCount), excluded_(excluded), services_(std::move(services)) {
  // The update button is usable only in manual update mode.
  SetEnabled(kUpdateButton, !console.settings().auto_update);
  // Loads the last update texts before any view can read them.
  RefreshLastUpdate();
  console.AddFrameListener(this);
}

OptionsPage::~OptionsPage() {
  // The listener goes first, so no frame callback reaches the page while its workers are being
  // stopped.
  console().RemoveFrameListener(this);
  // Workers use this page's members, which are destroyed before the base's WorkerGroup, so the
  // workers are cancelled and joined here.
  StopWorkers();
}

// Reads the atomic counters as they are now; concurrent workers call it after each change.
void OptionsPage::RefreshCounts() { SetCountsText(CountsText(succeeded_, failed_, total_)); }

void OptionsPage::EnableControls(bool on) {
  // The bar returns to zero both when a run starts and when it ends.
  SetProgressPosition(0);
  // Free for the next operation before the buttons say so: a click on a
  // button that has just been enabled must start its operation.
  if (on) busy_ = false;
  SetEnabled({kOptionsInstallUpdate, kOptionsEnableProtection, kOptionsDisableProtection, kOptionsUninstall,
              kOptionsCheckProtection, kOptionsCollectLogs, kOptionsVersionInfo, kClientSelection, kTreeControl,
              kUpdateModeRadios, kPasswordRadios},
             on);
  // Whatever `on` is, the update button comes back only in manual mode.
  SetEnabled(kUpdateButton, on && !console().settings().auto_update);
}

bool OptionsPage::StartOperation(int code) {
  // Code 6 checks busy_ and root_ itself because it prepares files before starting its run.
  if (code == kOptionsVersionInfo) return CollectVersionInformation();
  // Any code outside 0 to 5 starts nothing.
  if (code < kOptionsInstallUpdate || code > kOptionsCollectLogs) return false;
  if (busy_) return false;
  // root_ is read again for each run, so the workers use the current installation folder.
  root_ = console().InstalledPath();
  return StartRun(code);
}

bool OptionsPage::StartRun(int code) {
  const int count = tree().CountCheckedMachines(console().status());
  // With no checked machine nothing changes: busy_ keeps its value and the controls stay as they
  // are.
  if (count == 0) return false;
  busy_ = true;
  succeeded_ = 0;
  failed_ = 0;
  total_ = count;
  EnableControls(false);
  // Each machine moves the bar two steps. For example, 3 checked machines give a range of 0 to 6.
  SetProgressRange(0, 2 * count);
  SetCountsText(CountsText(0, 0, count));
  if (code == kOptionsUninstall) {
    // Uninstall handles the machines one by one on a single thread; its end callback refreshes the
    // counts and re-enables the controls.
    workers().StartOne([this](CancelToken&) { UninstallRun(); }, [this] {
      RefreshCounts();
      EnableControls(true);
    });
    return true;
  }
  // OperationEnded runs once, on whichever thread leaves the run last, after every worker started
  // below has returned.
  auto run = workers().Begin([this, code] { OperationEnded(code); });
  for (TreeItemId top : tree().TopLevel()) {
    for (TreeItemId child : tree().Children(top)) {
      // Only checked direct children of top-level items are machines; top-level items are never
      // sent a request.
      if (!tree().Checked(child)) continue;
      const std::string host = tree().Text(child);
      // The host is captured by copy, so the worker does not read the tree text again.
      run->Start([this, code, host, child](CancelToken&) { OptionsWorker(code, host, child); });
    }
  }
  // Until Finish, the run cannot end even if every worker has returned; in that case
  // OperationEnded runs here, on this thread.
  run->Finish();
  return true;
}

void OptionsPage::OperationEnded(int code) {
  // Counts set by concurrent workers may have landed out of order.
  RefreshCounts();
  if (code == kOptionsCollectLogs) {
    // The frame re-enables the page (OnCollectionEnded) and refreshes the
    // exclusion page's list.
    console().NotifyCollectionEnded(true);
    return;
  }
  if (code == kOptionsVersionInfo) {
    // The archive is made only now, after every worker has written its files into ClientsLog.
    ZipClientsLog();
    Status("Getting Version Information from selected clients finished!");
  }
  EnableControls(true);
}

void OptionsPage::OnCollectionEnded(bool from_options) {
  // A collection started elsewhere leaves this page's controls alone.
  if (!from_options) return;
  Status("Getting Log and Scan History from selected clients finished!");
  EnableControls(true);
}

void OptionsPage::OptionsWorker(int code, const std::string& host, TreeItemId item) {
  SetImage(item, kImageBusy);
  StepProgress();
  // Codes 5 and 6 need only the client's admin share, not its pipe; they still take both progress
  // steps, one above and one below.
  if (code == kOptionsCollectLogs || code == kOptionsVersionInfo) {
    ClientConnection c(host, rec::kOptionsPipe, console());
    if (!c.ConnectShare()) {
      SetImage(item, kImageFailed);
      ++failed_;
    } else {
      if (code == kOptionsCollectLogs) {
        // With collect_logs null, the machine still counts as succeeded.
        if (services_.collect_logs) services_.collect_logs(host);
      } else {
        WriteVersionInfile(host);
      }
      SetImage(item, kImageSucceeded);
      ++succeeded_;
    }
    RefreshCounts();
    StepProgress();
    return;
  }

  Status("[" + host + "] Checking connection!");
  ClientConnection c(host, rec::kOptionsPipe, console(), code == kOptionsCheckProtection);
  // On a failed connection the machine takes its second progress step here and counts as failed;
  // no result line is added to the status.
  if (!c.EstablishAllConnections()) {
    SetImage(item, kImageFailed);
    StepProgress();
    ++failed_;
    RefreshCounts();
    return;
  }
  std::string result;
  // A protection check needs nothing beyond working connections: the machine counts as succeeded
  // before the request is even sent.
  if (code == kOptionsCheckProtection) {
    result = Format(kTexts[code].success, host);
    ++succeeded_;
    RefreshCounts();
    SetImage(item, kImageSucceeded);
  }
  rec::OptionsRequest request;
  request.operation = static_cast<uint32_t>(code);
  request.host = host;
  const rec::Bytes bytes = rec::Encode(request);
  uint32_t written = 0;
  // A short write counts the same as a failed one.
  if (!c.WriteinPipe(bytes.data(), static_cast<uint32_t>(bytes.size()), &written) || written != bytes.size()) {
    result = Format("Could not send the request to the client %s, the process will be terminated!", host);
    SetImage(item, kImageFailed);
    // A protection check counted above is a failure after all: a client is
    // never counted twice.
    if (code == kOptionsCheckProtection) --succeeded_;
    ++failed_;
  } else if (code == kOptionsEnableProtection || code == kOptionsDisableProtection) {
    uint8_t reply[rec::kReplyLineSize] = {};
    uint32_t got = 0;
    // A read that ends with the more-data error still leaves a partial reply in the buffer, and
    // that is used as the reply text; any other read failure counts the machine as failed.
    if (!c.ReadFromPipe(reply, sizeof reply, &got) && platform::GetLastError() != platform::kErrorMoreData) {
      result = Format("[%s] Error was encountered , The process could not be completed...", host);
      SetImage(item, kImageFailed);
      ++failed_;
    } else {
      const std::string text = rec::LineText(reply, got);
      if (platform::EqualsIgnoreCase(text, "SUCCESS")) {
        result = Format(kTexts[code].success, host);
        ++succeeded_;
        SetImage(item, kImageSucceeded);
      } else if (platform::EqualsIgnoreCase(text, "ERROR")) {
        result = Format(kTexts[code].error, host);
        SetImage(item, kImageFailed);
        ++failed_;
      } else {
        // Any reply text other than SUCCESS or ERROR, in any case, counts as a success and is
        // shown as "[host] text.".
        result = Format2("[%s] %s.", host, text);
        ++succeeded_;
        SetImage(item, kImageSucceeded);
        if (code == kOptionsEnableProtection) {
          // The monitor honours the exclusions too: it gets the current list.
          if (excluded_) excluded_->Save(root_);
          // With no installation folder, or a failed copy, only a message is shown; the machine
          // stays counted as succeeded.
          if (root_.empty() || !c.CopyFileToRemoteMachine(root_, kExcludeDbFile, false)) {
            if (StatusSink* s = console().status()) s->ShowMessage("can  not copy file to remote machine");
          }
        }
      }
    }
  }
  // Codes 0 and 4 read no reply; for code 0 `result` is still empty after a successful write.
  RefreshCounts();
  Status(result);
  StepProgress();
}

void OptionsPage::UninstallRun() {
  for (TreeItemId top : tree().TopLevel()) {
    for (TreeItemId child : tree().Children(top)) {
      if (!tree().Checked(child)) continue;
      const int image = tree().Image(child);
      // Only machines showing the idle, failed, succeeded or spyware image are uninstalled; any
      // other image means another operation holds that machine.
      if (image == kImageIdle || image == kImageFailed || image == kImageSucceeded || image == kImageSpyware) {
        UninstallOne(tree().Text(child), child);
        // This single thread is the only one changing the counters, so refreshing after each
        // machine keeps the text exact.
        RefreshCounts();
      } else {
        StepProgress(2);  // busy with another operation: skipped, not counted
      }
    }
  }
}

void OptionsPage::UninstallOne(const std::string& host, TreeItemId item) {
  Status("[" + host + "] Checking connection!");
  SetImage(item, kImageBusy);
  ClientConnection c(host, rec::kOptionsPipe, console());
  // Without the share, the machine counts as failed and takes both progress steps at once.
  if (!c.ConnectShare()) {
    ++failed_;
    StepProgress(2);
    SetImage(item, kImageFailed);
    return;
  }
  StepProgress();
  // The agent's executable on the admin share decides whether the client counts as installed.
  if (platform::PathFileExists("\\\\" + host + "\\ADMIN$\\System32\\VXAgent.exe")) {
    // With the uninstall service null, the machine counts as failed.
    if (services_.uninstall && services_.uninstall(c)) {
      ++succeeded_;
      SetImage(item, kImageSucceeded);
    } else {
      ++failed_;
      SetImage(item, kImageFailed);
    }
  } else {
    ++failed_;
    Status("[" + host + "] Client service is currently not installed.");
    SetImage(item, kImageSucceeded);
  }
  StepProgress();
}

bool OptionsPage::CollectVersionInformation() {
  if (busy_) return false;
  root_ = console().InstalledPath();
  // Without an installation folder, nothing is prepared or started.
  if (root_.empty()) return false;
  const std::string folder = root_ + kClientsLog;
  platform::CreateDirectory(folder);
  // Files left by an earlier collection are deleted so that the archive holds only this run's;
  // subfolders stay.
  for (const std::string& name : FilesIn(folder)) platform::DeleteFile(folder + "\\" + name);
  // The console's own list is written first, as ServerVersionInfo.txt, with files looked up in the
  // installation folder.
  WriteVersionInfile(kConsoleMachine);
  CopyIfPresent(root_ + "\\SpywareSignatures.txt", folder + "\\SpywareSignatures.txt");
  CopyIfPresent(root_ + "\\ScheduleLog.txt", folder + "\\ScheduleLog.txt");
  if (services_.save_status_list) services_.save_status_list(folder + "\\LogFromUI.txt");
  // When no machine is checked, the files prepared above stay in ClientsLog and no archive is
  // made.
  return StartRun(kOptionsVersionInfo);
}

bool OptionsPage::WriteVersionInfile(const std::string& machine) {
  const std::string folder = root_ + kClientsLog;
  std::string list_file, lookup;
  if (machine == kConsoleMachine) {
    list_file = folder + "\\ServerVersionInfo.txt";
    lookup = root_;
  } else {
    const std::string system = "\\\\" + machine + "\\ADMIN$\\System32";
    // For host PC1, the copies are PC1Log.txt, PC1_SchLog.txt, PC1.ini and PC1_SpyFound.txt, and
    // the list goes to PC1_VersionInfo.txt; missing sources are skipped.
    CopyIfPresent(system + "\\VXCEWormLog.txt", folder + "\\" + machine + "Log.txt");
    CopyIfPresent(system + "\\VXCEScheduleLog.txt", folder + "\\" + machine + "_SchLog.txt");
    CopyIfPresent(root_ + "\\ScanHistory\\" + machine + ".ini", folder + "\\" + machine + ".ini");
    CopyIfPresent(root_ + "\\LogFolder\\" + machine + "\\SpyFound.txt", folder + "\\" + machine + "_SpyFound.txt");
    list_file = folder + "\\" + machine + "_VersionInfo.txt";
    lookup = system;
  }
  // Returns false only when the list cannot be written; the result of each copy is not reported.
  return platform::WriteStringToFile(list_file, VersionInfoText(machine, lookup));
}

void OptionsPage::ZipClientsLog() {
  if (root_.empty()) return;
  const std::string folder = root_ + kClientsLog;
  const std::string zips = root_ + kClientsZipLog;
  platform::CreateDirectory(zips);
  const std::string archive = zips + "\\" + ClientsZipName();
  std::vector<ZipEntry> entries;
  // Each entry is stored under its bare file name and points at the full path.
  for (const std::string& name : FilesIn(folder)) entries.push_back({name, folder + "\\" + name});
  // An archive that cannot be written leaves the files in ClientsLog.
  if (!WriteZipArchive(archive, entries)) return;
  // The files are deleted and the folder removed only once the archive is written; the next
  // collection creates the folder again.
  for (const ZipEntry& e : entries) platform::DeleteFile(e.path);
  platform::RemoveDirectory(folder);
  // last_zip_ is written on the thread that ends the run and read from others, hence mu_.
  std::lock_guard<std::mutex> lock(mu_);
  last_zip_ = archive;
}

std::string OptionsPage::last_zip() const {
  std::lock_guard<std::mutex> lock(mu_);
  return last_zip_;
}

bool OptionsPage::SetAutoUpdate(bool automatic) {
  platform::RegKey key;
  // Open and WriteDword report success as 0, and the value counts as saved only when both succeed.
  const bool saved = key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess) == 0 &&
                     key.WriteDword("AutoUpdate", automatic ? 1 : 0) == 0;
  if (saved) {
    // Unlike SetAskPassword, the console setting and the button change only when the value was
    // saved.
    console().SetAutoUpdate(automatic);
    SetEnabled(kUpdateButton, !automatic);
    Status(automatic ? "Auto update status was saved successfully......"
                     : "Manual update status was saved successfully......");
  } else {
    Status(automatic ? "Error occured while reading the registry! The Auto update status was not saved......"
                     : "Error occured while reading the registry! The Manual update status was not saved......");
  }
  return saved;
}

bool OptionsPage::SetAskPassword(bool ask) {
  // The flag changes at once, whatever becomes of the registry value.
  console().SetAskPassword(ask);
  platform::RegKey key;
  const bool saved = key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess) == 0 &&
                     key.WriteDword("AskPassword", ask ? 1 : 0) == 0;
  if (saved)
    Status(ask ? "Ask password while connecting to Remote PC option was saved successfully......"
               : "Don't Ask password while connecting to Remote PC option was saved successfully......");
  else
    Status(ask ? "Error occured while reading the registry! Ask password while connecting to Remote PC option was "
                 "not saved......"
               : "Error occured while reading the registry! Don't Ask password while connecting to Remote PC option "
                 "was not saved......");
  return saved;
}

void OptionsPage::StartUpdater() {
  // The check repeats the button's state, so a call that bypasses the button cannot start the
  // updater in auto mode.
  if (!IsEnabled(kUpdateButton) || console().settings().auto_update) return;
  if (services_.start_updater) services_.start_updater();
}

void OptionsPage::RefreshLastUpdate() {
  std::string date, version;
  // Fetched outside mu_, so a slow service does not hold up the accessors.
  if (services_.last_net_refresh) services_.last_net_refresh(&date, &version);
  {
    std::lock_guard<std::mutex> lock(mu_);
    last_update_ = date;
    database_version_ = version;
  }
  // Notify comes after the lock is released, because views are never reported to with a model lock
  // held.
  Notify({Aspect::kControls});
}

std::string OptionsPage::last_update_text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return last_update_;
}

std::string OptionsPage::database_version_text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return database_version_;
}

}  // namespace vxadmin::pages
