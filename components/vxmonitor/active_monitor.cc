/*
 * Runs a loop that keeps two sets of rules, read from files in the system folder, up to date and
 * enforces them. Processes whose normalised image matches a spy rule are killed, and cookie files
 * of listed tracking sites are deleted from the cookie folder. A file is reloaded when its stamp
 * differs from the last one read. Each sweep remembers what it failed to end or delete, so a
 * repeated failure is logged once. Between rounds the loop waits on a watch of the cookie folder.
 */
#include "components/vxmonitor/active_monitor.h"

#include "VXAgent/engine/process_items.h"
#include "VXAgent/engine/trace_syntax.h"
#include "components/vxmonitor/monitor_log.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/system_info.h"

namespace vxmonitor {
namespace {

constexpr uint32_t kPollMillis = 1000;

std::string SystemFile(const char* name) { return platform::GetSystemDirectory() + "\\" + name; }

template <typename Stamp>
Stamp StampOf(const std::string& windows_path) {
  Stamp s;
  platform::FileAttributeData info;
  if (platform::GetFileAttributesEx(windows_path, &info)) {
    s.present = true;
    s.size = info.size;
    s.mtime = info.times.last_write;
  }
  return s;
}

}  // namespace

// Trailing backslashes are stripped, so "C:\\Cookies\\" becomes "C:\\Cookies" and the later joins
// with "\\" give a single separator.
ActiveMonitor::ActiveMonitor(std::string cookie_folder) : cookie_folder_(std::move(cookie_folder)) {
  while (!cookie_folder_.empty() && cookie_folder_.back() == '\\') cookie_folder_.pop_back();
}

ActiveMonitor::~ActiveMonitor() = default;

void ActiveMonitor::RefreshRules() {
  const std::string db = SystemFile(kProcessSpyDatabase);
  const Stamp db_now = StampOf<Stamp>(db);
  if (!loaded_ || !(db_now == db_stamp_)) {
    std::vector<SpyExecutable> list;
    // A database being rewritten may read short: keep the old rules then.
    if (LoadSpyExecutables(db, &list) || !db_now.present) executables_ = std::move(list);
    // The stamp advances even when a load read short, so that version of the file is not read
    // again until it changes.
    db_stamp_ = db_now;
  }
  const std::string ini = SystemFile(kTrackingCookiesFile);
  const Stamp ini_now = StampOf<Stamp>(ini);
  if (!loaded_ || !(ini_now == sites_stamp_)) {
    std::vector<std::string> sites;
    LoadTrackingSites(ini, &sites);
    site_names_ = sites;
    site_keys_.clear();
    // site_keys_ stays index-aligned with site_names_, and SweepCookies logs the name at the index
    // where it found the key.
    for (const std::string& site : sites) site_keys_.push_back(engine::CookieSiteKey(site));
    sites_stamp_ = ini_now;
  }
  loaded_ = true;
}

int ActiveMonitor::SweepProcesses() {
  if (executables_.empty()) return 0;
  std::vector<platform::ProcessEntry> processes;
  if (!platform::ListProcesses(&processes)) return 0;
  const uint32_t self = platform::GetCurrentProcessId();
  std::set<uint32_t> still_failing;
  int terminated = 0;
  for (const auto& p : processes) {
    if (p.pid == self || p.image.empty()) continue;
    const std::string image = engine::NormalizeImagePath(p.image);
    const SpyExecutable* match = nullptr;
    // There is no break, so the last rule naming the image supplies the spy that is logged.
    for (const SpyExecutable& e : executables_)
      if (platform::EqualsIgnoreCase(e.image, image)) match = &e;
    if (!match) continue;
    platform::Process process = platform::Process::Open(p.pid);
    const bool ok = process.IsValid() && process.Terminate(1);
    if (ok) {
      ++terminated;
      AppendEvent(platform::GetLocalTime(), kProcessLogExtension, match->spy, p.image,
                  kProcessTerminated);
    } else {
      still_failing.insert(p.pid);
      // Only the first failure of a pid is logged. Pids that did not fail in this sweep are
      // dropped below, so a later failure of the same pid is logged again.
      if (!failed_pids_.count(p.pid))
        AppendEvent(platform::GetLocalTime(), kProcessLogExtension, match->spy, p.image,
                    kProcessNotTerminated);
    }
  }
  failed_pids_ = std::move(still_failing);
  return terminated;
}

int ActiveMonitor::SweepCookies() {
  if (site_keys_.empty() || cookie_folder_.empty()) return 0;
  platform::FindFile find;
  platform::FindData data;
  std::vector<std::string> names;
  // A missing or empty folder returns here, which leaves failed_files_ as it was.
  if (!find.First(cookie_folder_ + "\\*.*", &data)) return 0;
  do {
    if (data.attributes & platform::kAttrDirectory) continue;
    names.push_back(data.name);
  } while (find.Next(&data));
  find.Close();

  std::set<std::string> still_failing;
  int deleted = 0;
  for (const std::string& name : names) {
    std::optional<std::string> site = engine::CookieFileSite(name);
    if (!site) continue;
    size_t i = 0;
    while (i < site_keys_.size() && site_keys_[i] != *site) ++i;
    if (i == site_keys_.size()) continue;
    const std::string path = cookie_folder_ + "\\" + name;
    // Resets the file's attributes to archive before the delete; the result of this call is not
    // checked.
    platform::SetFileAttributes(path, platform::kAttrArchive);
    if (platform::DeleteFile(path)) {
      ++deleted;
      AppendEvent(platform::GetLocalTime(), kCookieLogExtension, site_names_[i], path, kCookieDeleted);
    } else {
      still_failing.insert(name);
      if (!failed_files_.count(name))
        AppendEvent(platform::GetLocalTime(), kCookieLogExtension, site_names_[i], path,
                    kCookieNotDeleted);
    }
  }
  failed_files_ = std::move(still_failing);
  return deleted;
}

int ActiveMonitor::Run() {
  for (;;) {
    RefreshRules();
    // A folder that appears later (a first logon) is watched from then on.
    if (!watch_.watching() && !cookie_folder_.empty()) watch_.Watch(cookie_folder_);
    SweepCookies();
    SweepProcesses();
    // A change in the folder and the one-second timeout both start the next round. Only a failed
    // wait ends Run, with 1.
    if (watch_.Wait(kPollMillis) == platform::FolderWatch::WaitResult::kFailed) return 1;
  }
}

}  // namespace vxmonitor
