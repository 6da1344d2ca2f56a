/*
 * Reads the console's on-disk store for the reports. It lists the machines from either the
 * scan-history files or the monitor folders, builds monitor day-file paths, and loads string map
 * files. It also cuts one scan-log pair or one active-monitor pair into the fields a report row
 * shows. None of these functions keeps state between calls, and a missing folder or file yields an
 * empty result rather than an error.
 */
#include "VXAdmin/reports/report_store.h"

#include "VXAdmin/store/scan_log_key.h"
#include "platform/file.h"
#include "platform/pause.h"
#include "platform/strings.h"

namespace vxadmin::reports {

std::vector<std::string> ListStoredMachines(const store::StoreLayout& layout, bool monitor_folders) {
  std::vector<std::string> machines;
  // Scan reports take their machines from the history files; the active monitor report takes them
  // from the per-machine sub-folders.
  const std::string folder =
      (monitor_folders ? layout.LiveMonitorLogFolder() : layout.ScanHistoryFolder()) + "\\";
  platform::FindFile find;
  platform::FindData data;
  // A missing or unreadable folder makes First fail, and the empty list goes back.
  if (!find.First(folder + "*.*", &data)) return machines;
  do {
    // The pause runs for every entry, "." and ".." included.
    platform::CourtesyPause(2);
    if (data.name == "." || data.name == "..") continue;
    if (monitor_folders) {
      // This compares for equality, not a bit test, so a folder carrying any further attribute
      // flag is left out.
      if (data.attributes == platform::kAttrDirectory) machines.push_back(data.name);
    } else {
      // Without a "." find returns npos and the whole name is kept. "pc.corp.ini" gives "pc",
      // while ".ini" cuts to "" and is skipped.
      std::string machine = data.name.substr(0, data.name.find('.'));
      if (!machine.empty()) machines.push_back(machine);
    }
  } while (find.Next(&data));
  return machines;
}

std::string MonitorDayFile(const store::StoreLayout& layout, const std::string& machine, const std::string& day,
                           const std::string& extension) {
  return layout.ClientLiveMonitorFolder(machine) + "\\" + day + extension;
}

// The reader's result is ignored, so a missing or truncated file gives an empty or partial map.
common::StringMap ReadStoreMap(const std::string& path) {
  common::StringMap map;
  common::ReadStringMapFile(path, &map);
  return map;
}

// Only the first "$" splits a cookie item: "spyc.com$Administrator,Guest," becomes worm "spyc.com"
// and cookie_path "Administrator,Guest,".
ScanLogRow ParseScanLogPair(const DateLocale& locale, std::string_view key, std::string_view value) {
  const store::ScanLogKey cut = store::ParseScanLogKey(std::string(key));
  ScanLogRow row;
  row.status = std::string(value);
  row.date_time = LogDateTimeText(locale, cut.date_time);
  row.spy_type = cut.type;
  row.spy_name = cut.spy;
  row.worm = cut.item;
  if (platform::EqualsIgnoreCase(row.spy_type, "cookie")) {
    size_t dollar = row.worm.find('$');
    if (dollar != std::string::npos) {
      row.cookie_path = row.worm.substr(dollar + 1);
      row.worm.resize(dollar);
    }
  }
  // The extension test runs after the cookie cut and before the cookie branch, so a cookie whose
  // site ends in "exe" gets level "0". The registry types are matched case-sensitively, but
  // "cookie" is matched in any case.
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

// For "[ 5 January 2006 09:03:07]  Spy Runner<C:\x.exe>", dropping two characters leaves the date
// up to "]". Then close+3 skips "]" and the two spaces so that the name starts at "Spy".
bool ParseMonitorPair(std::string_view key, std::string_view value, MonitorEvent* event) {
  if (key.size() < 2) return false;
  std::string_view rest = key.substr(2);
  size_t close = rest.find(']');
  if (close == std::string_view::npos) return false;
  size_t name_at = close + 3;
  // When name_at equals rest.size() the check passes, but find then returns npos and the key is
  // rejected.
  if (name_at > rest.size()) return false;
  size_t lt = rest.find('<', name_at);
  if (lt == std::string_view::npos) return false;
  // Without a closing ">", the path runs to the end of the key.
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
