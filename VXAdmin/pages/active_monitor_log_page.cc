/*
 * Lists the Active Monitor events of the machines selected in the client tree as five-column rows,
 * and clears the stored log. Showing the log first copies each machine's live monitor log from the
 * client through a connection on the agent's options pipe. It then reads the local day files of
 * the chosen period into rows, on worker threads that report progress, status, tree images and
 * success/failure counts. `mu_` guards the rows, period, clear option and sort state, and
 * `counts_mu_` guards the fetch counts. Clearing deletes stored day files outside the kept days,
 * or the whole folder, then lists again.
 */
#include "VXAdmin/pages/active_monitor_log_page.h"

#include <set>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/pages/list_sorter.h"
#include "VXAdmin/pages/store_clear.h"
#include "VXAdmin/store/client_log_store.h"
#include "VXAgent/pipes/records.h"
#include "common/string_map_file.h"
#include "platform/file.h"
#include "platform/pause.h"
#include "platform/strings.h"

namespace vxadmin::pages {

// One entry per column, in column-index order: header text and width.
const MonitorColumnInfo kMonitorColumns[kMonitorColumnCount] = {
    {"Machine Name", 110}, {"Date-Time", 140}, {"Type", 80}, {"Name", 110}, {"Path", 400},
};

int MonitorDays(MonitorPeriod period) {
  switch (period) {
    case MonitorPeriod::kToday: return 1;
    case MonitorPeriod::kWeek: return 7;
    case MonitorPeriod::k30Days: return 30;
  }
  // Reached only for a value outside the enum; it is treated as one day.
  return 1;
}

bool ParseMonitorEvent(const DateLocale& locale, const std::string& machine, const std::string& key,
                       const std::string& value, MonitorRow* row) {
  // The first two characters of the key are skipped. The date-time runs up to ']', two more
  // characters are skipped, the name runs up to '<' and the path lies between '<' and '>'. With
  // rest "D]  N<P>", close is 1, name_at is 4 and lt is 5, giving date "D", name "N" and path "P".
  const std::string rest = key.size() > 2 ? key.substr(2) : std::string();
  const size_t close = rest.find(']');
  if (close == std::string::npos) return false;
  // Clamped so a key ending right after ']' still yields a valid start for the search below.
  const size_t name_at = std::min(rest.size(), close + 3);
  const size_t lt = rest.find('<', name_at);
  if (lt == std::string::npos) return false;
  const size_t gt = rest.find('>', lt + 1);
  MonitorRow r;
  r[kMonitorMachine] = machine;
  r[kMonitorDateTime] =
      LogDateTimeText(locale, platform::ReplaceAll(rest.substr(0, close), "Auguast", "August"));
  r[kMonitorType] = value;
  r[kMonitorName] = rest.substr(name_at, lt - name_at);
  // Without a closing '>' the path runs to the end of the key.
  r[kMonitorPath] = rest.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
  *row = std::move(r);
  return true;
}

std::vector<std::string> MonitorDayFiles(const std::string& day) {
  // Each day has a ".ps" and a ".cs" file. For August days the "Auguast" spellings are listed too,
  // so files stored under either spelling are found.
  std::vector<std::string> names = {day + ".ps", day + ".cs"};
  if (day.find("August") != std::string::npos) {
    const std::string misspelt = platform::ReplaceAll(day, "August", "Auguast");
    names.push_back(misspelt + ".ps");
    names.push_back(misspelt + ".cs");
  }
  return names;
}

bool KeepMonitorDays(const store::StoreLayout& layout, const std::string& machine, int days) {
  const std::string folder = layout.ClientLiveMonitorFolder(machine);
  // A machine with no live monitor folder has nothing to clear, which counts as success.
  if (!platform::PathIsDirectory(folder)) return true;
  std::set<std::string> kept;  // upper case: file names compare without case
  // Today is counted as the first of the kept days, so days = 7 keeps today and the six days
  // before it.
  OleDate day = OleDate::Now().DateOnly();
  for (int i = 0; i < days; ++i, day = day.AddDays(-1))
    for (const std::string& name : MonitorDayFiles(StoreDayText(day))) kept.insert(platform::ToUpperAscii(name));

  return DeleteFolderContent(folder,
                             [&kept](const std::string& name) { return kept.count(platform::ToUpperAscii(name)) > 0; });
}

ActiveMonitorLogPage::ActiveMonitorLogPage(Console& console) : PageModel(console, kControlCount) {}

ActiveMonitorLogPage::~ActiveMonitorLogPage() { StopWorkers(); }

MonitorPeriod ActiveMonitorLogPage::period() const {
  std::lock_guard<std::mutex> lock(mu_);
  return period_;
}

void ActiveMonitorLogPage::SetPeriod(MonitorPeriod period) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    period_ = period;
  }
  Notify({Aspect::kControls, kPeriodCombo});
}

