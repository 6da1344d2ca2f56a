/*
 * Sorts row indexes rather than rows. Each text is read once into a key vector and the indexes are
 * stable-sorted by those keys; callers then reorder their rows with ApplyOrder.
 */
#include "VXAdmin/pages/list_sorter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>

#include "platform/strings.h"

namespace vxadmin::pages {

std::vector<size_t> ListSorter(size_t count, const std::function<std::string(size_t)>& text, SortKind kind,
                               bool ascending, const DateLocale& locale) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  if (kind == SortKind::kText) {
    std::vector<std::string> keys(count);
    for (size_t i = 0; i < count; ++i) keys[i] = text(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const int c = platform::CompareIgnoreCase(keys[a], keys[b]);
      return ascending ? c < 0 : c > 0;
    });
    return order;
  }
  std::vector<long long> keys(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string t = text(i);
    if (kind == SortKind::kNumber) {
      keys[i] = std::atol(t.c_str());
    } else {
      OleDate d;
      // A text that is not a date gets LLONG_MIN, so it comes first when ascending and last when
      // descending.
      keys[i] = locale.VarDateFromStr(t, &d) ? d.seconds() : LLONG_MIN;
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });
  return order;
}

}  // namespace vxadmin::pages
