// RowTableModel: a list of a page model's result rows as a Qt table model,
// owner-data style: no row is copied into the model, each cell is asked of
// the page when the view draws it, so a list of 50,000 rows costs nothing
// until it is scrolled. The first column carries the row's check box when
// the page's rows have one.
//
// The row count is taken when the page reports that its rows changed
// (Reset); cells of rows that have gone meanwhile come back empty.
#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <string>
#include <vector>

namespace vxadmin::ui {

struct TableColumn {
  QString title;
  int source;  // the page's column number
  int width;   // pixels at 100% scale; 0 hides the column
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;  // of the cells
};

class RowTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Source {
    std::function<size_t()> count;
    std::function<std::string(size_t row, int column)> cell;
    // Null when the rows have no check boxes.
    std::function<bool(size_t row)> checked;
    std::function<void(size_t row, bool checked)> set_checked;
  };
  RowTableModel(std::vector<TableColumn> columns, Source source, QObject* parent = nullptr);

  const std::vector<TableColumn>& columns() const { return columns_; }

  // The page's rows changed (their number or content).
  void Reset();
  // The page's check marks changed.
  void ChecksChanged();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  std::vector<TableColumn> columns_;
  Source source_;
  int rows_ = 0;
};

}  // namespace vxadmin::ui
