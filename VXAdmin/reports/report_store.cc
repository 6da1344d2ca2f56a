#include "VXAdmin/reports/report_store.h"

#include "platform/file.h"
#include "platform/pause.h"
#include "platform/strings.h"

namespace vxadmin::reports {
namespace {

constexpr std::string_view kTrimmed = " \t\r\n";

std::string Trimmed(std::string_view s) { return platform::Trim(s, kTrimmed); }

}  // namespace

std::vector<std::string> ListStoredMachines(const std::string& root, bool monitor_folders) {
  std::vector<std::string> machines;
  const std::string folder = root + (monitor_folders ? "\\LiveMonitorLogFolder\\" : "\\ScanHistory\\");
  platform::FindFile find;
  platform::FindData data;
  if (!find.First(folder + "*.*", &data)) return machines;
  do {
    platform::CourtesyPause(2);
    if (data.name == "." || data.name == "..") continue;
    if (monitor_folders) {
      if (data.attributes == platform::kAttrDirectory) machines.push_back(data.name);
    } else {
      std::string machine = data.name.substr(0, data.name.find('.'));
      if (!machine.empty()) machines.push_back(machine);
    }
  } while (find.Next(&data));
  return machines;
}

std::string HistoryPath(const std::string& root, const std::string& machine) {
  return root + "\\ScanHistory\\" + machine + ".ini";
}

std::string DaySpyCountPath(const std::string& root, const std::string& machine, const std::string& day) {
  return root + "\\LogFolder\\" + machine + "\\" + day + ".db";
}

std::string ScanLogPath(const std::string& root, const std::string& machine, const std::string& section) {
  return root + "\\LogFolder\\" + machine + "\\" + section + ".txt";
}

std::string MonitorLogPath(const std::string& root, const std::string& machine, const std::string& day,
                           const std::string& extension) {
  return root + "\\LiveMonitorLogFolder\\" + machine + "\\" + day + extension;
}

common::StringMap ReadStoreMap(const std::string& path) {
  common::StringMap map;
  common::ReadStringMapFile(path, &map);
  return map;
}

ScanLogRow ParseScanLogPair(const DateLocale& locale, std::string_view key, std::string_view value) {
  ScanLogRow row;
  row.status = std::string(value);
  constexpr size_t npos = std::string_view::npos;
  size_t open = key.find('[');
  size_t close = open == npos ? npos : key.find(']', open + 1);
  const std::string date_time = close == npos ? "" : Trimmed(key.substr(open + 1, close - open - 1));
  row.date_time = LogDateTimeText(locale, date_time);
  if (close != npos) {
    size_t dash = key.find('-', close + 1);
    size_t lt = dash == npos ? npos : key.find('<', dash + 1);
    if (lt != npos) {
      row.spy_type = Trimmed(key.substr(dash + 1, lt - dash - 1));
      size_t end = key.find_first_of("><-]", lt + 1);
      if (end != npos) {
        row.spy_name = Trimmed(key.substr(lt + 1, end - lt - 1));
        std::string_view rest = key.substr(end + 1);
        if (!rest.empty()) rest.remove_suffix(1);  // the closing "#"
        row.worm = Trimmed(rest);
      } else {
        row.spy_name = Trimmed(key.substr(lt + 1));
      }
    }
  }
  if (platform::EqualsIgnoreCase(row.spy_type, "cookie")) {
    size_t dollar = row.worm.find('$');
    if (dollar != std::string::npos) {
      row.cookie_path = row.worm.substr(dollar + 1);
      row.worm.resize(dollar);
    }
  }
  if (platform::EndsWithIgnoreCase(row.worm, "exe") || platform::EndsWithIgnoreCase(row.worm, "dll") ||
      platform::EndsWithIgnoreCase(row.worm, "ocx") || row.spy_type == "Registry Key" || row.spy_type == "Registry Value") {
    row.threat_level = "0";
  } else if (platform::EqualsIgnoreCase(row.spy_type, "cookie")) {
    row.threat_level = "2";
  } else {
    row.threat_level = "1";
  }
  return row;
}

bool ParseMonitorPair(std::string_view key, std::string_view value, MonitorEvent* event) {
  if (key.size() < 2) return false;
  std::string_view rest = key.substr(2);
  size_t close = rest.find(']');
  if (close == std::string_view::npos) return false;
  size_t name_at = close + 3;
  if (name_at > rest.size()) return false;
  size_t lt = rest.find('<', name_at);
  if (lt == std::string_view::npos) return false;
  size_t gt = rest.find('>', lt + 1);
  MonitorEvent e;
  e.date_time = std::string(rest.substr(0, close));
  e.name = std::string(rest.substr(name_at, lt - name_at));
  e.path = std::string(rest.substr(lt + 1, gt == std::string_view::npos ? std::string_view::npos : gt - lt - 1));
  e.type = std::string(value);
  *event = std::move(e);
  return true;
}

}  // namespace vxadmin::reports
