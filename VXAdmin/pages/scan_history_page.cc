/*
 * Builds the scan history list for the machines below the tree selection, one row per stored scan,
 * read from each machine's history config. ShowScanHistory drives two modes. In display mode, rows
 * are appended to rows_. In export mode, the header is written first and export_path_ is set, so
 * ListMachineHistory appends text lines to that file; when all machines are done the path is
 * swapped out. mu_ guards the options, rows, sort state and export path, and notifications are
 * sent only after the lock is released. Clearing applies the chosen retention to each machine and
 * then lists again.
 */
#include "VXAdmin/pages/scan_history_page.h"

#include <cstdio>

#include "VXAdmin/pages/list_sorter.h"
#include "VXAdmin/pages/store_clear.h"
#include "VXAdmin/store/store_files.h"
#include "common/config.h"
#include "platform/file.h"
#include "platform/shell.h"
#include "platform/strings.h"

namespace vxadmin::pages {

// Titles and widths, in HistoryColumn order.
const HistoryColumnInfo kHistoryColumns[kHistoryColumnCount] = {
    {"Machine Name", 100}, {"Date and Time", 150},   {"Spy Found", 100},
    {"Spy Deleted", 100},  {"Spy Quarantined", 100}, {"Spy Recovered", 130},
};

namespace {

// Show-window value passed to ShellExecute so the exported file opens maximized.
constexpr int kShowMaximized = 3;

}  // namespace

// kFull and any value outside the enum both give 10000, which serves as the cap for a full
// history.
int HistoryLimit(HistoryOption option) {
  switch (option) {
    case HistoryOption::kLastScan: return 1;
    case HistoryOption::kLast3Scans: return 3;
    case HistoryOption::kFull: return 10000;
  }
  return 10000;
}

ScanHistoryPage::ScanHistoryPage(Console& console) : PageModel(console, kControlCount) {}

HistoryOption ScanHistoryPage::history_option() const {
  std::lock_guard<std::mutex> lock(mu_);
  return option_;
}

void ScanHistoryPage::SetHistoryOption(HistoryOption option) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    option_ = option;
  }
  Notify({Aspect::kControls, kHistoryCombo});
}

HistoryClearOption ScanHistoryPage::clear_option() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clear_option_;
}

void ScanHistoryPage::SetClearOption(HistoryClearOption option) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    clear_option_ = option;
  }
  Notify({Aspect::kControls, kClearCombo});
}

// Clicks the item only when it is not already the tree's selection, then always rebuilds the list.
void ScanHistoryPage::OnSelectionChanged(TreeItemId item) {
  if (tree().selected() != item) tree().Click(item, TreeClickPart::kElsewhere);
  Show();
}

// The list is emptied and the view notified before listing, so stale rows disappear even when no
// machine has history.
void ScanHistoryPage::Show() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    rows_.clear();
  }
  Notify({Aspect::kRows});
  ShowScanHistory(Mode::kDisplay);
}

// CRLF line ends and a 96-character '=' rule; TextModeBytes yields the bytes exactly as they go
// into the file.
std::string ScanHistoryPage::ExportHeader() {
  return store::TextModeBytes(
      "\t\t\t\t SCAN HISTORY OF SPYWARES\r\n\r\n"
      "Computer Name\tScan DateTime\t\tDetected in Last Scan  Deleted   Quarantined    Recovered\r\n" +
      std::string(96, '=') + "\r\n");
}

// The four counts are right-aligned in 13-character fields, so a count of "5" becomes twelve
// spaces then "5". snprintf truncates anything longer than the buffer.
std::string ScanHistoryPage::ExportLine(const HistoryRow& row) {
  char counts[128];
  std::snprintf(counts, sizeof counts, "%13s%13s%13s%13s", row[2].c_str(), row[3].c_str(), row[4].c_str(),
                row[5].c_str());
  return row[0] + "    \t" + row[1] + "    \t" + counts + "\r\n";
}

