#include "VXAdmin/update/console_update.h"

#include <cstdio>
#include <vector>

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

const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};

bool ValidDate(int y, int m, int d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

// Two-digit years as the date conversion reads them: 1930 to 2029.
int FullYear(int y, size_t digits) {
  if (digits > 2) return y;
  return y < 30 ? 2000 + y : 1900 + y;
}

// The order of day, month and year in a short date format ("dmy", ...).
std::string FieldOrder(const std::string& format) {
  std::string order;
  for (char c : format) {
    char f = c == 'd' ? 'd' : c == 'M' ? 'm' : c == 'y' ? 'y' : 0;
    if (f && order.find(f) == std::string::npos) order += f;
  }
  return order.size() == 3 ? order : "mdy";
}

int MonthFromName(const std::string& word) {
  std::string w = platform::ToLowerAscii(word);
  for (int i = 0; i < 12; ++i) {
    std::string name = kMonths[i];
    if (w == name || (w.size() >= 3 && name.compare(0, w.size(), w) == 0)) return i + 1;
  }
  return 0;
}

bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string ReadValue(const platform::RegKey& key, const char* name, size_t max_chars) {
  std::string value;
  if (key.ReadString(name, &value) != 0) return {};
  if (value.size() > max_chars) return {};  // the page's buffer holds no more
  return value;
}

}  // namespace

