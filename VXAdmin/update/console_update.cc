/*
 * Reads HKLM\SOFTWARE\VXCorporate for the options page, decides whether the start-up check is due,
 * and runs that check. The check tests the connection, downloads the server's version file,
 * compares its database and product versions with the installed ones, and starts PopNotice.exe
 * when either is newer. UpdaterLauncher starts NetRefreshVX.exe and keeps one waiter thread, which
 * sleeps on the named finished event or on its own stop event. When the finished event fires, the
 * thread re-reads the registry texts and hands them to the caller's callback. StopWait joins that
 * thread before a new wait starts and before the launcher is destroyed.
 */
#include "VXAdmin/update/console_update.h"

#include <cstdio>
#include <vector>

#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/shell/status.h"
#include "platform/debug.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/strings.h"
#include "platform/system_info.h"

namespace vxadmin::update {
namespace {

constexpr char kKey[] = "SOFTWARE\\VXCorporate";
constexpr int kShowNormal = 1;

std::string ReadValue(const platform::RegKey& key, const char* name, size_t max_chars) {
  std::string value;
  // Any read failure, or a value longer than max_chars, gives an empty string, so callers cannot
  // tell a missing value from an overlong one.
  if (key.ReadString(name, &value) != 0) return {};
  if (value.size() > max_chars) return {};  // the page's buffer holds no more
  return value;
}

}  // namespace

LastNetRefreshTexts GetLastNetRefreshDate() {
  LastNetRefreshTexts texts;
  platform::RegKey key;
  // If the key cannot be opened, both texts stay empty.
  if (key.Open(platform::RootKey::kLocalMachine, kKey, platform::kKeyQueryValue) != 0) return texts;
  std::string date = ReadValue(key, "LastNetRefresh", 11);
  // An empty stored date skips parsing and stays empty rather than becoming the invalid-date text.
  if (!date.empty()) {
    DateLocale locale = DateLocale::ForCurrentHost();
    OleDate value;
    // Parsed and formatted in the host's locale, date part only; for example, "13 Dec 2026" comes
    // back as "12/13/2026". Text that does not parse becomes kInvalidDateTime.
    texts.date = locale.VarDateFromStr(date, &value) ? locale.VarBstrFromDate(value, kVarDateValueOnly)
                                                     : kInvalidDateTime;
  }
  // Read even when the date is missing or invalid.
  texts.database_version = ReadValue(key, "DatabaseVersionNo", 11);
  return texts;
}

bool StartupCheckDue() {
  platform::RegKey key;
  if (key.Open(platform::RootKey::kLocalMachine, kKey, platform::kKeyQueryValue) != 0) return false;
  uint32_t value = 0;
  // ReadDword fails for a missing value or one of another type, so only a DWORD other than 1 makes
  // the check due: 0 gives true, 1 gives false, and a string "0" gives false.
  return key.ReadDword("AutoUpdate", &value) == 0 && value != 1;
}

std::string PopNoticeParameters(const std::string& installed_path) {
  return "-VXEE;" + installed_path + "\\NetRefreshVX.exe;HYPERLINKTRUE";
}

CheckResult CheckForUpdates(const netrefresh::UpdateSource& source, netrefresh::DownloadReporter* reporter) {
  netrefresh::Downloader downloader(netrefresh::DownloadVariant::kConsole, "VXAdmin", reporter);
  if (!downloader.TestConnection(source.test_url)) return CheckResult::kNoConnection;
  // The version file is saved in the temp folder under its usual name, and each section is read
  // from that copy.
  std::string version_file = platform::GetTempPath() + netrefresh::kVersionFileName;
  if (!downloader.DownloadFile(source.BaseUrl() + netrefresh::kVersionFileName, version_file))
    return CheckResult::kNoVersionFile;
  bool newer = false;
  // Database first, then product; the first section whose server version is higher ends the loop,
  // so one newer section is enough. VersionNumber yields doubles, so "2.10" counts as 2.1, which
  // is older than 2.9.
  for (const char* section : {netrefresh::kDatabaseSection, netrefresh::kProductSection}) {
    double host = netrefresh::VersionNumber(netrefresh::ReadServerSection(version_file, section).version);
    double installed = netrefresh::VersionNumber(netrefresh::InstalledVersion(section));
    if (host > installed) {
      newer = true;
      break;
    }
  }
  if (!newer) return CheckResult::kUpToDate;
  std::string installed_path;
  platform::RegKey key;
  // The folder for PopNotice.exe comes from the registry's InstalledPath, not from the caller; if
  // it is empty or unreadable, no notice is shown.
  if (key.Open(platform::RootKey::kLocalMachine, kKey, platform::kKeyQueryValue) == 0)
    key.ReadString("InstalledPath", &installed_path);
  if (installed_path.empty()) return CheckResult::kNotShown;
  uint32_t rc = platform::ShellExecute("Open", installed_path + "\\PopNotice.exe",
                                       PopNoticeParameters(installed_path), "", kShowNormal);
  // Return values of 32 and below are treated as a failed start.
  return rc > 32 ? CheckResult::kNoticeShown : CheckResult::kNotShown;
}

int CheckForUpdatesCommand(std::FILE* out) {
  netrefresh::UpdateSource source = netrefresh::ReadUpdateSource();
  MessageBoxReporter reporter;
  const char* text = "";
  int rc = 0;
  // A failed check, or a notice that would not start, exits with 1; up to date or a started notice
  // exits with 0.
  switch (CheckForUpdates(source, &reporter)) {
    case CheckResult::kNoConnection: text = "the update host's test document could not be read"; rc = 1; break;
    case CheckResult::kNoVersionFile: text = "ServerVersion.txt could not be downloaded"; rc = 1; break;
    case CheckResult::kUpToDate: text = "up to date"; break;
    case CheckResult::kNoticeShown: text = "newer versions available: PopNotice.exe started"; break;
    case CheckResult::kNotShown: text = "newer versions available, but PopNotice.exe could not be started"; rc = 1; break;
  }
  // The line is prefixed with the update host, so the output names the server that was asked.
  std::fprintf(out, "%s: %s\n", source.update_host.c_str(), text);
  return rc;
}

void MessageBoxReporter::Report(const std::string& text) { ShowMessage(text); }
void MessageBoxReporter::Debug(const std::string& text) { platform::OutputDebugString(text); }

UpdaterLauncher::~UpdaterLauncher() { StopWait(); }

void UpdaterLauncher::StopWait() {
  if (waiter_.joinable()) {
    // Setting stop_ wakes the waiter on its second event, so it ends without calling the callback,
    // and the join returns.
    stop_.Set();
    waiter_.join();
  }
  // Closed on every call, so StartUpdater creates a fresh stop event for the next wait.
  stop_.Close();
}

bool UpdaterLauncher::StartUpdater(const std::string& installed_path,
                                   std::function<void(const LastNetRefreshTexts&)> refreshed) {
  if (waiter_.joinable()) {
    // A finished wait is collected; a running one keeps the button's run.
    if (finished_.IsValid() && finished_.Wait(0) != platform::kWaitObject0) return false;
    StopWait();
  }
  // finished_ is created once, under the name the updater opens and sets, and is reused for later
  // runs. Being manual-reset, it would stay signalled from the last run and end the new wait at
  // once, which the Reset prevents.
  if (!finished_.IsValid() && !finished_.Create(kUpdaterFinishedEvent, true, false)) return false;
  finished_.Reset();
  uint32_t rc = platform::ShellExecute("open", installed_path + "\\NetRefreshVX.exe", "", "", kShowNormal);
  // When the updater does not start, the function returns before the stop event or the thread
  // exist.
  if (rc <= 32) return false;
  if (!stop_.Create("", true, false)) return false;
  // The thread uses this launcher's finished_ and stop_, so the launcher has to live until
  // StopWait joins it, which the destructor does.
  waiter_ = std::thread([this, refreshed = std::move(refreshed)] {
    std::vector<platform::Event*> events = {&finished_, &stop_};
    // Only the finished event, at index 0, leads to the callback; a wake by stop_ ends the thread
    // silently. The callback runs on this thread, not on the caller's.
    if (platform::WaitForAnyEvent(events, platform::kInfinite) == platform::kWaitObject0 && refreshed)
      refreshed(GetLastNetRefreshDate());
  });
  return true;
}

std::function<void()> UpdateButton(UpdaterLauncher* launcher, std::function<std::string()> installed_path,
                                   std::function<void()> refresh) {
  return [launcher, installed_path = std::move(installed_path), refresh = std::move(refresh)] {
    // The folder is read on each press, so a changed installation path is picked up; an empty one
    // means nothing happens.
    std::string folder = installed_path();
    if (folder.empty()) return;
    // The launcher's texts are dropped here; refresh re-reads them itself, and it is called on the
    // waiter thread.
    launcher->StartUpdater(folder, [refresh](const LastNetRefreshTexts&) {
      if (refresh) refresh();
    });
  };
}

void LastNetRefreshForPage(std::string* date, std::string* database_version) {
  // Both pointers are written unconditionally, so both must be non-null.
  LastNetRefreshTexts texts = GetLastNetRefreshDate();
  *date = texts.date;
  *database_version = texts.database_version;
}

}  // namespace vxadmin::update
