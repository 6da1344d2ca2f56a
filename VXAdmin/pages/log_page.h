// LogPage: the "Log Management" page. It lists, for the machines selected
// in its client tree, the spy items that their stored scan logs hold
// (filtered by period and status), sends Delete, Quarantine and Recover
// requests for checked items to the agents, exports the list to
// root\LogReport.txt and clears stored logs. It reads only the console's
// store; logs reach the store by collection after scans.
//
// Rows are drawn through RowCount/CellText (owner data). The row loader,
// sorting, export and clearing run on the caller's thread; an operation
// runs one worker, which visits the machines one after another while the
// page's controls stay disabled.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/pages/log_rows.h"
#include "VXAdmin/pages/page_model.h"
#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/store/spy_operation.h"
#include "VXAdmin/store/store_layout.h"

namespace vxadmin::pages {

// The period combo (sorted: these are its indexes).
enum class LogPeriod : int { k30Days = 0, kLast = 1, kWeek = 2 };
// The clear option combo.
enum class LogClearOption : int { kKeep30Days = 0, kKeep7Days = 1, kClearAll = 2 };

// Combo items in display order.
inline constexpr const char* kLogPeriodItems[] = {"30 Days", "Last", "Week"};
inline constexpr const char* kLogStatusItems[] = {"All", "Deleted", "Detected", "Quarantined", "Recovered"};
inline constexpr const char* kLogClearItems[] = {"Keep 30 Days ", "Keep 7 Days", "Clear All"};

// Which operation controls the page offers once it is enabled again.
struct LogButtonRules {
  bool delete_button = false;
  bool quarantine = false;
  bool recover = false;
  bool select_all = false;
};
// The rules by period, status filter and whether the list has rows:
// removal and quarantine only for the last scan, quarantined items deleted
// or recovered from any period.
LogButtonRules LogButtonRulesFor(LogPeriod period, const std::string& status, bool has_rows);

class LogPage : public PageModel {
 public:
  enum Control : int {
    kShow,
    kDelete,
    kQuarantine,
    kRecover,
    kClear,
    kExport,
    kPeriodCombo,
    kStatusCombo,
    kClearCombo,
    kSelectAll,
    kControlCount,
  };

  explicit LogPage(Console& console);
  ~LogPage() override;

  LogPeriod period() const;
  void SetPeriod(LogPeriod period);
  std::string status_filter() const;
  // One of kLogStatusItems; false (unchanged) for another text.
  bool SetStatusFilter(const std::string& status);
  LogClearOption clear_option() const;
  void SetClearOption(LogClearOption option);

  // A change of the tree's selection: selects `item` and shows its log.
  void OnSelectionChanged(TreeItemId item);

  // Show: rebuilds the rows of the selected machines for the period and
  // status filter.
  void ShowLog();
  // The row loaders (the current machine's rows are appended).
  void ShowLatestLog(const std::string& machine, const std::string& status);
  void ShowDaysLog(const std::string& machine, int days, const std::string& status);

  // The list (owner data).
  size_t RowCount() const;
  std::string CellText(size_t row, int column) const;
  bool RowChecked(size_t row) const;
  LogEntry Row(size_t row) const;
  // A click on a row's check box.
  void ToggleRowCheck(size_t row);
  // The "Select All" box: every row takes its state.
  void SetSelectAll(bool checked);
  bool select_all() const;

  // A click on a column header. Refused (false) while an operation runs,
  // for an empty list and for the hidden columns. The same column again
  // flips the direction, another starts ascending.
  bool ClickColumn(int column);
  int sort_column() const;
  bool sort_ascending() const;

  // The Delete, Quarantine and Recover buttons. Each needs a selected tree
  // item with a name and rows; they sort the rows by worm (ascending) and
  // start the operation: Delete is QDELETE while the filter reads
  // "Quarantined", else DDELETE. False when no worker was started.
  bool Delete();
  bool Quarantine();
  bool Recover();
  // Starts the worker for the checked rows, or gives "Please select the
  // spyware you want to %s!" when none is checked.
  bool StartLogOperation(store::SpyOperationKind kind);
  // Running operations (sorting waits for none).
  bool OperationRunning() const;

  // Export: writes the list to root\LogReport.txt and, with
  // `open_with_shell`, opens it as a double click does. Returns the
  // file's path, "" when there is no installation folder or the file
  // cannot be written.
  std::string ExportLog(bool open_with_shell = true);

  // The Clear button: ClearLog for every machine item at or below the
  // selected item, then the rows are shown again.
  void Clear();
  // Clears the machine's stored logs by the clear option.
  void ClearLog(const std::string& machine);

  // Turns the page's buttons and combos on or off; turning on applies
  // LogButtonRulesFor and clears the "Select All" box.
  void EnableButtons(bool enable);

  // Exact bytes of an export of `rows` in list order.
  static std::string ExportBytes(const LogRows& rows);

 private:
  void RunLogOperation(store::SpyOperationKind kind, CancelToken& token);
  bool OperationButton(store::SpyOperationKind kind);
  store::StoreLayout Layout() const;
  // How many scan logs the period loads for `machine`.
  int ScansInPeriod(const store::StoreLayout& layout, const std::string& machine, LogPeriod period) const;
  void LoadLatest(const store::StoreLayout& layout, const std::string& machine, const std::string& status);
  void LoadDays(const store::StoreLayout& layout, const std::string& machine, int days, const std::string& status);

  mutable std::mutex mu_;  // everything below
  LogPeriod period_ = LogPeriod::kLast;
  std::string status_ = "Detected";
  LogClearOption clear_option_ = LogClearOption::kKeep30Days;
  std::string current_machine_;
  LogRows rows_;
  DateLocale locale_;
  bool select_all_ = false;
  int sort_column_ = -1;
  bool sort_ascending_ = true;
};

}  // namespace vxadmin::pages
