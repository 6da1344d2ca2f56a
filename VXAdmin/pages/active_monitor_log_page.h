// ActiveMonitorLogPage: what the active protection monitor of each client
// recorded. Show fetches the monitor's day logs from every selected client
// (one worker per client, over its ADMIN$ share) into the console's store,
// then lists the stored entries of the chosen period; Clear trims or
// empties the store's monitor logs of the selected machines.
//
// Day logs are root\LiveMonitorLogFolder\<machine>\<day>.ps and .cs, string
// map files of one pair per event (docs/formats/monitor-day-logs.md); for
// days in August the files named with the month spelled "Auguast" are read
// and kept too.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/pages/page_model.h"
#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/store/store_layout.h"

namespace vxadmin::pages {

enum class MonitorPeriod : int { kToday = 0, kWeek = 1, k30Days = 2 };
enum class MonitorClearOption : int { kKeep30Days = 0, kKeep7Days = 1, kClearAll = 2 };

inline constexpr const char* kMonitorPeriodItems[] = {"Today", "Week", "30 Days"};
inline constexpr const char* kMonitorClearItems[] = {"Keep 30 Days ", "Keep 7 Days", "Clear All"};
int MonitorDays(MonitorPeriod period);  // 1, 7, 30

enum MonitorColumn : int {
  kMonitorMachine = 0,
  kMonitorDateTime = 1,
  kMonitorType = 2,
  kMonitorName = 3,
  kMonitorPath = 4,
  kMonitorColumnCount = 5,
};
struct MonitorColumnInfo {
  const char* title;
  int width;
};
extern const MonitorColumnInfo kMonitorColumns[kMonitorColumnCount];

using MonitorRow = std::array<std::string, kMonitorColumnCount>;

// One event of a day log: drop the key's first two characters; the date
// and time up to the first "]"; skip that "]" and the two characters after
// it; the name up to the first "<"; the path up to the next ">"; the type
// is the value. Name and path stand as they are. False for a key without
// "]" or "<" (`row` untouched).
bool ParseMonitorEvent(const DateLocale& locale, const std::string& machine, const std::string& key,
                       const std::string& value, MonitorRow* row);

// The names of a day's logs: <day>.ps and <day>.cs, and for August also
// the same names with "Auguast".
std::vector<std::string> MonitorDayFiles(const std::string& day);

// Keeps the day logs of today and the `days` - 1 days before it in
// root\LiveMonitorLogFolder\<machine> and deletes every other file there
// (made writable first) and every sub-folder. Files are removed in place:
// a kept log is never moved. False when something could not be deleted.
bool KeepMonitorDays(const store::StoreLayout& layout, const std::string& machine, int days);

class ActiveMonitorLogPage : public PageModel {
 public:
  enum Control : int { kShow, kClear, kPeriodCombo, kClearCombo, kControlCount };

  explicit ActiveMonitorLogPage(Console& console);
  ~ActiveMonitorLogPage() override;

  MonitorPeriod period() const;
  void SetPeriod(MonitorPeriod period);
  MonitorClearOption clear_option() const;
  void SetClearOption(MonitorClearOption option);

  // A change of the tree's selection: selects `item` and shows (fetches).
  void OnSelectionChanged(TreeItemId item);
  // Show: fetches from every selected client, then lists the store's
  // entries once every fetch has ended (WaitIdle waits for that). False
  // when nothing was started (no machine selected).
  bool ShowActiveMonitorLog();
  // Clear: trims or empties the store's logs of the selected machines,
  // then shows again.
  bool ClearActiveMonitorLog();

  // Fetches of the last Show that failed (the share could not be connected).
  int failed_fetches();

  std::vector<MonitorRow> rows() const;
  size_t RowCount() const;
  std::string CellText(size_t row, int column) const;

  // A click on a column header (text columns without case, the date
  // column as dates; the same column again flips the direction).
  void ClickColumn(int column);
  int sort_column() const;
  bool sort_ascending() const;

 private:
  void FetchActiveMonitorLog(const std::string& host, TreeItemId item, int total);
  void ListActiveMonitorLog(const std::vector<std::string>& machines, int days);
  void ListFile(const DateLocale& locale, const std::string& machine, const std::string& path,
                std::vector<MonitorRow>* out);
  std::vector<std::string> SelectedMachines();

  mutable std::mutex mu_;
  MonitorPeriod period_ = MonitorPeriod::kToday;
  MonitorClearOption clear_option_ = MonitorClearOption::kKeep30Days;
  std::vector<MonitorRow> rows_;
  int sort_column_ = -1;
  bool sort_ascending_ = true;
  std::mutex counts_mu_;
  int succeeded_ = 0;
  int failed_ = 0;
};

}  // namespace vxadmin::pages
