/*
 * Drives three kinds of work on worker threads for the checked client machines: scans,
 * install/update passes, and delete, quarantine or recover operations on the found items. state_
 * under mu_ lets only one of them run at a time. Each scan run gets a new run_id_; its jobs carry
 * that id, and Claim lets only jobs of the current, still-scanning run report an outcome. When a
 * scan run ends, the page enters a loading state that reads the last scan log of every host that
 * reported spyware into rows_, then returns to idle. The succeeded_ and failed_ counters are
 * atomics updated outside the lock; each machine accounts for two progress steps.
 */
#include "VXAdmin/pages/scan_page.h"

#include <cstring>

#include "VXAdmin/store/client_log_store.h"
#include "VXAdmin/store/scan_log_key.h"
#include "VXAdmin/store/stored_history.h"
#include "VXAgent/pipes/records.h"
#include "platform/file.h"
#include "platform/strings.h"

namespace vxadmin::pages {
namespace {

namespace rec = vxagent::records;

// Images under which a client may start a new scan or update; any other image counts as not
// available.
bool Eligible(int image) {
  return image == kImageIdle || image == kImageFailed || image == kImageSucceeded || image == kImageSpyware;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// One client of a scan run.
struct ScanPage::Job {
  // The run id at creation, compared against run_id_ in Claim.
  TreeItemId item;
  std::string host;
  uint64_t run;
  bool claimed = false;  // the worker has taken its outcome; Stop leaves it alone
};

// excluded may be null; Stop and the item operations stay disabled until a scan produces results.
ScanPage::ScanPage(Console& console, store::AllSpyFoundMap* all_spy_found, ExcludeList* excluded)
    : PageModel(console, kControlCount),
      all_spy_found_(all_spy_found),
      excluded_(excluded),
      locale_(DateLocale::ForCurrentHost()) {
  SetEnabled(kStopButton, false);
  SetEnabled({kDeleteButton, kQuarantineButton, kRecoverButton, kSelectAll}, false);
}

ScanPage::~ScanPage() { StopWorkers(); }

void ScanPage::SetScanKind(ScanKind kind) {
  std::lock_guard<std::mutex> lock(mu_);
  kind_ = kind;
}

void ScanPage::SetOnDetection(OnDetection action) {
  std::lock_guard<std::mutex> lock(mu_);
  action_ = action;
}

ScanKind ScanPage::scan_kind() const {
  std::lock_guard<std::mutex> lock(mu_);
  return kind_;
}

OnDetection ScanPage::on_detection() const {
  std::lock_guard<std::mutex> lock(mu_);
  return action_;
}

ScanPage::State ScanPage::state() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

std::vector<std::string> ScanPage::found_hosts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return found_hosts_;
}

void ScanPage::SetConnectionTimeouts(const client::ConnectionTimeouts& timeouts) {
  std::lock_guard<std::mutex> lock(mu_);
  timeouts_ = timeouts;
}

// total_ is read under the lock; the two counters are atomics and need no lock.
void ScanPage::RefreshCounts() {
  int total;
  {
    std::lock_guard<std::mutex> lock(mu_);
    total = total_;
  }
  SetCountsText(CountsText(succeeded_.load(), failed_.load(), total));
}

// `progress` is the number of steps this machine still owes, so each machine adds up to two. For
// example, a failure after the first step calls CountFailure(1).
void ScanPage::CountFailure(int progress) {
  StepProgress(progress);
  ++failed_;
  RefreshCounts();
}

// The progress range is two steps per checked machine: one after connecting and copying
// exclusions, one at the end.
bool ScanPage::StartScan() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::kIdle) return false;
  }
  const int count = tree().CountCheckedMachines(console().status());
  if (count == 0) return false;
  std::vector<std::shared_ptr<Job>> jobs;
  uint64_t run;
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State::kScanning;
    // Bumping run_id_ makes workers and end callbacks of an earlier run fail their id checks.
    run = ++run_id_;
    run_action_ = action_;
    found_hosts_.clear();
    jobs_.clear();
    total_ = count;
    rows_.Clear();
    select_all_ = false;
    total_text_.clear();
  }
  Notify({Aspect::kRows});
  Notify({Aspect::kCounts});
  SetProgressRange(0, 2 * count);
  SetProgressPosition(0);
  SetEnabled({kScanButton, kInstallButton, kDeleteButton, kQuarantineButton, kRecoverButton, kSelectAll}, false);
  succeeded_ = 0;
  failed_ = 0;
  RefreshCounts();

  // The end callback carries this run's id, so OnScanRunEnded ignores a run that was stopped or
  // replaced. Finish is called only after every job has been started.
  std::shared_ptr<WorkerGroup::Run> scan_run = workers().Begin([this, run] { OnScanRunEnded(run); });
  for (TreeItemId item : tree().CheckedMachines(/*deep=*/true)) {
    if (!Eligible(tree().Image(item))) {
      CountFailure(2);  // scheduled or busy: not scanned
      continue;
    }
    // The job is registered in jobs_ before its worker starts, so Stop can always see it.
    auto job = std::make_shared<Job>(Job{item, tree().Text(item), run});
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(job);
    }
    scan_run->Start([this, job](CancelToken& token) { ScanWorker(job, token); });
  }
  SetEnabled(kStopButton, true);
  scan_run->Finish();
  return true;
}