bool ParseLocaleDate(const std::string& text, const std::string& short_format, int* year, int* month, int* day) {
  std::string date = platform::TrimBlanks(text);
  // "10 December 2026" or "December 10, 2026".
  std::vector<std::string> words;
  for (const auto& w : platform::Split(date, ' '))
    if (!w.empty()) words.push_back(platform::Trim(w, ","));
  int y = 0, m = 0, d = 0;
  if (words.size() >= 3 && MonthFromName(words[1]) && AllDigits(words[0]) && AllDigits(words[2])) {
    d = std::stoi(words[0]);
    m = MonthFromName(words[1]);
    y = FullYear(std::stoi(words[2]), words[2].size());
  } else if (words.size() >= 3 && MonthFromName(words[0]) && AllDigits(words[1]) && AllDigits(words[2])) {
    m = MonthFromName(words[0]);
    d = std::stoi(words[1]);
    y = FullYear(std::stoi(words[2]), words[2].size());
  } else {
    if (words.empty()) return false;
    std::string numeric = words[0];  // a time after the date is ignored
    std::vector<std::string> parts;
    std::string current;
    for (char c : numeric) {
      if (c == '/' || c == '-' || c == '.') {
        parts.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    parts.push_back(current);
    if (parts.size() != 3) return false;
    for (const auto& p : parts)
      if (!AllDigits(p)) return false;
    std::string order = parts[0].size() == 4 ? "ymd" : FieldOrder(short_format);
    for (size_t i = 0; i < 3; ++i) {
      int v = std::stoi(parts[i]);
      if (order[i] == 'd') d = v;
      if (order[i] == 'm') m = v;
      if (order[i] == 'y') y = FullYear(v, parts[i].size());
    }
  }
  if (!ValidDate(y, m, d)) return false;
  *year = y;
  *month = m;
  *day = d;
  return true;
}

std::string FormatShortDate(int year, int month, int day, const std::string& short_format) {
  std::string out;
  for (size_t i = 0; i < short_format.size();) {
    char c = short_format[i];
    size_t run = 1;
    while (i + run < short_format.size() && short_format[i + run] == c) ++run;
    char buf[16];
    if (c == 'd') {
      std::snprintf(buf, sizeof buf, run >= 2 ? "%02d" : "%d", day);
      out += buf;
    } else if (c == 'M') {
      std::snprintf(buf, sizeof buf, run >= 2 ? "%02d" : "%d", month);
      out += buf;
    } else if (c == 'y') {
      if (run >= 3) std::snprintf(buf, sizeof buf, "%04d", year);
      else std::snprintf(buf, sizeof buf, "%02d", year % 100);
      out += buf;
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

LastNetRefreshTexts GetLastNetRefreshDate() {
  LastNetRefreshTexts texts;
  platform::RegKey key;
  if (key.Open(platform::RootKey::kLocalMachine, kKey, platform::kKeyQueryValue) != 0) return texts;
  std::string format = "M/d/yyyy";
  if (platform::Host* host = platform::Host::Current()) format = host->short_date_format();
  std::string date = ReadValue(key, "LastNetRefresh", 11);
  if (!date.empty()) {
    int y, m, d;
    texts.date = ParseLocaleDate(date, format, &y, &m, &d) ? FormatShortDate(y, m, d, format) : "Invalid DateTime";
  }
  texts.database_version = ReadValue(key, "DatabaseVersionNo", 11);
  return texts;
}

bool StartupCheckDue() {
  platform::RegKey key;
  if (key.Open(platform::RootKey::kLocalMachine, kKey, platform::kKeyQueryValue) != 0) return false;
  uint32_t value = 0;
  return key.ReadDword("AutoUpdate", &value) == 0 && value != 1;
}

std::string PopNoticeParameters(const std::string& installed_path) {
  return "-VXEE;" + installed_path + "\\NetRefreshVX.exe;HYPERLINKTRUE";
}

CheckResult CheckForUpdates(const netrefresh::UpdateSource& source, netrefresh::DownloadReporter* reporter) {
  netrefresh::Downloader downloader(netrefresh::DownloadVariant::kConsole, "VXAdmin", reporter);
  if (!downloader.TestConnection(source.test_url)) return CheckResult::kNoConnection;
  std::string version_file = platform::GetTempPath() + netrefresh::kVersionFileName;
  if (!downloader.DownloadFile(source.BaseUrl() + netrefresh::kVersionFileName, version_file))
    return CheckResult::kNoVersionFile;
  bool newer = false;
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
  if (key.Open(platform::RootKey::kLocalMachine, kKey, platform::kKeyQueryValue) == 0)
    key.ReadString("InstalledPath", &installed_path);
  if (installed_path.empty()) return CheckResult::kNotShown;
  uint32_t rc = platform::ShellExecute("Open", installed_path + "\\PopNotice.exe",
                                       PopNoticeParameters(installed_path), "", kShowNormal);
  return rc > 32 ? CheckResult::kNoticeShown : CheckResult::kNotShown;
}

int CheckForUpdatesCommand(std::FILE* out) {
  netrefresh::UpdateSource source = netrefresh::ReadUpdateSource();
  MessageBoxReporter reporter;
  const char* text = "";
  int rc = 0;
  switch (CheckForUpdates(source, &reporter)) {
    case CheckResult::kNoConnection: text = "the update host's test document could not be read"; rc = 1; break;
    case CheckResult::kNoVersionFile: text = "ServerVersion.txt could not be downloaded"; rc = 1; break;
    case CheckResult::kUpToDate: text = "up to date"; break;
    case CheckResult::kNoticeShown: text = "newer versions available: PopNotice.exe started"; break;
    case CheckResult::kNotShown: text = "newer versions available, but PopNotice.exe could not be started"; rc = 1; break;
  }
  std::fprintf(out, "%s: %s\n", source.update_host.c_str(), text);
  return rc;
}

void MessageBoxReporter::Report(const std::string& text) { ShowMessage(text); }
void MessageBoxReporter::Debug(const std::string& text) { platform::OutputDebugString(text); }

UpdaterLauncher::~UpdaterLauncher() { StopWait(); }

void UpdaterLauncher::StopWait() {
  if (waiter_.joinable()) {
    stop_.Set();
    waiter_.join();
  }
  stop_.Close();
}

bool UpdaterLauncher::StartUpdater(const std::string& installed_path,
                                   std::function<void(const LastNetRefreshTexts&)> refreshed) {
  if (waiter_.joinable()) {
    // A finished wait is collected; a running one keeps the button's run.
    if (finished_.IsValid() && finished_.Wait(0) != platform::kWaitObject0) return false;
    StopWait();
  }
  if (!finished_.IsValid() && !finished_.Create(kUpdaterFinishedEvent, true, false)) return false;
  finished_.Reset();
  uint32_t rc = platform::ShellExecute("open", installed_path + "\\NetRefreshVX.exe", "", "", kShowNormal);
  if (rc <= 32) return false;
  if (!stop_.Create("", true, false)) return false;
  waiter_ = std::thread([this, refreshed = std::move(refreshed)] {
    std::vector<platform::Event*> events = {&finished_, &stop_};
    if (platform::WaitForAnyEvent(events, platform::kInfinite) == platform::kWaitObject0 && refreshed)
      refreshed(GetLastNetRefreshDate());
  });
  return true;
}

std::function<void()> UpdateButton(UpdaterLauncher* launcher, std::function<std::string()> installed_path,
                                   std::function<void()> refresh) {
  return [launcher, installed_path = std::move(installed_path), refresh = std::move(refresh)] {
    std::string folder = installed_path();
    if (folder.empty()) return;
    launcher->StartUpdater(folder, [refresh](const LastNetRefreshTexts&) {
      if (refresh) refresh();
    });
  };
}

void LastNetRefreshForPage(std::string* date, std::string* database_version) {
  LastNetRefreshTexts texts = GetLastNetRefreshDate();
  *date = texts.date;
  *database_version = texts.database_version;
}

}  // namespace vxadmin::update
