/*
 * Keeps the state a page shows and runs its worker threads. WorkerGroup::Begin opens a Run,
 * counted in open_runs_, and each Run::Start adds one thread to the group's list. The Run's
 * inside_ count covers the starter and every worker, and its end callback fires once, after Finish
 * and each worker's Leave. WaitIdle waits until no run is open and every listed worker is done,
 * then joins them. PageModel guards its enabled flags, progress and counts text with mu_, and
 * reports each change to the view after releasing that lock, under a shared lock on view_mu_.
 */
#include "VXAdmin/pages/page_model.h"

#include <algorithm>

namespace vxadmin::pages {

// ---------------------------------------------------------------------------
// CancelToken

void CancelToken::Cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  cancelled_ = true;
  // The hook runs under the token's lock, so the Hook destructor, which takes the same lock,
  // cannot clear it during the call.
  if (hook_) hook_();
}

CancelToken::Hook::Hook(CancelToken& token, std::function<void()> on_cancel) : token_(token) {
  std::lock_guard<std::mutex> lock(token_.mu_);
  token_.hook_ = std::move(on_cancel);
  // A token cancelled before the hook was installed still gets the hook run once, here.
  if (token_.cancelled_ && token_.hook_) token_.hook_();
}

CancelToken::Hook::~Hook() {
  std::lock_guard<std::mutex> lock(token_.mu_);
  // After the scope, a later Cancel only sets the flag.
  token_.hook_ = nullptr;
}

// ---------------------------------------------------------------------------
// WorkerGroup

void WorkerGroup::Run::Start(Work work) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Counted before the thread exists, so the run cannot end before this worker's Leave. For
    // example, Begin leaves inside_ at 1, two Starts raise it to 3, two workers leaving bring it
    // back to 1, and Finish takes it to 0 and fires the end.
    ++inside_;
  }
  // The run outlives its workers: each holds it until it has left.
  std::shared_ptr<Run> self = shared_from_this();
  WorkerGroup* group = group_;
  std::lock_guard<std::mutex> lock(group->mu_);
  // Finished threads are joined here so the list does not grow over many runs.
  group->Reap();
  group->workers_.emplace_back();
  // std::list keeps this pointer valid while other workers are added and erased.
  Worker* w = &group->workers_.back();
  ++group->running_;
  w->thread = std::thread([self, group, w, work = std::move(work)] {
    work(w->token);
    {
      std::lock_guard<std::mutex> l(group->mu_);
      // running_ drops before the run's end callback, so busy() can already be false while that
      // callback still runs.
      --group->running_;
    }
    self->Leave();
    std::lock_guard<std::mutex> l(group->mu_);
    // done is set only after Leave, so WaitIdle cannot return while this thread is still inside
    // the end callback.
    w->done = true;
    group->idle_.notify_all();
  });
}

void WorkerGroup::Run::Finish() { Leave(); }

void WorkerGroup::Run::Leave() {
  std::function<void()> on_end;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the last one out goes on, and ended_ keeps a later call from firing the callback again.
    if (--inside_ > 0 || ended_) return;
    ended_ = true;
    on_end = std::move(on_end_);
  }
  // The callback runs with neither lock held, since it may notify views or start more work.
  if (on_end) on_end();
  std::lock_guard<std::mutex> lock(group_->mu_);
  // open_runs_ drops only after the callback, so WaitIdle waits for the callback too.
  --group_->open_runs_;
  group_->idle_.notify_all();
}

WorkerGroup::~WorkerGroup() {
  CancelAll();
  WaitIdle();
}

std::shared_ptr<WorkerGroup::Run> WorkerGroup::Begin(std::function<void()> on_end) {
  std::lock_guard<std::mutex> lock(mu_);
  ++open_runs_;
  // Built with new because make_shared cannot reach Run's private constructor.
  return std::shared_ptr<Run>(new Run(this, std::move(on_end)));
}

void WorkerGroup::StartOne(Work work, std::function<void()> on_end) {
  std::shared_ptr<Run> run = Begin(std::move(on_end));
  run->Start(std::move(work));
  run->Finish();
}

int WorkerGroup::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