// Returns false without a status message when the export header cannot be written.
bool ScanHistoryPage::ShowScanHistory(Mode mode) {
  const std::string installed = console().InstalledPath();
  if (installed.empty()) {
    Status("Installed Path not Found...");
    return false;
  }
  if (mode == Mode::kExport) {
    const std::string path = installed + "\\ExportScanHistory.txt";
    if (!platform::WriteStringToFile(path, ExportHeader())) return false;
    std::lock_guard<std::mutex> lock(mu_);
    export_path_ = path;
  }
  const int limit = HistoryLimit(history_option());
  bool any = false;
  // The call sits before "|| any", so every machine is listed even after one has succeeded.
  for (const std::string& machine : MachinesBelowSelection(tree()))
    any = ListMachineHistory(machine, limit, mode) || any;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapping empties export_path_, which ends the export.
    path.swap(export_path_);
  }
  if (mode == Mode::kDisplay) Notify({Aspect::kRows});
  if (!any) {
    Status("Scan History not available");
    return false;
  }
  return true;
}

// Reads the history file as plain text (no decrypt on load). Each section whose name contains '#'
// is one scan, and the text before '#' is its day. Keys are matched case-insensitively; a missing
// key gives an empty cell, except Recovered, which defaults to "0". The rows are then sorted by
// date, descending, in the given locale.
std::vector<HistoryRow> ScanHistoryPage::MachineRows(const store::StoreLayout& layout, const DateLocale& locale,
                                                     const std::string& machine) {
  std::vector<HistoryRow> rows;
  const std::string file = layout.ScanHistoryFile(machine);
  if (!platform::PathFileExists(file)) return rows;
  common::CConfig history;
  history.SetEncryptOnSave(false);
  history.SetDecryptOnLoad(false);
  if (!history.Load(file)) return rows;
  history.ClearDirty();
  for (const common::ConfigSection& section : history.sections()) {
    if (section.name.find('#') == std::string::npos) continue;
    // The misspelled month name is replaced before the day is turned into date text.
    std::string day = platform::ReplaceAll(section.name, "Auguast", "August");
    // Safe because '#' was found above; for example, "X#2" keeps "X".
    day.resize(day.find('#'));
    auto value = [&](const char* key) {
      for (const common::ConfigKey& k : section.keys)
        if (platform::EqualsIgnoreCase(k.key, key)) return k.value;
      return std::string();
    };
    HistoryRow row;
    row[kHistoryMachine] = machine;
    row[kHistoryDateTime] = ScanDateTimeText(locale, day, value("TIME"));
    row[kHistoryFound] = value("Detected");
    row[kHistoryDeleted] = value("Deleted");
    row[kHistoryQuarantined] = value("Quarantined");
    row[kHistoryRecovered] = value("Recovered");
    if (row[kHistoryRecovered].empty()) row[kHistoryRecovered] = "0";
    rows.push_back(std::move(row));
  }
  // Newest first.
  ApplyOrder(&rows, ListSorter(
                        rows.size(), [&](size_t i) { return rows[i][kHistoryDateTime]; }, SortKind::kDate, false,
                        locale));
  return rows;
}

// A limit of zero or less keeps no rows but still returns true. With a limit of 3 and 5 stored
// scans, the 3 newest are kept. Export mode appends by reading the whole file and writing it back.
// It falls back to the default path when called outside ShowScanHistory, and returns true whatever
// the write gives.
bool ScanHistoryPage::ListMachineHistory(const std::string& machine, int limit, Mode mode) {
  const std::string installed = console().InstalledPath();
  if (installed.empty()) return false;
  const store::StoreLayout layout(installed);
  if (!platform::PathFileExists(layout.ScanHistoryFile(machine))) return false;
  std::vector<HistoryRow> rows = MachineRows(layout, DateLocale::ForCurrentHost(), machine);
  if (rows.size() > static_cast<size_t>(limit > 0 ? limit : 0)) rows.resize(limit > 0 ? limit : 0);
  if (mode == Mode::kDisplay) {
    std::lock_guard<std::mutex> lock(mu_);
    for (HistoryRow& r : rows) rows_.push_back(std::move(r));
    return true;
  }
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu_);
    path = export_path_;
  }
  if (path.empty()) path = installed + "\\ExportScanHistory.txt";
  std::string bytes;
  platform::ReadFileToString(path, &bytes);
  for (const HistoryRow& r : rows) bytes += ExportLine(r);
  platform::WriteStringToFile(path, bytes);
  return true;
}

