/*
 * Models the scan log page. ShowLog reads each shown machine's stored scan history to find which
 * scan logs fall in the chosen period, then loads their rows and steps a progress bar. The rows,
 * period, status filter, sort state and locale sit behind mu_. Delete, Quarantine and Recover sort
 * the list by worm, then hand the list's rows to a worker that runs the store operation machine by
 * machine and removes the finished rows. Clear trims or empties each machine's store, then shows
 * the list again.
 */
#include "VXAdmin/pages/log_page.h"

#include <cstdio>
#include <map>
#include <utility>

#include "VXAdmin/pages/store_clear.h"
#include "VXAdmin/store/store_files.h"
#include "common/config.h"
#include "platform/file.h"
#include "platform/pause.h"
#include "platform/shell.h"

namespace vxadmin::pages {
namespace {

// The show mode passed to ShellExecute when the exported report is opened.
constexpr int kShowMaximized = 3;

// The verb for the no-selection message; every kind other than quarantine and recover,
// kDeleteQuarantined included, reads as Delete.
const char* OperationVerb(store::SpyOperationKind kind) {
  switch (kind) {
    case store::SpyOperationKind::kQuarantine: return "Quarantine";
    case store::SpyOperationKind::kRecover: return "Recover";
    default: return "Delete";
  }
}

// The stored scan history of a machine, plain text; empty when unreadable.
std::unique_ptr<common::CConfig> LoadHistory(const store::StoreLayout& layout, const std::string& machine) {
  auto config = std::make_unique<common::CConfig>();
  // Both encryption switches are turned off because the history file is read as plain text.
  config->SetEncryptOnSave(false);
  config->SetDecryptOnLoad(false);
  const std::string path = layout.ScanHistoryFile(machine);
  // A missing file leaves the config empty, so later lookups find no LASTSCAN and no scan counts.
  if (platform::PathFileExists(path)) config->Load(path);
  config->ClearDirty();  // read only
  return config;
}

// The noofscans value stored for that day; a missing or negative count gives 0, so no scan log of
// that day is read.
int ScanCount(common::CConfig& history, const std::string& day) {
  const int32_t n = history.GetInt("noofscans", day);
  return n > 0 ? n : 0;
}

}  // namespace

// For example: Detected with Last gives Delete, Quarantine and Select All (when rows exist);
// Recovered with Last drops Quarantine; Detected or Recovered with Week or 30 Days gives nothing;
// Quarantined gives Delete, Recover and Select All for any period.
LogButtonRules LogButtonRulesFor(LogPeriod period, const std::string& status, bool has_rows) {
  LogButtonRules r;
  if (status == "Detected" || status == "Recovered") {
    if (period == LogPeriod::kLast) {
      r.delete_button = true;
      r.quarantine = status != "Recovered";
      r.select_all = has_rows;
    }
  } else if (status == "Quarantined") {
    r.delete_button = true;
    r.recover = true;
    r.select_all = has_rows;
  }
  return r;
}

LogPage::LogPage(Console& console) : PageModel(console, kControlCount) { EnableButtons(true); }

LogPage::~LogPage() { StopWorkers(); }

store::StoreLayout LogPage::Layout() const { return store::StoreLayout(console().InstalledPath()); }

LogPeriod LogPage::period() const {
  std::lock_guard<std::mutex> lock(mu_);
  return period_;
}

void LogPage::SetPeriod(LogPeriod period) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    period_ = period;
  }
  Notify({Aspect::kControls, kPeriodCombo});
}

std::string LogPage::status_filter() const {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

// Only a text equal to an item of kLogStatusItems is accepted; anything else leaves the filter
// unchanged and returns false.
bool LogPage::SetStatusFilter(const std::string& status) {
  bool known = false;
  for (const char* item : kLogStatusItems) known = known || status == item;
  if (!known) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
  }
  Notify({Aspect::kControls, kStatusCombo});
  return true;
}

LogClearOption LogPage::clear_option() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clear_option_;
}

void LogPage::SetClearOption(LogClearOption option) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    clear_option_ = option;
  }
  Notify({Aspect::kControls, kClearCombo});
}

void LogPage::OnSelectionChanged(TreeItemId item) {
  // The tree is clicked only when `item` is not already selected; the show then runs on the
  // calling thread.
  if (tree().selected() != item) tree().Click(item, TreeClickPart::kElsewhere);
  ShowLog();
}

