// ScheduleScanPage: the "Scheduled Activities" page's model.
//
// Schedule sends the chosen schedule (scan kind, action, a daily time or a
// weekday and time) to the agent of every eligible checked client, one
// worker thread each, over RemoteAdminScheduleScanPipe; Remove asks the
// agents of the scheduled ones to drop theirs. The page keeps, per host, a
// description of the schedule this console last set (the schedule list),
// loaded from <installation folder>\Schedule_Info.ini when the page is made
// and saved there when it goes; scheduled clients show image 4 after every
// tree reload, and selecting one shows its description. Every step of a
// Schedule run is traced to <installation folder>\ScheduleLog.txt, which
// each run starts afresh.
//
// Images: 0 not scheduled, 1 failed, 4 scheduled, 7 working. A client is
// eligible for Schedule with image 0, 1, 4 or 5; Remove contacts only
// clients with image 4.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "VXAdmin/pages/exclude_list.h"
#include "VXAdmin/pages/page_model.h"
#include "common/string_map_file.h"

namespace vxadmin::pages {

inline constexpr const char* kScheduleListFile = "Schedule_Info.ini";
inline constexpr const char* kScheduleLogFile = "ScheduleLog.txt";

// What the page's controls hold.
struct ScheduleForm {
  int scan_kind = 0;        // 0 "Quick Scan", 1 "Full Scan"
  int action = 0;           // 0 "Log Only", 1 "Delete", 2 "Quarantine"
  bool weekly = false;      // "Daily" (false) or "Weekly"
  int weekday_index = 0;    // selection of the weekday list, 0 = "Sunday"
  int64_t daily_time = 0;   // the time pickers' values, seconds since 1970 UTC
  int64_t weekly_time = 0;
};

// The day text of a schedule day number: 1 "Sunday" .. 7 "Saturday",
// 8 "Daily"; "" for other numbers.
std::string ScheduleDayText(int day);
// "Scan Time: [%H:%M:%S] on <day>    Scan type: <kind>    On Detection: <action> "
// with the time of `time` in local time.
std::string ScheduleDescription(int64_t time, int day, int scan_kind, int action);

class ScheduleScanPage : public PageModel, public FrameListener {
 public:
  enum Control { kSchedule, kRemove, kControlCount };

  // Loads the schedule list. `excluded` (may be null) is saved before each
  // Schedule run so that the ExcludeDB.db sent along is current; it must
  // outlive the page.
  ScheduleScanPage(Console& console, ExcludeList* excluded);
  // Waits for the workers, then saves the schedule list.
  ~ScheduleScanPage() override;

  void SetForm(const ScheduleForm& form);
  ScheduleForm form() const;

  // The Schedule and Remove buttons. False when no client is checked (no
  // run started). A run ends by itself; WaitIdle waits for it.
  bool ScheduleSelected();
  bool RemoveSelected();

  // Reloads the tree and gives image 4 to every client of the schedule list.
  ClientListRead ReloadTree() override;
  // The tree's selection moved to `item`: a scheduled client's description
  // goes to the status list.
  void OnSelectionChanged(TreeItemId item);

  // The counters of the last run (final once WaitIdle returned).
  int succeeded() const { return succeeded_; }
  int failed() const { return failed_; }

  // The schedule list: host -> description.
  common::StringMap schedule_list() const;
  bool SaveScheduleList() const;

  // An agent was uninstalled: its host leaves the schedule list and its
  // image becomes 0.
  void OnAgentUninstalled(const std::string& host) override;

 private:
  struct Job {
    std::string host;
    TreeItemId item;
    int scan_kind, action, day;
    int64_t time;
  };
  void LoadScheduleList();
  void WriteScheduleTrace(const std::string& message) const;
  // Starts a set worker for each eligible checked child of `item`, and
  // walks the children's children.
  void GetItemCheckForBranchData(TreeItemId item, const ScheduleForm& form, WorkerGroup::Run& run);
  void WalkForRemove(TreeItemId item, WorkerGroup::Run& run);
  void ScheduleWorker(const Job& job);
  void UnscheduleWorker(const std::string& host, TreeItemId item);
  void BeginRun(int count);
  void EndRun();
  void RefreshCounts();
  void CountFailure();

  ExcludeList* excluded_;
  std::string root_;  // read when a Schedule run starts: its trace and the file sent
  mutable std::mutex list_mu_;
  common::StringMap list_;
  mutable std::mutex form_mu_;
  ScheduleForm form_;
  std::atomic<int> pending_{0}, succeeded_{0}, failed_{0}, total_{0};
};

}  // namespace vxadmin::pages