// The installation folder is checked here first so the status message is shown. The returned path
// is rebuilt the same way ShowScanHistory built it.
std::string ScanHistoryPage::Export(bool open_with_shell) {
  const std::string installed = console().InstalledPath();
  if (installed.empty()) {
    Status("Installed Path not Found...");
    return {};
  }
  if (!ShowScanHistory(Mode::kExport)) return {};
  const std::string path = installed + "\\ExportScanHistory.txt";
  if (open_with_shell) platform::ShellExecute("open", path, "", "", kShowMaximized);
  return path;
}

void ScanHistoryPage::Clear() {
  for (const std::string& machine : MachinesBelowSelection(tree())) ClearScanHistory(machine);
  Show();
}

// 30- and 7-day retention go through ClearHistory. Clear All removes the machine's whole store
// through ClearMachineStore and reports either outcome on the status line.
void ScanHistoryPage::ClearScanHistory(const std::string& machine) {
  const std::string installed = console().InstalledPath();
  if (installed.empty()) return;
  const store::StoreLayout layout(installed);
  if (!platform::PathFileExists(layout.ScanHistoryFile(machine))) return;
  switch (clear_option()) {
    case HistoryClearOption::kKeep30Days:
      ClearHistory(layout, DateLocale::ForCurrentHost(), machine, 30, ClearWording::kHistory, console().status());
      break;
    case HistoryClearOption::kKeep7Days:
      ClearHistory(layout, DateLocale::ForCurrentHost(), machine, 7, ClearWording::kHistory, console().status());
      break;
    case HistoryClearOption::kClearAll:
      if (ClearMachineStore(layout, machine))
        Status("[" + machine + "] Scan History is cleared.");
      else
        Status("Error in Clearscanhistory...");
      break;
  }
}

std::vector<HistoryRow> ScanHistoryPage::rows() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_;
}

size_t ScanHistoryPage::RowCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_.size();
}

// An out-of-range row or column gives an empty string.
std::string ScanHistoryPage::CellText(size_t row, int column) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (row >= rows_.size() || column < 0 || column >= kHistoryColumnCount) return {};
  return rows_[row][column];
}

// Direction and column are recorded before the column kind is checked. A click on Recovered or an
// unknown column therefore changes sort_column_ and sort_ascending_, but returns without sorting
// or notifying. For example, clicking column 2 twice sorts ascending, then descending.
void ScanHistoryPage::ClickColumn(int column) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sort_ascending_ = column == sort_column_ ? !sort_ascending_ : true;
    sort_column_ = column;
    SortKind kind;
    switch (column) {
      case kHistoryMachine: kind = SortKind::kText; break;
      case kHistoryDateTime: kind = SortKind::kDate; break;
      case kHistoryFound:
      case kHistoryDeleted:
      case kHistoryQuarantined: kind = SortKind::kNumber; break;
      default: return;
    }
    ApplyOrder(&rows_, ListSorter(
                           rows_.size(), [&](size_t i) { return rows_[i][column]; }, kind, sort_ascending_,
                           DateLocale::ForCurrentHost()));
  }
  Notify({Aspect::kRows});
}

int ScanHistoryPage::sort_column() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sort_column_;
}

bool ScanHistoryPage::sort_ascending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sort_ascending_;
}

}  // namespace vxadmin::pages
