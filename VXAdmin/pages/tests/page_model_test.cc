/*
 * Tests the worker-group and cancel-token machinery and the base page model. A run opened with
 * Begin calls its end callback exactly once, and only after the starter calls Finish and every
 * worker started on it has returned. CancelAll runs the hook a blocked worker installed on its
 * token, which lets the worker return. A page model reports each change to its attached view as a
 * PageChange tagged with an Aspect, keeps progress inside its range, and stops reporting once the
 * view is detached.
 */
#include "VXAdmin/pages/page_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "VXAdmin/shell/status_list.h"

namespace vxadmin::pages {
namespace {

TEST(WorkerGroupTest, ARunEndsOnceAfterTheStarterAndEveryWorker) {
  WorkerGroup group;
  std::atomic<int> ends{0}, done{0};
  std::atomic<bool> release{false};
  // The end callback checks that all 20 workers have returned before it runs, so an early end
  // would show up as a failed expectation inside the callback.
  auto run = group.Begin([&] {
    EXPECT_EQ(done.load(), 20);  // every worker has returned
    ++ends;
  });
  // Each worker spins on release, so none can return before the loop has started all 20 workers on
  // the run.
  for (int i = 0; i < 20; ++i)
    run->Start([&](CancelToken&) {
      while (!release) std::this_thread::yield();
      ++done;
    });
  release = true;
  // Workers may all be done already; the run still waits for the starter.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ends.load(), 0);
  run->Finish();
  group.WaitIdle();
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(group.running(), 0);
}

TEST(WorkerGroupTest, ARunThatStartsNoWorkerStillEnds) {
  WorkerGroup group;
  int ends = 0;
  // With no worker started, Finish alone must bring the run to its end, so ends becomes 1.
  group.Begin([&] { ++ends; })->Finish();
  group.WaitIdle();
  EXPECT_EQ(ends, 1);
}

TEST(WorkerGroupTest, CancelRunsTheHookOfABlockedWorker) {
  WorkerGroup group;
  std::mutex mu;
  std::condition_variable cv;
  bool unblocked = false, hooked = false;
  std::atomic<bool> saw_cancel{false};
  group.StartOne([&](CancelToken& token) {
    // The hook's callback is what wakes the wait below; without it CancelAll could not unblock the
    // worker and WaitIdle would never return.
    CancelToken::Hook hook(token, [&] {
      std::lock_guard<std::mutex> l(mu);
      unblocked = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> l(mu);
    hooked = true;
    cv.notify_all();
    cv.wait(l, [&] { return unblocked; });  // stands for a blocking pipe read
    saw_cancel = token.cancelled();
  });
  {
    // Waits until the worker holds the hook and is about to block, so CancelAll hits a blocked
    // worker rather than one that has not installed its hook yet.
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return hooked; });
  }
  group.CancelAll();
  group.WaitIdle();
  EXPECT_TRUE(saw_cancel);

  // A token cancelled before the hook is installed runs it at once.
  CancelToken token;
  token.Cancel();
  bool ran = false;
  // The token was cancelled before this point, so constructing the hook must call it immediately
  // instead of waiting for a later Cancel.
  CancelToken::Hook late(token, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

// Records every PageChange in order under mu, so the test can compare the sequence of aspects
// afterwards.
class RecordingView : public PageView {
 public:
  void OnPageChanged(const PageChange& change) override {
    std::lock_guard<std::mutex> l(mu);
    changes.push_back(change);
  }
  std::mutex mu;
  std::vector<PageChange> changes;
};

class TestPage : public PageModel {
 public:
  enum Control { kGo, kStop, kCount };
  // kCount is passed as the number of controls, which makes kGo and kStop the valid control
  // indexes.
  explicit TestPage(Console& console) : PageModel(console, kCount) {}
  using PageModel::SetCountsText;
  using PageModel::SetEnabled;
  using PageModel::SetImage;
  using PageModel::SetProgressRange;
  using PageModel::StepProgress;
};

TEST(PageModelTest, ChangesReachTheViewAndProgressStaysInRange) {
  StatusList status;
  Console console(&status, AppSettings{});
  TestPage page(console);
  RecordingView view;
  page.SetView(&view);
  // One top-level entry followed by the machines PC1 and PC2.
  page.tree().Fill({{1, "Office", 0}, {0, "PC1", 0}, {0, "PC2", 0}});

  page.SetProgressRange(0, 4);
  // The range is 0 to 4: the first step moves to 3, the second would reach 6 and is held at 4.
  page.StepProgress(3);
  page.StepProgress(3);
  EXPECT_EQ(page.progress().position, 4);
  page.SetEnabled({TestPage::kGo}, false);
  EXPECT_FALSE(page.IsEnabled(TestPage::kGo));
  EXPECT_TRUE(page.IsEnabled(TestPage::kStop));
  // An index beyond the declared controls reports disabled rather than failing.
  EXPECT_FALSE(page.IsEnabled(99));
  page.SetCountsText(CountsText(1, 2, 3));
  EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :2  Total :3");
  page.ClickTreeItem(page.tree().TopLevel()[0], TreeClickPart::kLabel);

  std::vector<Aspect> aspects;
  for (const PageChange& c : view.changes) aspects.push_back(c.aspect);
  // Setting the range and the two steps give three kProgress changes, SetEnabled one kControls,
  // SetCountsText one kCounts, and the label click three kTreeItem changes; IsEnabled and the
  // getters add none.
  EXPECT_EQ(aspects, (std::vector<Aspect>{Aspect::kProgress, Aspect::kProgress, Aspect::kProgress,
                                          Aspect::kControls, Aspect::kCounts, Aspect::kTreeItem,
                                          Aspect::kTreeItem, Aspect::kTreeItem}));
  // After the view is detached, SetImage still changes the tree but the recorded list does not
  // grow.
  page.SetView(nullptr);
  page.SetImage(page.tree().FindMachine("PC1"), kImageBusy);
  EXPECT_EQ(view.changes.size(), aspects.size());
  EXPECT_EQ(page.tree().Image(page.tree().FindMachine("PC1")), kImageBusy);
}

}  // namespace
}  // namespace vxadmin::pages
