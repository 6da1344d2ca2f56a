// What the reports read from the console's store under the installation
// folder (root):
//
//   root\ScanHistory\<m>.ini            scan history (plain sectioned config)
//   root\LogFolder\<m>\<day>#<n>.txt    spy log of one scan (string map file)
//   root\LogFolder\<m>\<day>.db         spy name -> count "$" stem, per day
//   root\LiveMonitorLogFolder\<m>\<day>.ps / .cs   active monitor day logs
//
// <day> is the store's day text ("5 January 2006"). Every reader here
// treats a missing or unreadable file as empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/store/store_layout.h"
#include "common/string_map_file.h"

namespace vxadmin::reports {

// The machines a report covers, in directory order, with a 2 ms courtesy
// pause per entry. Scan reports: the entries of root\ScanHistory\, each
// cut before its first "." (pc.corp.ini gives "pc"); "." and ".." and
// names that cut to nothing are left out. Active monitor report: the
// sub-folders of root\LiveMonitorLogFolder\ whose attributes are exactly
// the folder attribute, without "." and "..".
std::vector<std::string> ListStoredMachines(const store::StoreLayout& layout, bool monitor_folders);

// root\LiveMonitorLogFolder\<machine>\<day><extension>
std::string MonitorDayFile(const store::StoreLayout& layout, const std::string& machine, const std::string& day,
                           const std::string& extension);

// Reads a string map file; a missing or short file gives what could be read.
common::StringMap ReadStoreMap(const std::string& path);

// One pair of a stored scan log as the log page shows it.
struct ScanLogRow {
  std::string date_time;    // LogDateTimeText of the key's date and time
  std::string spy_type;     // "File", "Registry Key", ...
  std::string threat_level; // "0", "1" or "2"
  std::string spy_name;
  std::string worm;         // detected object; for cookies the site only
  std::string cookie_path;  // for cookies: the text after "$" in the key
  std::string status;       // the pair's value
};

// A scan log pair as the log page shows it: the key cut as every reader of
// the store cuts it (store::ParseScanLogKey), the date and time as
// LogDateTimeText, a cookie's item cut at its first "$" into the site and
// the cookie path. Threat level: "0" for a worm ending in exe, dll or ocx
// (any case) and for the types "Registry Key" and "Registry Value", else
// "2" for cookies, else "1".
ScanLogRow ParseScanLogPair(const DateLocale& locale, std::string_view key, std::string_view value);

// One event of an active monitor day log.
struct MonitorEvent {
  std::string date_time;  // the key's date and time text ("5 January 2006 09:03:07")
  std::string name;       // as it stands, not trimmed
  std::string path;
  std::string type;       // the pair's value
};

// Cuts a monitor key "[ <date time>]  <name><<path>>": drop the first two
// characters, the date and time up to the first "]", skip that "]" and the
// two characters after it, the name up to the first "<", the path up to
// the next ">". False for a key without "]" or "<" (nothing is shown for
// it); `event` is untouched then.
bool ParseMonitorPair(std::string_view key, std::string_view value, MonitorEvent* event);

}  // namespace vxadmin::reports