// All controls are switched together. When enabling, Delete, Quarantine, Recover and Select All
// are then narrowed by LogButtonRulesFor, and the Select All state is reset.
void LogPage::EnableButtons(bool enable) {
  SetEnabled({kShow, kDelete, kQuarantine, kRecover, kClear, kExport, kPeriodCombo, kStatusCombo, kClearCombo,
              kSelectAll},
             enable);
  if (enable) {
    LogButtonRules rules;
    {
      std::lock_guard<std::mutex> lock(mu_);
      rules = LogButtonRulesFor(period_, status_, !rows_.empty());
      select_all_ = false;
    }
    SetEnabled(kDelete, rules.delete_button);
    SetEnabled(kQuarantine, rules.quarantine);
    SetEnabled(kRecover, rules.recover);
    SetEnabled(kSelectAll, rules.select_all);
  }
  Notify({Aspect::kControls});
}

// Counts the scan logs that a show of `period` will read, for the progress range. Last counts 1
// when LASTSCAN is set; Week and 30 Days add up the per-day counts from today back over 7 or 30
// days.
int LogPage::ScansInPeriod(const store::StoreLayout& layout, const std::string& machine, LogPeriod period) const {
  auto history = LoadHistory(layout, machine);
  if (period == LogPeriod::kLast) return history->GetValue("Date", "LASTSCAN").empty() ? 0 : 1;
  const int days = period == LogPeriod::kWeek ? 7 : 30;
  int total = 0;
  OleDate day = OleDate::Now().DateOnly();
  for (int i = 0; i < days; ++i, day = day.AddDays(-1)) total += ScanCount(*history, StoreDayText(day));
  return total;
}

void LogPage::ShowLog() {
  const TreeItemId selected = tree().selected();
  if (selected == kNoItem) {
    Status("Please select the machine to see the log !");
    return;
  }
  const store::StoreLayout layout = Layout();
  if (layout.empty()) return;
  const std::vector<std::string> machines = ShownMachines(tree());
  LogPeriod period;
  std::string status;
  {
    std::lock_guard<std::mutex> lock(mu_);
    current_machine_ = tree().Text(selected);
    rows_.Clear();
    select_all_ = false;
    // The locale is taken once per show and used for every row loaded below.
    locale_ = DateLocale::ForCurrentHost();
    period = period_;
    status = status_;
  }
  Notify({Aspect::kRows});
  EnableButtons(false);

  // One step per machine plus one per scan; for example, two machines with 3 and 0 scans in the
  // week give 5 steps.
  int steps = static_cast<int>(machines.size());
  for (const std::string& m : machines) steps += ScansInPeriod(layout, m, period);
  SetProgressRange(0, steps);
  SetProgressPosition(0);

  for (const std::string& m : machines) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      current_machine_ = m;
    }
    switch (period) {
      case LogPeriod::k30Days: LoadDays(layout, m, 30, status); break;
      case LogPeriod::kLast: LoadLatest(layout, m, status); break;
      case LogPeriod::kWeek: LoadDays(layout, m, 7, status); break;
    }
    StepProgress();
  }
  Notify({Aspect::kRows});
  EnableButtons(true);
  SetProgressPosition(0);
}

void LogPage::ShowLatestLog(const std::string& machine, const std::string& status) {
  const store::StoreLayout layout = Layout();
  if (!layout.empty()) LoadLatest(layout, machine, status);
}

void LogPage::ShowDaysLog(const std::string& machine, int days, const std::string& status) {
  const store::StoreLayout layout = Layout();
  if (!layout.empty()) LoadDays(layout, machine, days, status);
}

void LogPage::LoadLatest(const store::StoreLayout& layout, const std::string& machine, const std::string& status) {
  auto history = LoadHistory(layout, machine);
  // The LASTSCAN value names the scan log file. When it is empty nothing is loaded, but progress
  // still steps once.
  const std::string last = history->GetValue("Date", "LASTSCAN");
  if (!last.empty()) {
    std::lock_guard<std::mutex> lock(mu_);
    rows_.LoadScanLogRows(locale_, machine, layout.ScanLogFile(machine, last), status);
  }
  StepProgress();
}

void LogPage::LoadDays(const store::StoreLayout& layout, const std::string& machine, int days,
                       const std::string& status) {
  auto history = LoadHistory(layout, machine);
  OleDate day = OleDate::Now().DateOnly();
  // Days run back from today. A day text T with n scans gives the files T#1 to T#n, each loaded
  // under the lock with one progress step.
  for (int d = 0; d < days; ++d, day = day.AddDays(-1)) {
    const std::string text = StoreDayText(day);
    const int n = ScanCount(*history, text);
    for (int i = 1; i <= n; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        rows_.LoadScanLogRows(locale_, machine, layout.ScanLogFile(machine, text + "#" + std::to_string(i)),
                              status);
      }
      StepProgress();
    }
  }
}

