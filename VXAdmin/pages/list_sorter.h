// ListSorter: the order of a list's rows by the text of one column, as the
// scan history and active monitor pages sort their lists.
//
// Each row's text is read once. Kinds:
//   text    case-insensitive comparison;
//   number  the texts' integer values (atol) compared;
//   date    the texts read as dates and times under the locale; texts that
//           do not convert sort before every date and equal among
//           themselves, so the order stays a total one.
// Descending reverses the comparison. Rows that compare equal keep their
// order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "VXAdmin/shell/locale_date.h"

namespace vxadmin::pages {

enum class SortKind { kText, kNumber, kDate };

// The row indexes 0..count-1 in sorted order; `text(i)` is row i's text.
std::vector<size_t> ListSorter(size_t count, const std::function<std::string(size_t)>& text, SortKind kind,
                               bool ascending, const DateLocale& locale);

// Reorders `rows` by `order` (as returned above).
template <typename Row>
void ApplyOrder(std::vector<Row>* rows, const std::vector<size_t>& order) {
  std::vector<Row> sorted;
  sorted.reserve(order.size());
  for (size_t i : order) sorted.push_back(std::move((*rows)[i]));
  rows->swap(sorted);
}

}  // namespace vxadmin::pages