MonitorClearOption ActiveMonitorLogPage::clear_option() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clear_option_;
}

void ActiveMonitorLogPage::SetClearOption(MonitorClearOption option) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    clear_option_ = option;
  }
  Notify({Aspect::kControls, kClearCombo});
}

void ActiveMonitorLogPage::OnSelectionChanged(TreeItemId item) {
  // Makes `item` the tree's selection before listing, so SelectedMachines sees it.
  if (tree().selected() != item) tree().Click(item, TreeClickPart::kElsewhere);
  ShowActiveMonitorLog();
}

std::vector<std::string> ActiveMonitorLogPage::SelectedMachines() {
  std::vector<std::string> machines = ShownMachines(tree());
  // Nothing is selected: only the status is set, and the caller gets no machines.
  if (machines.empty()) Status("Please select computer");
  return machines;
}

bool ActiveMonitorLogPage::ShowActiveMonitorLog() {
  const std::vector<std::string> machines = SelectedMachines();
  if (machines.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    rows_.clear();
  }
  Notify({Aspect::kRows});
  // Controls stay disabled until ListActiveMonitorLog enables them again.
  SetEnabled({kShow, kClear, kPeriodCombo, kClearCombo}, false);
  Notify({Aspect::kControls});

  const int days = MonitorDays(period());
  const int total = static_cast<int>(machines.size());
  // Each fetch steps the progress 3 + 3 + 2 times per machine, and listing steps once per day per
  // machine.
  SetProgressRange(0, (days + 9) * total);
  SetProgressPosition(0);
  {
    std::lock_guard<std::mutex> lock(counts_mu_);
    succeeded_ = failed_ = 0;
  }
  SetCountsText(CountsText(0, 0, total));

  // The listing is given to Begin, and the fetches are started on the same run before Finish.
  auto run = workers().Begin([this, machines, days] { ListActiveMonitorLog(machines, days); });
  const TreeItemId selected = tree().selected();
  if (tree().Image(selected) == kImageGroup && tree().HasChildren(selected)) {
    for (TreeItemId child : tree().Children(selected)) {
      const int image = tree().Image(child);
      // Children showing any other image, such as the busy image of a fetch in progress, are
      // skipped.
      if (image != kImageIdle && image != kImageFailed && image != kImageSucceeded && image != kImageScanning)
        continue;
      const std::string host = tree().Text(child);
      run->Start([this, host, child, total](CancelToken&) { FetchActiveMonitorLog(host, child, total); });
    }
  } else {
    const std::string host = tree().Text(selected);
    run->Start([this, host, selected, total](CancelToken&) { FetchActiveMonitorLog(host, selected, total); });
  }
  run->Finish();
  return true;
}

void ActiveMonitorLogPage::FetchActiveMonitorLog(const std::string& host, TreeItemId item, int total) {
  Status("[" + host + "] Requesting Active Monitor Log...");
  SetImage(item, kImageBusy);
  StepProgress(3);
  client::ClientConnection connection(host, vxagent::records::kOptionsPipe, console());
  const bool connected = connection.ConnectShare();
  StepProgress(3);
  if (connected) {
    const std::string installed = console().InstalledPath();
    // The copy is made only with a known installation path; a connection without one still counts
    // as succeeded.
    store::ClientLogStore store{store::StoreLayout(installed), nullptr};
    if (!installed.empty()) store.CopyLiveMonitorLogFromClient(host);
    Status("[" + host + "] Getting Active Monitor Log Finished!");
    SetImage(item, kImageSucceeded);
  } else {
    SetImage(item, kImageFailed);
  }
  std::string text;
  {
    std::lock_guard<std::mutex> lock(counts_mu_);
    ++(connected ? succeeded_ : failed_);
    // The text is built under the lock so the counts shown match one another, and it is passed on
    // after the lock is released.
    text = CountsText(succeeded_, failed_, total);
  }
  SetCountsText(text);
  StepProgress(2);
}

