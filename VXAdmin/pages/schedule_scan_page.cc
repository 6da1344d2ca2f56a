/*
 * Runs the schedule page's two runs and keeps its per-host schedule list. ScheduleSelected and
 * RemoveSelected reset the counters and the progress bar in BeginRun, then walk the tree
 * recursively and start one WorkerGroup worker per eligible checked machine. Each worker connects
 * over the schedule pipe and writes an operation record (1 sets a schedule, 0 removes it); setting
 * also copies the exclude database first and sends a ScheduleInfo record after the command. Both
 * kinds then read one reply line, where an exact "SUCCESS" counts as success. Workers update the
 * shared list under list_mu_ and the atomic counters, and EndRun, called when the run closes,
 * publishes the final counts and re-enables the buttons.
 */
#include "VXAdmin/pages/schedule_scan_page.h"

#include <cstdio>

#include "VXAdmin/client/client_connection.h"
#include "VXAgent/pipes/records.h"
#include "common/debug_log_line.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/pause.h"

namespace vxadmin::pages {
namespace {

namespace rec = vxagent::records;
using client::ClientConnection;

// After a run the full bar stays up this long before it goes back to 0.
constexpr uint32_t kRunEndPauseMs = 500;

// Indexed by the form's values; kDays is indexed by day - 1, so day 8 reads "Daily".
const char* const kScanKinds[] = {"Quick Scan", "Full Scan"};
const char* const kActions[] = {"Log Only", "Delete", "Quarantine"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Daily"};

// `text` must hold exactly one %s for the host; snprintf cuts a line longer than 511 characters.
std::string Tagged(const std::string& host, const char* text) {
  char line[512];
  std::snprintf(line, sizeof line, text, host.c_str());
  return line;
}

// A short write counts as a failure, so the agent never gets half a record.
bool WriteRecord(ClientConnection& c, const rec::Bytes& bytes) {
  uint32_t written = 0;
  return c.WriteinPipe(bytes.data(), static_cast<uint32_t>(bytes.size()), &written) && written == bytes.size();
}

// The operation goes little-endian into the first four bytes; the rest of the record stays zero
// from the vector's value-initialisation.
rec::Bytes OperCmd(uint32_t operation) {
  rec::Bytes bytes(rec::kOperCmdSize);
  rec::WriteLe32(bytes.data(), operation);
  return bytes;
}

// One ReplyLine: false when the read failed; `*exact_success` when the
// reply is "SUCCESS" with its NUL.
bool ReadReply(ClientConnection& c, bool* exact_success) {
  uint8_t reply[rec::kReplyLineSize] = {};
  uint32_t got = 0;
  if (!c.ReadFromPipe(reply, sizeof reply, &got)) return false;
  *exact_success = client::ReplyEquals(std::string(reinterpret_cast<const char*>(reply), got), "SUCCESS");
  return true;
}

}  // namespace

// Out-of-range days give "", for example 0 or 9; day 8 gives kDays[7], "Daily".
std::string ScheduleDayText(int day) { return day >= 1 && day <= 8 ? kDays[day - 1] : ""; }

// A time that cannot be converted leaves an empty "[...]" part. Any scan kind but 1 reads as
// Quick, and an action outside 0..2 leaves its text empty.
std::string ScheduleDescription(int64_t time, int day, int scan_kind, int action) {
  platform::LocalTime t;
  std::string time_text = platform::ToLocalTime(time, &t) ? platform::FormatLocalTime(t, "[%H:%M:%S]") : "";
  return "Scan Time: " + time_text + " on " + ScheduleDayText(day) + "    Scan type: " +
         (scan_kind == 1 ? kScanKinds[1] : kScanKinds[0]) + "    On Detection: " +
         (action >= 0 && action <= 2 ? kActions[action] : "") + " ";
}

ScheduleScanPage::ScheduleScanPage(Console& console, ExcludeList* excluded)
    : PageModel(console, kControlCount), excluded_(excluded) {
  LoadScheduleList();
  console.AddFrameListener(this);
}

// Order matters: frame callbacks end first, then the workers stop so none writes list_ any more,
// and only then is the list saved.
ScheduleScanPage::~ScheduleScanPage() {
  console().RemoveFrameListener(this);
  StopWorkers();
  SaveScheduleList();
}

void ScheduleScanPage::SetForm(const ScheduleForm& form) {
  {
    std::lock_guard<std::mutex> lock(form_mu_);
    form_ = form;
  }
  Notify({Aspect::kControls});
}

ScheduleForm ScheduleScanPage::form() const {
  std::lock_guard<std::mutex> lock(form_mu_);
  return form_;
}

common::StringMap ScheduleScanPage::schedule_list() const {
  std::lock_guard<std::mutex> lock(list_mu_);
  return list_;
}

// Entries read from the file replace those of the same host; hosts not in the file keep what list_
// already held. Without an installation path nothing is read.
void ScheduleScanPage::LoadScheduleList() {
  const std::string root = console().InstalledPath();
  if (root.empty()) return;
  common::StringMap read;
  common::ReadStringMapFile(root + "\\" + kScheduleListFile, &read);
  std::lock_guard<std::mutex> lock(list_mu_);
  for (auto& [host, text] : read) list_[host] = text;
}

bool ScheduleScanPage::SaveScheduleList() const {
  const std::string root = console().InstalledPath();
  if (root.empty()) return false;
  // Written over the old content without cutting it: a longer old file
  // keeps its tail behind the counted pairs, where no reader looks.
  return common::WriteStringMapFile(root + "\\" + kScheduleListFile, schedule_list(), /*truncate=*/false);
}

// root_ is set only when a Schedule run starts, so nothing is traced before the first one. The
// prefix carries the day number, the English month name and the year.
void ScheduleScanPage::WriteScheduleTrace(const std::string& message) const {
  if (root_.empty()) return;
  const platform::LocalTime now = platform::GetLocalTime();
  char prefix[96];
  std::snprintf(prefix, sizeof prefix, " On [ %d %s %d ", now.day, platform::EnglishMonthName(now.month), now.year);
  // One open, write and close per line, under one lock: lines of
  // concurrent workers stay whole.
  common::AppendDebugLogLine(root_ + "\\" + kScheduleLogFile,
                             std::string(prefix) + platform::FormatLocalTime(now, "%H:%M:%S") + " ] - " + message +
                                 "\r\n");
}

// Hosts of the list that the reloaded tree lacks are skipped but stay in the list.
ClientListRead ScheduleScanPage::ReloadTree() {
  ClientListRead result = PageModel::ReloadTree();
  for (const auto& [host, text] : schedule_list()) {
    TreeItemId item = tree().FindMachine(host);
    if (item != kNoItem) SetImage(item, kImageScheduled);
  }
  return result;
}

// Busy or failed clients show nothing, and neither does a client without a list entry. The copy is
// taken under the lock so Status runs unlocked.
void ScheduleScanPage::OnSelectionChanged(TreeItemId item) {
  const int image = tree().Image(item);
  if (image != kImageIdle && image != kImageScheduled) return;
  const std::string host = tree().Text(item);
  std::string description;
  {
    std::lock_guard<std::mutex> lock(list_mu_);
    auto it = list_.find(host);
    if (it == list_.end()) return;
    description = it->second;
  }
  Status("[" + host + "] Scheduled details :: " + description + " ");
}

void ScheduleScanPage::OnAgentUninstalled(const std::string& host) {
  {
    std::lock_guard<std::mutex> lock(list_mu_);
    list_.erase(host);
  }
  TreeItemId item = tree().FindMachine(host);
  if (item != kNoItem) SetImage(item, kImageIdle);
}

// Each started worker steps the bar twice, once when it begins and once when it ends or fails.
// Three checked clients therefore give a range of 0..6.
void ScheduleScanPage::BeginRun(int count) {
  SetEnabled({kSchedule, kRemove}, false);
  succeeded_ = 0;
  failed_ = 0;
  total_ = count;
  SetCountsText(CountsText(0, 0, count));
  SetProgressRange(0, 2 * count);
  SetProgressPosition(0);
}

void ScheduleScanPage::RefreshCounts() { SetCountsText(CountsText(succeeded_, failed_, total_)); }

void ScheduleScanPage::EndRun() {
  // Counts refreshed by concurrent workers may have landed out of order;
  // the run's last word is the final count.
  RefreshCounts();
  // Jumps to full even when fewer steps landed, as when a checked client was busy and got no
  // worker.
  SetProgressPosition(progress().high);
  // The full bar stays up a moment on a thread of its own: a run without
  // a client to contact ends on the thread that started it, the window's,
  // which must not be held up.
  workers().StartOne([this](CancelToken&) {
    platform::CourtesyPause(kRunEndPauseMs);
    SetProgressPosition(0);
    SetEnabled({kSchedule, kRemove}, true);
  });
}

// Provides a failed worker's second progress step, so each failure path still adds its two steps.
void ScheduleScanPage::CountFailure() {
  StepProgress();
  --pending_;
  ++failed_;
  RefreshCounts();
}

bool ScheduleScanPage::ScheduleSelected() {
  // BeginRun disables the button and EndRun's pause thread re-enables it, so this refuses while a
  // run or its closing pause goes on.
  if (!IsEnabled(kSchedule)) return false;  // a run is going on
  root_ = console().InstalledPath();
  // Deleting the trace here starts each run's log afresh, even when no client turns out to be
  // checked.
  if (!root_.empty()) platform::DeleteFile(root_ + "\\" + kScheduleLogFile);
  const ScheduleForm f = form();
  const int count = tree().CountCheckedMachines(console().status());
  if (count == 0) return false;
  BeginRun(count);
  // Saved before any worker starts, so every copy of the exclude database is the current one.
  if (excluded_ && !root_.empty()) excluded_->Save(root_);
  auto run = workers().Begin([this] { EndRun(); });
  for (TreeItemId top : tree().TopLevel()) GetItemCheckForBranchData(top, f, *run);
  // Closes the run to new workers; when none was started, EndRun runs at once on this thread.
  run->Finish();
  return true;
}

// Only children are inspected, so top-level items never become jobs themselves. The recursion goes
// into every child, checked or not.
void ScheduleScanPage::GetItemCheckForBranchData(TreeItemId item, const ScheduleForm& f, WorkerGroup::Run& run) {
  WriteScheduleTrace("In GetItemCheckForBranchData");
  for (TreeItemId child : tree().Children(item)) {
    const int image = tree().Image(child);
    if (tree().Checked(child) && (image == kImageIdle || image == kImageFailed || image == kImageScheduled ||
                                  image == kImageScanning)) {
      ++pending_;
      Job job;
      job.host = tree().Text(child);
      job.item = child;
      job.scan_kind = f.scan_kind;
      job.action = f.action;
      // A weekly index of 0 (Sunday) becomes day 1 and index 2 becomes day 3; a daily schedule is
      // always day 8.
      job.day = f.weekly ? f.weekday_index + 1 : 8;
      job.time = f.weekly ? f.weekly_time : f.daily_time;
      WriteScheduleTrace("Creating thread for " + job.host);
      WriteScheduleTrace("Before CreateThread for " + job.host);
      // The job is captured by value, so it outlives this walk.
      run.Start([this, job](CancelToken&) { ScheduleWorker(job); });
    }
    GetItemCheckForBranchData(child, f, run);
  }
}

void ScheduleScanPage::ScheduleWorker(const Job& job) {
  const std::string& host = job.host;
  SetImage(job.item, kImageBusy);
  StepProgress();
  WriteScheduleTrace("before EstablishAllConnections for " + host);
  ClientConnection c(host, rec::kScheduleScanPipe, console());
  if (!c.EstablishAllConnections()) {
    WriteScheduleTrace("EstablishAllConnections failed for " + host);
    SetImage(job.item, kImageFailed);
    CountFailure();
    return;
  }
  // Checked after connecting; the client goes to failed, so the next run takes it again.
  if (root_.empty()) {
    // Nothing can be sent without the console's files; the client is free
    // for the next run.
    SetImage(job.item, kImageFailed);
    CountFailure();
    return;
  }
  WriteScheduleTrace("before CopyFileToRemoteMachine for " + host);
  c.CopyFileToRemoteMachine(root_, kExcludeDbFile, false);

  WriteScheduleTrace("before WriteinPipe OperCmd for " + host);
  // Operation 1 asks the agent to set a schedule.
  if (!WriteRecord(c, OperCmd(1))) {
    Status(Tagged(host, "[%s] Could not receive the Schedule Command ! The schedule scan Failed!"));
    SetImage(job.item, kImageFailed);
    CountFailure();
    return;
  }
  rec::ScheduleInfo info;
  info.scan_kind = static_cast<uint32_t>(job.scan_kind);
  info.on_detection = static_cast<uint32_t>(job.action);
  info.day = static_cast<uint32_t>(job.day);
  info.time = job.time;
  if (!WriteRecord(c, rec::Encode(info))) {
    Status(Tagged(host, "[%s] Could not receive the Schedule details! The schedule scan Failed!"));
    SetImage(job.item, kImageFailed);
    CountFailure();
    return;
  }
  WriteScheduleTrace("After WriteinPipe ScheduleInfo for " + host);

  bool success = false;
  if (!ReadReply(c, &success)) {
    // This path steps the bar here and once more in CountFailure.
    Status(Tagged(host, "[%s] Client stopped responding! Double click here to run Host Audit!"));
    SetImage(job.item, kImageFailed);
    StepProgress();
    CountFailure();
    return;
  }
  std::string text;
  if (success) {
    WriteScheduleTrace("SUCCESS Message for  " + host);
    text = Tagged(host, "[%s] Scan has been scheduled successfully!");
    {
      std::lock_guard<std::mutex> lock(list_mu_);
      // The description is built from the very values sent to the agent, so the list matches what
      // was scheduled.
      list_[host] = ScheduleDescription(job.time, job.day, job.scan_kind, job.action);
    }
    SetImage(job.item, kImageScheduled);
    ++succeeded_;
  } else {
    WriteScheduleTrace("Message is not SUCCESS " + host);
    text = Tagged(host, "[%s] Scheduling scan has failed!");
    // Refused: the client is marked failed, not left "working", which
    // would keep it out of every later run.
    SetImage(job.item, kImageFailed);
    ++failed_;
  }
  RefreshCounts();
  Status(text);
  StepProgress();
  // The pending count drops last, after the counters and the status line are final.
  --pending_;
}

bool ScheduleScanPage::RemoveSelected() {
  if (!IsEnabled(kRemove)) return false;
  const int count = tree().CountCheckedMachines(console().status());
  if (count == 0) return false;
  BeginRun(count);
  auto run = workers().Begin([this] { EndRun(); });
  for (TreeItemId top : tree().TopLevel()) WalkForRemove(top, *run);
  run->Finish();
  return true;
}

// Checked clients that are idle or failed fail at once with both progress steps and no worker.
// Checked clients with any other image but scheduled, such as busy, are skipped without a step.
void ScheduleScanPage::WalkForRemove(TreeItemId item, WorkerGroup::Run& run) {
  for (TreeItemId child : tree().Children(item)) {
    if (tree().Checked(child)) {
      const int image = tree().Image(child);
      const std::string host = tree().Text(child);
      if (image == kImageIdle || image == kImageFailed) {
        Status(Tagged(host, "[%s] does not have any scan scheduled!"));
        ++failed_;
        RefreshCounts();
        StepProgress(2);
      } else if (image == kImageScheduled) {
        ++pending_;
        run.Start([this, host, child](CancelToken&) { UnscheduleWorker(host, child); });
      }
    }
    WalkForRemove(child, run);
  }
}

// Needs no installation path: nothing is copied and nothing is traced.
void ScheduleScanPage::UnscheduleWorker(const std::string& host, TreeItemId item) {
  StepProgress();
  SetImage(item, kImageBusy);
  ClientConnection c(host, rec::kScheduleScanPipe, console());
  if (!c.EstablishAllConnections()) {
    SetImage(item, kImageFailed);
    CountFailure();
    return;
  }
  // Operation 0 asks the agent to drop its schedule.
  if (!WriteRecord(c, OperCmd(0))) {
    Status(Tagged(host, "[%s] Could not receive the Schedule details! The schedule scan Failed!"));
    SetImage(item, kImageFailed);
    CountFailure();
    return;
  }
  bool success = false;
  if (!ReadReply(c, &success)) {
    Status(Tagged(host, "[%s] Client stopped responding! Double click here to run Host Audit!"));
    SetImage(item, kImageFailed);
    CountFailure();
    return;
  }
  // The host leaves the list only on an exact "SUCCESS", so a refused removal keeps its
  // description.
  if (success) {
    Status(Tagged(host, "[%s] Scan schedule has been successfully removed!"));
    {
      std::lock_guard<std::mutex> lock(list_mu_);
      list_.erase(host);
    }
    SetImage(item, kImageIdle);
    ++succeeded_;
  } else {
    Status(Tagged(host, "[%s] does not have any scan scheduled!"));
    // Not left "working": that would keep the client out of later runs.
    SetImage(item, kImageFailed);
    ++failed_;
  }
  RefreshCounts();
  StepProgress();
  --pending_;
}

}  // namespace vxadmin::pages