// Marks the outcome as the worker's under the lock; after that Stop leaves the item's image alone.
// A job of an older run, or one running after Stop, gets false and must return without touching
// the item.
bool ScanPage::Claim(Job& job) {
  std::lock_guard<std::mutex> lock(mu_);
  if (job.run != run_id_ || state_ != State::kScanning) return false;
  job.claimed = true;
  return true;
}

// Every failure path claims first, so a stopped run's items are reset only by Stop. A cancelled
// token makes the worker return silently.
void ScanPage::ScanWorker(const std::shared_ptr<Job>& job, CancelToken& token) {
  const std::string& host = job->host;
  auto tagged = [&](const std::string& text) { return "[" + host + "]" + text; };
  if (token.cancelled()) return;
  Status(tagged(" Initiating scan... "));
  SetImage(job->item, kImageScanning);

  client::ClientConnection c(host, rec::kScanPipe, console());
  {
    std::lock_guard<std::mutex> lock(mu_);
    c.SetTimeouts(timeouts_);
  }
  if (!c.EstablishAllConnections()) {
    if (!Claim(*job)) return;
    SetImage(job->item, kImageFailed);
    CountFailure(2);
    return;
  }
  if (token.cancelled()) return;
  const std::string installed = console().InstalledPath();
  if (installed.empty()) {
    if (!Claim(*job)) return;
    // The client is no longer scanning: it must not stay marked as such.
    SetImage(job->item, kImageFailed);
    CountFailure(2);
    return;
  }
  // The exclusions go along when the console has any (a failed copy does
  // not stop the scan).
  if (excluded_) excluded_->Save(installed);
  c.CopyExcludeDb();
  StepProgress(1);

  // kind_ is read when the parameters are sent, while the detection action comes from run_action_,
  // fixed when the run started.
  rec::ScanParameters parameters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    parameters.scan_kind = static_cast<uint8_t>(kind_);
    parameters.on_detection = static_cast<uint32_t>(run_action_);
  }
  const rec::Bytes request = rec::Encode(parameters);
  uint32_t written = 0;
  // A short write counts as a failure, just like a failed write.
  if (!c.WriteinPipe(request.data(), static_cast<uint32_t>(request.size()), &written) ||
      written != request.size()) {
    if (!Claim(*job)) return;
    Status(tagged(" Could not send the scan parameters! The scan will not start!"));
    SetImage(job->item, kImageFailed);
    CountFailure(1);
    return;
  }

  // Cancelling the token cancels the pipe, so a blocked read returns with failure; Claim then
  // fails and the worker returns.
  CancelToken::Hook hook(token, [&c] { c.CancelPipe(); });
  bool found = false;
  for (;;) {
    // One extra zeroed byte; strnlen bounded by `got` ends the text at the first NUL or after the
    // bytes read.
    char reply[rec::kReplyLineSize + 1] = {};
    uint32_t got = 0;
    if (!c.ReadFromPipe(reply, rec::kReplyLineSize, &got)) {
      if (!Claim(*job)) return;
      SetImage(job->item, kImageFailed);
      Status(tagged(" Client stopped responding! Double click here to run Host Audit!"));
      CountFailure(1);
      return;
    }
    const std::string text(reply, strnlen(reply, got));
    // An exact, case-insensitive "Finish". Logs and history are collected before success is
    // counted, and `found` reflects the last found/not-found line.
    if (platform::EqualsIgnoreCase(text, "Finish")) {
      if (!Claim(*job)) return;
      CollectFromClient(host);
      console().NotifyCollectionEnded(false);
      Status(tagged(" Scanning Finished."));
      ++succeeded_;
      if (found) {
        std::lock_guard<std::mutex> lock(mu_);
        found_hosts_.push_back(host);
      }
      RefreshCounts();
      SetImage(job->item, found ? kImageSpyware : kImageSucceeded);
      StepProgress(1);
      return;
    }
    // A later line overrides an earlier one. The scheduler message keeps the scanning image.
    if (Contains(text, "Spyware(s) found"))
      found = true;
    else if (Contains(text, "No Spywares found"))
      found = false;
    else if (Contains(text, "Scanning is already running by Scheduler"))
      SetImage(job->item, kImageScanning);
    // Checked before the status line, so a stopped host's replies are not shown after Stop.
    if (token.cancelled()) return;
    Status(text);
    RefreshCounts();
  }
}

