/*
 * Keeps the exclusion page's two lists in step with the shared ExcludeList and FoundSpies. The
 * constructor loads both from the installation folder and fills the right list at once; the left
 * list is filled on a worker and filled again when a collection ends. Exclude and Include move
 * checked rows across under the page lock and change the exclusion list in the same step, so a
 * fill running at that moment filters against the list as it is. The destructor writes both stores
 * back once the listener and the workers have stopped.
 */
#include "VXAdmin/pages/exclude_page.h"

#include "platform/pause.h"
#include "platform/strings.h"

namespace vxadmin::pages {
namespace {

// Pause per name while the left list fills, as for every long list.
constexpr uint32_t kFillPauseMs = 10;

}  // namespace

ExcludePage::ExcludePage(Console& console, ExcludeList& excluded, FoundSpies& found)
    : PageModel(console, kControlCount), excluded_(excluded), found_(found) {
  const std::string root = console.InstalledPath();
  found_.Load(root);
  excluded_.Load(root);
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& name : excluded_.names()) right_.push_back({name, false});
  }
  // The right list is reported before the listener is registered and before the left fill starts,
  // so it can be drawn while the left list is still empty.
  Notify({Aspect::kRows, kRightList});
  console.AddFrameListener(this);
  workers().StartOne([this](CancelToken& token) { FillLeft(&token); });
}

ExcludePage::~ExcludePage() {
  // The listener is removed first and the workers are stopped next, so no fill is touching the
  // lists or the stores while they are saved.
  console().RemoveFrameListener(this);
  StopWorkers();
  const std::string root = console().InstalledPath();
  if (root.empty()) return;
  found_.Save(root);
  excluded_.Save(root);
}

std::vector<ExcludePage::Row> ExcludePage::rows(List list) const {
  std::lock_guard<std::mutex> lock(mu_);
  return list == kLeftList ? left_ : right_;
}

size_t ExcludePage::row_count(List list) const {
  std::lock_guard<std::mutex> lock(mu_);
  return (list == kLeftList ? left_ : right_).size();
}

bool ExcludePage::row(List list, size_t index, Row* out) const {
  std::lock_guard<std::mutex> lock(mu_);
  const std::vector<Row>& rows = list == kLeftList ? left_ : right_;
  if (index >= rows.size()) return false;
  *out = rows[index];
  return true;
}

bool ExcludePage::select_all(List list) const {
  std::lock_guard<std::mutex> lock(mu_);
  return select_all_[list];
}

void ExcludePage::FillLeft(const CancelToken* token) {
  // Fills are numbered under the lock as they begin. For example, fill 1 (the constructor's) and
  // fill 2 (a collection's end) overlap and fill 2 ends first: fill_in_place_ becomes 2, and fill
  // 1 is then dropped as stale.
  uint64_t fill;
  {
    std::lock_guard<std::mutex> lock(mu_);
    fill = ++fills_started_;
  }
  std::vector<Row> fresh;
  for (const auto& [name, host] : found_.Snapshot()) {
    if (token && token->cancelled()) return;
    platform::CourtesyPause(kFillPauseMs);
    fresh.push_back({name, false});
  }
  {
    // The exclusion list is read under the page lock, which Exclude holds
    // while it changes the list: a name excluded during the fill stays out.
    std::lock_guard<std::mutex> lock(mu_);
    // Two fills may overlap (the first one and a collection's end): one
    // that began before the list in place was made is stale.
    if (fill < fill_in_place_) return;
    fill_in_place_ = fill;
    // Filtering ignores letter case, so a found name that differs from an excluded one only in
    // case stays out of the left list.
    std::erase_if(fresh, [this](const Row& row) { return excluded_.ContainsIgnoringCase(row.name); });
    left_ = std::move(fresh);
    select_all_[kLeftList] = false;
  }
  Notify({Aspect::kRows, kLeftList});
}

void ExcludePage::RefillFoundList() { FillLeft(); }

void ExcludePage::OnCollectionEnded(bool /*from_options*/) { FillLeft(); }

bool ExcludePage::SetRowChecked(List list, size_t row, bool checked) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Row>& rows = list == kLeftList ? left_ : right_;
    if (row >= rows.size()) return false;
    rows[row].checked = checked;
  }
  Notify({Aspect::kSelection, list});
  return true;
}

void ExcludePage::SetSelectAll(List list, bool checked) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    select_all_[list] = checked;
    for (Row& r : list == kLeftList ? left_ : right_) r.checked = checked;
  }
  Notify({Aspect::kSelection, list});
}

int ExcludePage::Move(List from) {
  int moved = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Row>& source = from == kLeftList ? left_ : right_;
    std::vector<Row>& target = from == kLeftList ? right_ : left_;
    // For rows [a checked, b, c checked]: a is moved and erased, b shifts to index 0 and is
    // skipped, then c is moved. The source ends as [b] and 2 is returned; moved rows arrive
    // unchecked at the end of the target.
    for (size_t i = 0; i < source.size();) {
      if (!source[i].checked) {
        ++i;
        continue;
      }
      const std::string name = source[i].name;
      if (from == kLeftList)
        excluded_.Append(name);
      else
        excluded_.RemoveFirst(name);
      target.push_back({name, false});
      source.erase(source.begin() + static_cast<std::ptrdiff_t>(i));  // the next row takes index i
      ++moved;
    }
    // Both lists have changed, so both Select All boxes are cleared whichever list was the source.
    select_all_[0] = select_all_[1] = false;
  }
  return moved;
}

int ExcludePage::MoveAndReport(List from, const char* none, const char* moved_text, const char* monitor_text) {
  const int moved = Move(from);
  if (moved == 0) {
    Status(none);
  } else {
    Status(moved_text);
    Status(monitor_text);
  }
  // The controls are enabled and both lists reported even when nothing moved.
  SetEnabled({kExclude, kInclude, kSelectAllLeft, kSelectAllRight}, true);
  Notify({Aspect::kRows, kLeftList});
  Notify({Aspect::kRows, kRightList});
  return moved;
}

int ExcludePage::Exclude() {
  return MoveAndReport(kLeftList, "Please select spyware(s) that you want to Exclude while scanning.",
                       "Spyware(s) excluded Successfully",
                       "To exclude these spyware(s) in Active Monitoring Please Disable and Enable Active Protection.");
}

int ExcludePage::Include() {
  return MoveAndReport(kRightList, "Please select spywares that you want to include while scanning.",
                       "Spywares included Successfully",
                       "To include these spyware(s) in Active Monitoring Please Disable and Enable Active Protection.");
}

}  // namespace vxadmin::pages