void WorkerGroup::CancelAll() {
  std::lock_guard<std::mutex> lock(mu_);
  // Finished workers are skipped; each token's lock is taken while the group's lock is held.
  for (Worker& w : workers_)
    if (!w.done) w.token.Cancel();
}

void WorkerGroup::Reap() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done) {
      // The join is brief, because a thread marked done only releases the lock and returns.
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerGroup::WaitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] {
    // A run that has begun but has no worker yet still keeps WaitIdle waiting.
    return open_runs_ == 0 &&
           std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.done; });
  });
  Reap();
}

// ---------------------------------------------------------------------------
// PageModel

PageModel::PageModel(Console& console, int control_count) : console_(console), enabled_(control_count, true) {}

PageModel::~PageModel() = default;

void PageModel::StopWorkers() {
  // Cancelling only asks the workers to stop; WaitIdle then blocks until every one has returned.
  workers_.CancelAll();
  workers_.WaitIdle();
}

void PageModel::SetView(PageView* view) {
  std::unique_lock<std::shared_mutex> lock(view_mu_);
  // The exclusive lock waits for every Notify in flight, so the old view is no longer called once
  // this returns.
  view_ = view;
}

void PageModel::Notify(const PageChange& change) {
  std::shared_lock<std::shared_mutex> lock(view_mu_);
  // The shared lock lets several workers report at once.
  if (view_) view_->OnPageChanged(change);
}

void PageModel::Status(const std::string& text) const {
  // With no status sink, the line is dropped.
  if (StatusSink* s = console_.status()) s->AddStatusLine(text);
}

bool PageModel::IsEnabled(int control) const {
  std::lock_guard<std::mutex> lock(mu_);
  // A control number outside the range is reported as disabled.
  return control >= 0 && static_cast<size_t>(control) < enabled_.size() && enabled_[control];
}

Progress PageModel::progress() const {
  std::lock_guard<std::mutex> lock(mu_);
  return progress_;
}

std::string PageModel::counts_text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return counts_text_;
}

ClientListRead PageModel::ReloadTree() {
  ClientListRead result = tree_.Load();
  Notify({Aspect::kTree});
  return result;
}

void PageModel::ClickTreeItem(TreeItemId item, TreeClickPart part) {
  // Sends one notification for each item the click changed, such as a parent and every child its
  // check mark spread to.
  for (TreeItemId changed : tree_.Click(item, part)) Notify({Aspect::kTreeItem, changed});
}

void PageModel::SetImage(TreeItemId item, int image) {
  // Only an actual change is reported.
  if (tree_.SetImage(item, image)) Notify({Aspect::kTreeItem, item});
}

void PageModel::SetEnabled(int control, bool enabled) { SetEnabled({control}, enabled); }

void PageModel::SetEnabled(std::initializer_list<int> controls, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int c : controls)
      if (c >= 0 && static_cast<size_t>(c) < enabled_.size()) enabled_[c] = enabled;
  }
  // Sends one notification for the whole list, even when no flag changed.
  Notify({Aspect::kControls});
}

void PageModel::SetProgressRange(int low, int high) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    progress_.low = low;
    // A high below low is raised to low, so (5, 2) gives a range of 5 to 5, and the position is
    // pulled into the new range.
    progress_.high = std::max(low, high);
    progress_.position = std::clamp(progress_.position, progress_.low, progress_.high);
  }
  Notify({Aspect::kProgress});
}

void PageModel::SetProgressPosition(int position) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    progress_.position = std::clamp(position, progress_.low, progress_.high);
  }
  Notify({Aspect::kProgress});
}

void PageModel::StepProgress(int by) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Steps past high stop at high, so extra steps cannot push the bar past its end.
    progress_.position = std::clamp(progress_.position + by, progress_.low, progress_.high);
  }
  Notify({Aspect::kProgress});
}

void PageModel::SetCountsText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    counts_text_ = text;
  }
  Notify({Aspect::kCounts});
}

std::string CountsText(int succeeded, int failed, int total) {
  // For example, (2, 1, 4) gives "Succeeded :2  Failed :1  Total :4".
  return "Succeeded :" + std::to_string(succeeded) + "  Failed :" + std::to_string(failed) +
         "  Total :" + std::to_string(total);
}

}  // namespace vxadmin::pages
