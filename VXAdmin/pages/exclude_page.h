// ExcludePage: the exclusion page's model. The left list offers every spy
// found on any client (FoundSpies) that is not excluded yet; the right list
// is the exclusion list (ExcludeList). Exclude and Include move the checked
// rows from one list to the other and change the exclusion list in memory;
// ExcludeDB.db is written when the page goes (and by the pages that copy it
// to clients). The left list is refilled when a scan or log collection
// ends, from the found spies held in memory.
//
// Rows are reported as Aspect::kRows / kSelection with `item` the list
// (kLeftList, kRightList). The first fill of the left list runs on the
// page's worker (it pauses per name, so a long list takes seconds); a
// refill may come from another page's worker. The model is thread-safe.
// A fill builds the new list aside and puts it in place whole, leaving out
// names excluded while it ran.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/pages/exclude_list.h"
#include "VXAdmin/pages/found_spies.h"
#include "VXAdmin/pages/page_model.h"

namespace vxadmin::pages {

class ExcludePage : public PageModel, public FrameListener {
 public:
  enum Control { kExclude, kInclude, kSelectAllLeft, kSelectAllRight, kControlCount };
  enum List { kLeftList = 0, kRightList = 1 };

  struct Row {
    std::string name;
    bool checked = false;
    bool operator==(const Row&) const = default;
  };

  // Loads the found spies and the exclusion list from the installation
  // folder, fills the right list and starts the left list's fill; the
  // left list is reported (kRows) when it is in place (WaitIdle waits for
  // it). Both objects must outlive the page.
  ExcludePage(Console& console, ExcludeList& excluded, FoundSpies& found);
  // Saves the found spies and the exclusion list.
  ~ExcludePage() override;

  std::vector<Row> rows(List list) const;
  // One row at a time, for views that draw only the rows they show.
  size_t row_count(List list) const;
  // False (`out` untouched) for a row that does not exist (any more).
  bool row(List list, size_t index, Row* out) const;
  bool select_all(List list) const;

  // A row's check box; false for a row that does not exist.
  bool SetRowChecked(List list, size_t row, bool checked);
  // The list's "Select All" box: every row takes its state.
  void SetSelectAll(List list, bool checked);
  // The Exclude and Include buttons. Return the number of names moved.
  int Exclude();
  int Include();
  // Fills the left list anew from the found spies, on the calling thread.
  void RefillFoundList();

  // FrameListener: a scan or log collection ended.
  void OnCollectionEnded(bool from_options) override;

 private:
  // Fills the left list (called without mu_ held; pauses per name). A
  // cancelled fill leaves the list as it was.
  void FillLeft(const CancelToken* token = nullptr);
  int Move(List from);
  // Move, then the status lines: `none` when nothing moved, else the other two.
  int MoveAndReport(List from, const char* none, const char* moved_text, const char* monitor_text);

  ExcludeList& excluded_;
  FoundSpies& found_;
  mutable std::mutex mu_;
  std::vector<Row> left_, right_;
  bool select_all_[2] = {false, false};
  uint64_t fills_started_ = 0;  // fills numbered as they begin
  uint64_t fill_in_place_ = 0;  // the number of the fill that made left_
};

}  // namespace vxadmin::pages