// While installing, Stop only sets install_stop_, which InstallUpdateRun reads before each client.
// While scanning, all workers are cancelled, unclaimed jobs are collected and the state returns to
// idle at once; in any other state nothing happens.
void ScanPage::Stop() {
  std::vector<std::shared_ptr<Job>> stopped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ == State::kInstalling) {
      install_stop_ = true;
    } else if (state_ == State::kScanning) {
      // Under the page lock: a worker either claimed its outcome before
      // this or sees its token cancelled when it tries.
      workers().CancelAll();
      for (const auto& job : jobs_)
        if (!job->claimed) stopped.push_back(job);
      jobs_.clear();
      state_ = State::kIdle;
    } else {
      return;
    }
  }
  SetEnabled(kStopButton, false);
  // After a scan stop the state is already idle, so even with no unclaimed jobs this falls through
  // to the reset below.
  if (stopped.empty() && state() == State::kInstalling) {
    Status("Stopping Install/Update...");
    return;
  }
  for (const auto& job : stopped) {
    // Only items still showing the scanning image are reset to idle.
    if (tree().Image(job->item) != kImageScanning) continue;
    SetImage(job->item, kImageIdle);
    Status("[" + job->host + "] Scanning stopped!");
  }
  SetProgressPosition(progress().high);
  SetProgressPosition(0);
  SetEnabled({kScanButton, kInstallButton}, true);
}

// The tree is counted outside the lock, so the state is checked again before installing is
// claimed.
bool ScanPage::StartInstallUpdate() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::kIdle) return false;
  }
  const int count = tree().CountCheckedMachines(console().status());
  if (count == 0) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::kIdle) return false;
    state_ = State::kInstalling;
    install_stop_ = false;
    total_ = count;
  }
  SetEnabled({kScanButton, kInstallButton}, false);
  SetEnabled(kStopButton, true);
  SetProgressRange(0, 2 * count);
  SetProgressPosition(0);
  succeeded_ = 0;
  failed_ = 0;
  RefreshCounts();
  workers().StartOne([this, count](CancelToken&) { InstallUpdateRun(count); });
  return true;
}

// Walks the top-level groups and their direct children only, reading the stop flag before each
// client. At the end it sets install_stop_ and returns to idle, whether stopped or not.
void ScanPage::InstallUpdateRun(int count) {
  (void)count;
  bool stopped = false;
  for (TreeItemId group : tree().TopLevel()) {
    for (TreeItemId item : tree().Children(group)) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        stopped = install_stop_;
      }
      if (stopped) break;
      if (!tree().Checked(item)) continue;
      if (Eligible(tree().Image(item)))
        UpdateOneClient(item, tree().Text(item));
      else
        StepProgress(2);  // busy with another operation: skipped, not counted
    }
    if (stopped) break;
  }
  if (stopped) {
    SetProgressPosition(progress().high);
    Status("Install/Update stopped!");
  }
  SetEnabled({kScanButton, kInstallButton}, true);
  SetEnabled(kStopButton, false);
  SetProgressPosition(0);
  std::lock_guard<std::mutex> lock(mu_);
  install_stop_ = true;
  state_ = State::kIdle;
}

// UpdateClient's connection callback takes the first step. Without a connection both steps are
// taken and a failure is counted; otherwise the second step follows the result.
bool ScanPage::UpdateOneClient(TreeItemId item, const std::string& host) {
  SetImage(item, kImageBusy);  // UpdateClient says "Checking connection!"
  client::ClientConnection c(host, rec::kOptionsPipe, console());
  {
    std::lock_guard<std::mutex> lock(mu_);
    c.SetTimeouts(timeouts_);
  }
  c.SetUninstalledNotice([this](const std::string& h) { console().NotifyAgentUninstalled(h); });
  bool connected = false;
  bool ok = c.UpdateClient([&] {
    connected = true;
    StepProgress(1);
  });
  if (!connected) {
    StepProgress(2);
    SetImage(item, kImageFailed);
    ++failed_;
    RefreshCounts();
    return false;
  }
  if (ok) {
    SetImage(item, kImageSucceeded);
    ++succeeded_;
  } else {
    SetImage(item, kImageFailed);
    ++failed_;
  }
  RefreshCounts();
  StepProgress(1);
  return ok;
}