size_t LogPage::RowCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_.size();
}

std::string LogPage::CellText(size_t row, int column) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::string(rows_.Cell(row, column));
}

bool LogPage::RowChecked(size_t row) const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_.checked(row);
}

LogEntry LogPage::Row(size_t row) const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_.Entry(row);
}

void LogPage::ToggleRowCheck(size_t row) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (row >= rows_.size()) return;
    rows_.SetChecked(row, !rows_.checked(row));
  }
  Notify({Aspect::kSelection, static_cast<int>(row)});
}

void LogPage::SetSelectAll(bool checked) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    select_all_ = checked;
    rows_.SetAllChecked(checked);
  }
  Notify({Aspect::kSelection});
  Notify({Aspect::kControls, kSelectAll});
}

bool LogPage::select_all() const {
  std::lock_guard<std::mutex> lock(mu_);
  return select_all_;
}

// workers() is non-const, hence the cast; a running worker means an operation is in progress.
bool LogPage::OperationRunning() const { return const_cast<LogPage*>(this)->workers().running() > 0; }

bool LogPage::ClickColumn(int column) {
  // Sorting is refused while an operation runs because RunLogOperation maps row indexes as they
  // stood when it began.
  if (OperationRunning()) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (rows_.empty() || column < kLogMachine || column > kLogWorm) return false;
    sort_ascending_ = column != sort_column_ ? true : !sort_ascending_;
    sort_column_ = column;
    rows_.Sort(column, sort_ascending_);
  }
  Notify({Aspect::kRows});
  return true;
}

int LogPage::sort_column() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sort_column_;
}

bool LogPage::sort_ascending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sort_ascending_;
}

bool LogPage::OperationButton(store::SpyOperationKind kind) {
  const TreeItemId selected = tree().selected();
  if (selected == kNoItem || tree().Text(selected).empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (rows_.empty()) return false;
    // The list is sorted by worm ascending before the operation, and the sort state is set to
    // match.
    sort_column_ = kLogWorm;
    sort_ascending_ = true;
    rows_.Sort(kLogWorm, true);
  }
  Notify({Aspect::kRows});
  return StartLogOperation(kind);
}

bool LogPage::Delete() {
  // With the Quarantined filter, Delete runs the quarantined-delete kind.
  return OperationButton(status_filter() == "Quarantined" ? store::SpyOperationKind::kDeleteQuarantined
                                                          : store::SpyOperationKind::kDelete);
}

bool LogPage::Quarantine() { return OperationButton(store::SpyOperationKind::kQuarantine); }

bool LogPage::Recover() { return OperationButton(store::SpyOperationKind::kRecover); }

bool LogPage::StartLogOperation(store::SpyOperationKind kind) {
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    any = rows_.CheckedCount() > 0;
  }
  // Nothing starts unless at least one row is checked; for example, the message reads "Please
  // select the spyware you want to Quarantine!"
  if (!any) {
    Status(std::string("Please select the spyware you want to ") + OperationVerb(kind) + "!");
    return false;
  }
  // The controls stay disabled from here; the second callable passed to StartOne enables them
  // again.
  EnableButtons(false);
  workers().StartOne([this, kind](CancelToken& token) { RunLogOperation(kind, token); },
                     [this] { EnableButtons(true); });
  return true;
}

