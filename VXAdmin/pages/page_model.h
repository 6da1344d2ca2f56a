// The headless models of the console's pages.
//
// A page model holds everything its page shows (tree images and check
// marks, which controls are enabled, progress, counts text, result rows)
// and runs the page's workers. The window program and vxctl each draw it
// through a PageView. Every change is reported with one OnPageChanged
// call, made synchronously on the thread that changed the model (a worker
// or the caller), never with a model lock held: the window marshals it to
// its user-interface thread with a blocking call, as the page's window
// messages are sent, and the worker goes on once the view has drawn it.
//
// The user-interface thread never waits for a worker: WaitIdle is for
// tests, vxctl and shutdown, never for a thread that views are marshalled
// to while workers run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "VXAdmin/shell/client_tree.h"
#include "VXAdmin/shell/console.h"

namespace vxadmin::pages {

// What changed. `item` names the tree item, control or row when the change
// is about one of them, else -1.
enum class Aspect {
  kTree,       // the tree was rebuilt
  kTreeItem,   // an item's image or check mark
  kControls,   // which controls are enabled, or a control's value
  kProgress,   // range or position of the progress bar
  kCounts,     // the counts or total text
  kRows,       // the result rows (count or content)
  kSelection,  // row check marks
};

struct PageChange {
  Aspect aspect;
  int item = -1;
};

class PageView {
 public:
  virtual ~PageView() = default;
  virtual void OnPageChanged(const PageChange& change) = 0;
};

struct Progress {
  int low = 0;
  int high = 100;
  int position = 0;
};

// Cancellation of one worker. Cancel may come from any thread; the hook
// that a worker installs while it blocks (cancelling its pipe) runs under
// the token's lock, so the hook's target cannot go away meanwhile.
class CancelToken {
 public:
  bool cancelled() const { return cancelled_.load(); }
  void Cancel();

  // Installs `on_cancel` for the scope; runs it at once when the token is
  // already cancelled.
  class Hook {
   public:
    Hook(CancelToken& token, std::function<void()> on_cancel);
    ~Hook();
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

   private:
    CancelToken& token_;
  };

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::function<void()> hook_;
};

// The worker threads of one page. A run is begun, workers are started into
// it, and the starter finishes it; the run's end callback fires once, on
// the last thread out, after the starter has finished and every worker of
// the run has returned (also when no worker was started). Threads are not
// limited in number.
class WorkerGroup {
 public:
  using Work = std::function<void(CancelToken& token)>;

  class Run : public std::enable_shared_from_this<Run> {
   public:
    // Starts one worker thread of this run.
    void Start(Work work);
    // The starter has started every worker. Call it exactly once.
    void Finish();

   private:
    friend class WorkerGroup;
    Run(WorkerGroup* group, std::function<void()> on_end) : group_(group), on_end_(std::move(on_end)) {}
    void Leave();  // a worker or the starter is done
    WorkerGroup* group_;
    std::function<void()> on_end_;
    std::mutex mu_;
    int inside_ = 1;  // the starter counts until Finish
    bool ended_ = false;
  };

  WorkerGroup() = default;
  ~WorkerGroup();  // cancels every worker and waits for the threads
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  std::shared_ptr<Run> Begin(std::function<void()> on_end = nullptr);
  // Begin, Start(work), Finish: one worker alone.
  void StartOne(Work work, std::function<void()> on_end = nullptr);

  // Workers running now (of every run).
  int running() const;
  // Cancels every running worker.
  void CancelAll();
  // Waits until no worker thread is left and every run has ended.
  void WaitIdle();

 private:
  struct Worker {
    std::thread thread;
    CancelToken token;
    bool done = false;
  };
  void Reap();  // joins finished threads; mu_ held by the caller

  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::list<Worker> workers_;
  int running_ = 0;
  int open_runs_ = 0;
};

// The base of every page model: tree, enabled controls, progress, counts
// text and the view. Pages name their controls with an enum of their own.
class PageModel {
 public:
  PageModel(Console& console, int control_count);
  virtual ~PageModel();
  PageModel(const PageModel&) = delete;
  PageModel& operator=(const PageModel&) = delete;

  // The view to report to (null: none). Waits for reports in flight, so
  // not from the thread a view marshals to while workers run.
  void SetView(PageView* view);

  Console& console() const { return console_; }
  ClientTree& tree() { return tree_; }
  const ClientTree& tree() const { return tree_; }

  bool IsEnabled(int control) const;
  Progress progress() const;
  std::string counts_text() const;

  // Rebuilds the tree from the client list file (the page's reload
  // message). Pages that restore images after a reload override it.
  virtual ClientListRead ReloadTree();
  // A click on a tree item (check propagation).
  void ClickTreeItem(TreeItemId item, TreeClickPart part);

  // Waits for the page's workers (tests, vxctl, shutdown).
  void WaitIdle() { workers_.WaitIdle(); }
  // Whether a worker of the page runs now. The thread that views are
  // marshalled to waits for the workers by running its event loop until
  // this is false, never with WaitIdle.
  bool busy() const { return workers_.running() > 0; }

 protected:
  void Notify(const PageChange& change);
  void Status(const std::string& text) const;
  void SetImage(TreeItemId item, int image);
  void SetEnabled(int control, bool enabled);
  void SetEnabled(std::initializer_list<int> controls, bool enabled);
  void SetProgressRange(int low, int high);
  void SetProgressPosition(int position);
  void StepProgress(int by = 1);
  void SetCountsText(const std::string& text);
  WorkerGroup& workers() { return workers_; }
  // Cancels the workers and waits for them: derived pages whose workers use
  // their members call it in their destructor.
  void StopWorkers();

 private:
  Console& console_;
  ClientTree tree_;
  mutable std::mutex mu_;
  std::vector<bool> enabled_;
  Progress progress_;
  std::string counts_text_;
  // Shared while a view draws a change (several threads may report at
  // once); exclusive while the view is replaced.
  std::shared_mutex view_mu_;
  PageView* view_ = nullptr;
  WorkerGroup workers_;  // last: its threads end before the rest goes
};

// "Succeeded :%d  Failed :%d  Total :%d"
std::string CountsText(int succeeded, int failed, int total);

}  // namespace vxadmin::pages