// A run that was stopped, or replaced by a newer one, leaves the page as it is.
void ScanPage::OnScanRunEnded(uint64_t run) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (run != run_id_ || state_ != State::kScanning) return;  // stopped
    state_ = State::kLoading;
    jobs_.clear();
  }
  SetEnabled(kStopButton, false);
  SetProgressPosition(progress().high);
  SetProgressPosition(0);
  LoadFoundSpywares();
}

}  // namespace vxadmin::pages

namespace vxadmin::pages {

// Copies the host's spyware signatures and scan history into the store under the installation
// folder; does nothing when there is no folder.
void ScanPage::CollectFromClient(const std::string& host) {
  const std::string root = console().InstalledPath();
  if (root.empty()) return;
  store::ClientLogStore store(store::StoreLayout(root), all_spy_found_);
  store.CollectSpySignatures(host);
  store.GetScanHistoryFromRemotePC(host);
}

// One progress step per host that reported spyware. A host whose last scan section is empty, or
// any host when there is no installation folder, adds no rows. The list is then sorted by machine,
// and idle is set last so no new work starts while loading.
void ScanPage::LoadFoundSpywares() {
  SetProgressPosition(0);
  SetEnabled(kResultsList, false);
  const std::vector<std::string> hosts = found_hosts();
  if (!hosts.empty()) {
    const std::string root = console().InstalledPath();
    const store::StoreLayout layout(root);
    SetProgressRange(0, static_cast<int>(hosts.size()));
    for (const std::string& host : hosts) {
      Status("[" + host + "] Loading the list of spywares found...");
      const std::string last = root.empty() ? std::string() : store::LastScanSection(layout, host);
      if (!last.empty()) {
        std::lock_guard<std::mutex> lock(mu_);
        rows_.LoadScanLogRows(locale_, host, layout.ScanLogFile(host, last), "All");
      }
      StepProgress(1);
    }
    Status("Finished loading the list!");
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    rows_.Sort(kLogMachine, /*ascending=*/true);
  }
  SetTotalText();
  Notify({Aspect::kRows});
  EnableSpyOperations();
  SetProgressPosition(0);
  SetEnabled({kResultsList, kScanButton, kInstallButton}, true);
  std::lock_guard<std::mutex> lock(mu_);
  state_ = State::kIdle;
}

void ScanPage::SetTotalText() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    total_text_ = rows_.empty() ? std::string() : "Total no. of Spyware(s): " + std::to_string(rows_.size());
  }
  Notify({Aspect::kCounts});
}

// Uses the detection action of the last run. Logged items allow delete and quarantine, quarantined
// items allow delete, and any other action enables nothing; Recover is never enabled here.
void ScanPage::EnableSpyOperations() {
  bool any;
  OnDetection action;
  {
    std::lock_guard<std::mutex> lock(mu_);
    any = !rows_.empty();
    action = run_action_;
  }
  if (!any) return;
  // Items only logged can be deleted or quarantined; quarantined ones only
  // deleted; deleted ones offer nothing.
  if (action == OnDetection::kLogOnly) SetEnabled({kDeleteButton, kQuarantineButton, kSelectAll}, true);
  if (action == OnDetection::kQuarantine) SetEnabled({kDeleteButton, kSelectAll}, true);
}

size_t ScanPage::row_count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_.size();
}

// The cell is copied into a string before the lock is released.
std::string ScanPage::Cell(size_t row, int column) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::string(rows_.Cell(row, column));
}

// An out-of-range row gives a default LogEntry.
LogEntry ScanPage::Row(size_t row) const {
  std::lock_guard<std::mutex> lock(mu_);
  return row < rows_.size() ? rows_.Entry(row) : LogEntry{};
}

bool ScanPage::RowChecked(size_t row) const {
  std::lock_guard<std::mutex> lock(mu_);
  return rows_.checked(row);
}

// An out-of-range row is ignored without notifying.
void ScanPage::SetRowChecked(size_t row, bool checked) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (row >= rows_.size()) return;
    rows_.SetChecked(row, checked);
  }
  Notify({Aspect::kSelection, static_cast<int>(row)});
}

void ScanPage::SetSelectAll(bool checked) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    select_all_ = checked;
    rows_.SetAllChecked(checked);
  }
  Notify({Aspect::kSelection});
}