void LogPage::RunLogOperation(store::SpyOperationKind kind, CancelToken& token) {
  const store::StoreLayout layout = Layout();
  // The machines of the list in name order, each with its rows in list
  // order and where they stand in the list now.
  struct MachineRows {
    std::vector<size_t> index;
    std::vector<store::SpyOperationRow> rows;
  };
  std::map<std::string, MachineRows> machines;
  size_t row_count = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    row_count = rows_.size();
    for (size_t i = 0; i < rows_.size(); ++i) {
      const LogEntry e = rows_.Entry(i);
      store::SpyOperationRow r = ToSpyOperationRow(e);
      MachineRows& m = machines[e.machine];
      m.index.push_back(i);
      m.rows.push_back(std::move(r));
    }
  }
  // One step per row plus one per machine; options.step is handed to RunSpyOperation as its
  // stepping callback.
  SetProgressRange(0, static_cast<int>(row_count + machines.size()));
  SetProgressPosition(0);

  store::SpyOperationOptions options;
  options.step = [this] { StepProgress(); };
  options.prompt = console().credentials_prompt();
  // Rows carried out so far, by their index when the run began: the list
  // shrinks after each machine, so later indexes move down.
  std::vector<size_t> removed;
  for (auto& [machine, m] : machines) {
    if (token.cancelled()) break;
    // A cancel or an empty installation path stops the run before the next machine; rows already
    // removed stay removed.
    if (layout.empty()) break;
    const store::SpyOperationOutcome outcome = store::RunSpyOperation(
        layout, machine, m.rows, kind, store::SpyOperationTexts::LogPage(), console().status(), options);
    if (!outcome.done.empty()) {
      // The rows are remapped to where they stand now. If A holds original rows 0 and 2 and B
      // holds 1 and 3, A's run removes 0 and 2. B's row 1 then has one removed row below it and
      // becomes 0; row 3 has two below it and becomes 1.
      std::vector<size_t> now;
      for (size_t d : outcome.done) {
        const size_t original = m.index[d];
        size_t below = 0;
        for (size_t r : removed) below += r < original;
        now.push_back(original - below);
      }
      for (size_t d : outcome.done) removed.push_back(m.index[d]);
      std::lock_guard<std::mutex> lock(mu_);
      rows_.Remove(now);
    }
    Notify({Aspect::kRows});
  }
  SetProgressPosition(static_cast<int>(row_count + machines.size()));
  platform::CourtesyPause(500);
  SetProgressPosition(0);
}

std::string LogPage::ExportBytes(const LogRows& rows) {
  // A title and a 96-character rule come first, then each row as tab-separated cells (machine,
  // date and time, type, spy name, worm, status) followed by a 107-character dashed line; the
  // whole text then goes through store::TextModeBytes.
  std::string text = "\t\t\t\t LOG OF SPYWARES\r\n\r\n";
  text += "Computer Name\tDateTime\t\tType\t\tSpy Name\tWorm\t\tStatus\r\n";
  text += std::string(96, '=') + "\r\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    auto cell = [&](int c) { return rows.Cell(i, c); };
    text.append(cell(kLogMachine)).append("\t").append(cell(kLogDateTime)).append("\t");
    text.append(cell(kLogSpyType)).append("\t\t").append(cell(kLogSpyName)).append("\t");
    text.append(cell(kLogWorm)).append("\t").append(cell(kLogStatus)).append("\n");
    text += std::string(107, '-') + "\r\n";
  }
  return store::TextModeBytes(text);
}

std::string LogPage::ExportLog(bool open_with_shell) {
  const std::string installed = console().InstalledPath();
  if (installed.empty()) return {};
  const std::string path = installed + "\\LogReport.txt";
  // Any old report is deleted first. The path is returned only when the new report was written,
  // otherwise an empty string, and only a written report is opened.
  if (platform::PathFileExists(path)) platform::DeleteFile(path);
  EnableButtons(false);
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(mu_);
    bytes = ExportBytes(rows_);
  }
  const bool written = platform::WriteStringToFile(path, bytes);
  if (written && open_with_shell) platform::ShellExecute("open", path, "", "", kShowMaximized);
  EnableButtons(true);
  return written ? path : std::string();
}

void LogPage::Clear() {
  // Every machine below the selection is cleared with the current option; the list is shown again
  // only when something is still selected.
  const std::vector<std::string> machines = MachinesBelowSelection(tree());
  for (const std::string& m : machines) ClearLog(m);
  if (tree().selected() != kNoItem) ShowLog();
}

void LogPage::ClearLog(const std::string& machine) {
  const store::StoreLayout layout = Layout();
  if (layout.empty() || !platform::PathFileExists(layout.ScanHistoryFile(machine))) return;
  // Keep 30 Days and Keep 7 Days trim the history through ClearHistory with 30 or 7 days. Clear
  // All removes the machine's whole store and reports either outcome on the status line.
  switch (clear_option()) {
    case LogClearOption::kKeep30Days:
      ClearHistory(layout, DateLocale::ForCurrentHost(), machine, 30, ClearWording::kLog, console().status());
      break;
    case LogClearOption::kKeep7Days:
      ClearHistory(layout, DateLocale::ForCurrentHost(), machine, 7, ClearWording::kLog, console().status());
      break;
    case LogClearOption::kClearAll:
      if (ClearMachineStore(layout, machine))
        Status("[" + machine + "] Log is cleared.");
      else
        Status("Error in ClearLog...");
      break;
  }
}

}  // namespace vxadmin::pages