void ActiveMonitorLogPage::ListFile(const DateLocale& locale, const std::string& machine, const std::string& path,
                                    std::vector<MonitorRow>* out) {
  common::StringMap map;
  // A missing or unreadable file adds no rows.
  if (!platform::PathFileExists(path) || !common::ReadStringMapFile(path, &map)) return;
  for (const auto& [key, value] : map) {
    platform::CourtesyPause(10);
    MonitorRow row;
    // Entries whose key does not parse are left out.
    if (ParseMonitorEvent(locale, machine, key, value, &row)) out->push_back(std::move(row));
  }
}

void ActiveMonitorLogPage::ListActiveMonitorLog(const std::vector<std::string>& machines, int days) {
  const std::string installed = console().InstalledPath();
  std::vector<MonitorRow> rows;
  // Without an installation path the rows end up empty, but the controls are still re-enabled.
  if (!installed.empty()) {
    const store::StoreLayout layout(installed);
    const DateLocale locale = DateLocale::ForCurrentHost();
    for (const std::string& machine : machines) {
      const std::string folder = layout.ClientLiveMonitorFolder(machine);
      // Walks back from today, one day per step, for `days` days per machine.
      OleDate day = OleDate::Now().DateOnly();
      for (int i = 0; i < days; ++i, day = day.AddDays(-1)) {
        for (const std::string& name : MonitorDayFiles(StoreDayText(day)))
          ListFile(locale, machine, folder + "\\" + name, &rows);
        StepProgress();
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    rows_ = std::move(rows);
  }
  Notify({Aspect::kRows});
  SetEnabled({kShow, kClear, kPeriodCombo, kClearCombo}, true);
  Notify({Aspect::kControls});
  // Keeps the full progress bar on screen briefly before it is reset.
  platform::CourtesyPause(500);
  SetProgressPosition(0);
}

bool ActiveMonitorLogPage::ClearActiveMonitorLog() {
  const std::vector<std::string> machines = SelectedMachines();
  if (machines.empty()) return false;
  const std::string installed = console().InstalledPath();
  if (installed.empty()) return false;
  const store::StoreLayout layout(installed);
  // Listing at the end re-enables these controls.
  SetEnabled({kShow, kClear}, false);
  Notify({Aspect::kControls});
  const MonitorClearOption option = clear_option();
  for (const std::string& machine : machines) {
    switch (option) {
      case MonitorClearOption::kKeep30Days: KeepMonitorDays(layout, machine, 30); break;
      case MonitorClearOption::kKeep7Days: KeepMonitorDays(layout, machine, 7); break;
      case MonitorClearOption::kClearAll: DeleteStoreFolder(layout.ClientLiveMonitorFolder(machine)); break;
    }
    Status("[" + machine + "] active monitor log is cleared.");
  }
  // Lists again, so the rows show what remains after clearing.
  ShowActiveMonitorLog();
  return true;
}

int ActiveMonitorLogPage::failed_fetches() {
  std::lock_guard<std::mutex> lock(counts_mu_);
  return failed_;
}

std::vector<MonitorRow> ActiveMonitorLogPage::rows() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_;
}

size_t ActiveMonitorLogPage::RowCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_.size();
}

std::string ActiveMonitorLogPage::CellText(size_t row, int column) const {
  std::lock_guard<std::mutex> lock(mu_);
  // A row or column out of range gives "".
  if (row >= rows_.size() || column < 0 || column >= kMonitorColumnCount) return {};
  return rows_[row][column];
}

void ActiveMonitorLogPage::ClickColumn(int column) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Clicking the sorted column again reverses the order; a new column starts ascending.
    sort_ascending_ = column == sort_column_ ? !sort_ascending_ : true;
    sort_column_ = column;
    // An out-of-range column is still recorded, but nothing is sorted and no rows change is
    // notified.
    if (column < 0 || column >= kMonitorColumnCount) return;
    // Only the Date-Time column sorts by date; the others sort as text.
    const SortKind kind = column == kMonitorDateTime ? SortKind::kDate : SortKind::kText;
    ApplyOrder(&rows_, ListSorter(
                           rows_.size(), [&](size_t i) { return rows_[i][column]; }, kind, sort_ascending_,
                           DateLocale::ForCurrentHost()));
  }
  Notify({Aspect::kRows});
}

int ActiveMonitorLogPage::sort_column() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sort_column_;
}

bool ActiveMonitorLogPage::sort_ascending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sort_ascending_;
}

}  // namespace vxadmin::pages
