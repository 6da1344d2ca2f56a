// ScanHistoryPage: the "Scan History" page. For the machines selected in
// its client tree it lists the stored scans (date and time, and how many
// items were detected, deleted, quarantined and recovered), newest first,
// limited to the last scan, the last three or all; exports the same rows to
// root\ExportScanHistory.txt and clears stored history (which also clears
// the machine's stored logs: both pages act on one store). Everything runs
// on the caller's thread.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/pages/page_model.h"
#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/store/store_layout.h"

namespace vxadmin::pages {

enum class HistoryOption : int { kLastScan = 0, kLast3Scans = 1, kFull = 2 };
enum class HistoryClearOption : int { kKeep30Days = 0, kKeep7Days = 1, kClearAll = 2 };

inline constexpr const char* kHistoryOptionItems[] = {"Only Last Scan History", "Last 3 Scans History",
                                                      "Full Scan History"};
inline constexpr const char* kHistoryClearItems[] = {"Keep 30 Days History", "Keep 7 Days History", "Clear All"};
// Scans listed per machine for each history option.
int HistoryLimit(HistoryOption option);

// Columns of the history list.
enum HistoryColumn : int {
  kHistoryMachine = 0,
  kHistoryDateTime = 1,
  kHistoryFound = 2,
  kHistoryDeleted = 3,
  kHistoryQuarantined = 4,
  kHistoryRecovered = 5,
  kHistoryColumnCount = 6,
};
struct HistoryColumnInfo {
  const char* title;
  int width;
};
extern const HistoryColumnInfo kHistoryColumns[kHistoryColumnCount];

using HistoryRow = std::array<std::string, kHistoryColumnCount>;

class ScanHistoryPage : public PageModel {
 public:
  enum Control : int { kShow, kClear, kExport, kHistoryCombo, kClearCombo, kControlCount };
  enum class Mode { kDisplay, kExport };

  explicit ScanHistoryPage(Console& console);

  HistoryOption history_option() const;
  void SetHistoryOption(HistoryOption option);
  HistoryClearOption clear_option() const;
  void SetClearOption(HistoryClearOption option);

  // A change of the tree's selection: selects `item` and shows its history.
  void OnSelectionChanged(TreeItemId item);
  // The Show button: empties the list and lists the selected machines.
  void Show();
  // The Export button: writes root\ExportScanHistory.txt for the selected
  // machines and, with `open_with_shell`, opens it. Returns its path, ""
  // when nothing was exported.
  std::string Export(bool open_with_shell = true);
  // The Clear button: ClearScanHistory for each selected machine, then the
  // list is shown again.
  void Clear();
  void ClearScanHistory(const std::string& machine);

  // Lists or exports the selected machines (ShowScanHistory). False when
  // nothing was listed (no installation folder, no machine with history).
  bool ShowScanHistory(Mode mode);
  // One machine's newest `limit` scans, appended to the list or to the
  // export file. False when the machine has no stored history.
  bool ListMachineHistory(const std::string& machine, int limit, Mode mode);

  std::vector<HistoryRow> rows() const;
  size_t RowCount() const;
  std::string CellText(size_t row, int column) const;

  // A click on a column header: the same column again flips the direction,
  // another starts ascending; "Spy Recovered" changes no order.
  void ClickColumn(int column);
  int sort_column() const;
  bool sort_ascending() const;

  // The stored scans of `machine`, newest first (all of them): the rows
  // ListMachineHistory takes its first `limit` from.
  static std::vector<HistoryRow> MachineRows(const store::StoreLayout& layout, const DateLocale& locale,
                                             const std::string& machine);
  // The export line of a row: "%s    \t%s    \t%13s%13s%13s%13s\r\n".
  static std::string ExportLine(const HistoryRow& row);
  // The export file's header as written to the file.
  static std::string ExportHeader();

 private:
  mutable std::mutex mu_;
  HistoryOption option_ = HistoryOption::kFull;
  HistoryClearOption clear_option_ = HistoryClearOption::kKeep30Days;
  std::vector<HistoryRow> rows_;
  std::string export_path_;  // while an export runs
  int sort_column_ = -1;
  bool sort_ascending_ = true;
};

}  // namespace vxadmin::pages
