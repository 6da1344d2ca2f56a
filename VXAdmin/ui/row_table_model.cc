/*
 * Serves table cells by calling the Source callbacks whenever a view asks. The model keeps only a
 * row count, taken at construction and again on each Reset. Views learn of changes in just two
 * ways: Reset, which is a full model reset, and ChecksChanged, which refreshes the check state of
 * column 0.
 */
#include "VXAdmin/ui/row_table_model.h"

#include <climits>

namespace vxadmin::ui {

RowTableModel::RowTableModel(std::vector<TableColumn> columns, Source source, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), source_(std::move(source)) {
  // Qt counts rows as int, so a larger count is clamped; e.g. 3,000,000,000 rows become
  // 2,147,483,647.
  rows_ = static_cast<int>(std::min<size_t>(source_.count(), INT_MAX));
}

// beginResetModel must come before rows_ changes so views drop their indexes while the old count
// still holds.
void RowTableModel::Reset() {
  beginResetModel();
  rows_ = static_cast<int>(std::min<size_t>(source_.count(), INT_MAX));
  endResetModel();
}

void RowTableModel::ChecksChanged() {
  // Nothing is signalled when there are no rows or no check callback; otherwise one dataChanged
  // over column 0, rows 0 to rows_ - 1, covers every box.
  if (rows_ == 0 || !source_.checked) return;
  emit dataChanged(index(0, 0), index(rows_ - 1, 0), {Qt::CheckStateRole});
}

int RowTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int RowTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RowTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  const size_t row = static_cast<size_t>(index.row());
  // Display and tooltip share the cell text, so a cell cut off by its column width shows in full
  // on hover.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return QString::fromStdString(source_.cell(row, columns_[index.column()].source));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[index.column()].alignment);
  if (role == Qt::CheckStateRole && index.column() == 0 && source_.checked)
    return source_.checked(row) ? Qt::Checked : Qt::Unchecked;
  return {};
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return columns_[section].title;
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The box becomes editable only when set_checked is given; with checked alone, column 0 shows
  // marks the user cannot change.
  if (index.column() == 0 && source_.set_checked) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool RowTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Any value other than Qt::Checked, a partial check included, is stored as unchecked.
  if (role != Qt::CheckStateRole || index.column() != 0 || !source_.set_checked || index.row() >= rows_)
    return false;
  // The page reports the new mark (kSelection), which redraws the rows.
  source_.set_checked(static_cast<size_t>(index.row()), value.toInt() == Qt::Checked);
  return true;
}

}  // namespace vxadmin::ui