bool ScanPage::select_all() const {
  std::lock_guard<std::mutex> lock(mu_);
  return select_all_;
}

std::string ScanPage::total_text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return total_text_;
}

namespace {

const char* OperationWord(ScanSpyOperation op) {
  return op == ScanSpyOperation::kDelete ? "delete" : op == ScanSpyOperation::kQuarantine ? "quarantine" : "recover";
}

// Delete applies to detected, quarantined or recovered items; quarantine to detected or recovered
// ones; recover only to quarantined ones.
bool ValidFor(ScanSpyOperation op, std::string_view status) {
  switch (op) {
    case ScanSpyOperation::kDelete:
      return status == store::kStatusDetected || status == store::kStatusQuarantined ||
             status == store::kStatusRecovered;
    case ScanSpyOperation::kQuarantine:
      return status == store::kStatusDetected || status == store::kStatusRecovered;
    case ScanSpyOperation::kRecover:
      return status == store::kStatusQuarantined;
  }
  return false;
}

}  // namespace

// Passes when at least one checked row allows the operation, so a mixed selection is accepted.
bool ScanPage::ValidateSpyOperation(ScanSpyOperation op) {
  bool any_checked = false, allowed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_.checked(i)) continue;
      any_checked = true;
      if (ValidFor(op, rows_.Cell(i, kLogStatus))) allowed = true;
    }
  }
  if (allowed) return true;
  const std::string word = OperationWord(op);
  if (any_checked)
    Status("Cannot " + word + " the selected spyware! The operation is invalid for the currently selected spywares!");
  else
    Status("Please select the spyware you want to " + word + "!");
  return false;
}

// Validation runs outside this lock, so the state is checked again before the operation is
// claimed.
bool ScanPage::StartSpyOperation(ScanSpyOperation op) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::kIdle) return false;
  }
  if (!ValidateSpyOperation(op)) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::kIdle) return false;
    state_ = State::kOperation;
  }
  SetEnabled({kScanButton, kInstallButton, kDeleteButton, kQuarantineButton, kSelectAll}, false);
  workers().StartOne([this, op](CancelToken&) { RunSpyOperations(op); });
  return true;
}

// Operations are sent host by host for the hosts that reported spyware. When there is no
// installation folder, nothing is sent but the page still returns to idle.
void ScanPage::RunSpyOperations(ScanSpyOperation op) {
  const store::SpyOperationKind kind = op == ScanSpyOperation::kDelete       ? store::SpyOperationKind::kDelete
                                       : op == ScanSpyOperation::kQuarantine ? store::SpyOperationKind::kQuarantine
                                                                             : store::SpyOperationKind::kRecover;
  const std::string root = console().InstalledPath();
  const store::StoreLayout layout(root);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The rows are sorted by worm first, so each host's rows below are collected in the list order
    // the exchange works from.
    rows_.Sort(kLogWorm, /*ascending=*/true);
  }
  Notify({Aspect::kRows});
  store::SpyOperationOptions options;
  options.prompt = console().credentials_prompt();
  for (const std::string& host : found_hosts()) {
    if (root.empty()) break;
    // The host's rows, in list order; the exchange sends the checked ones
    // last to first.
    std::vector<store::SpyOperationRow> rows;
    // Maps each position in the host's rows back to its index in rows_, so outcome.done can be
    // applied to the list.
    std::vector<size_t> indexes;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_.Cell(i, kLogMachine) != host) continue;
        const LogEntry e = rows_.Entry(i);
        store::SpyOperationRow r = ToSpyOperationRow(e);
        rows.push_back(std::move(r));
        indexes.push_back(i);
      }
    }
    if (rows.empty()) continue;
    const store::SpyOperationOutcome outcome = store::RunSpyOperation(
        layout, host, rows, kind, store::SpyOperationTexts::ScanPage(), console().status(), options);
    // The items carried out now have the operation's status.
    const std::string word = store::StatusWord(kind);
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (size_t done : outcome.done) {
        const size_t i = indexes[done];
        // Items of type Process become Deleted whatever the operation was.
        const bool process = platform::EqualsIgnoreCase(rows_.Cell(i, kLogSpyType), "Process");
        rows_.SetStatus(i, process ? store::kStatusDeleted : word);
      }
    }
    Notify({Aspect::kRows});
  }
  SetTotalText();
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State::kIdle;
  }
  SetEnabled({kScanButton, kInstallButton}, true);
  EnableSpyOperations();
}

}  // namespace vxadmin::pages
