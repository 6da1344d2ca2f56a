// The "Active monitor log" tab: the client tree, the period with Show
// (which fetches the monitor's logs from the selected clients, then lists
// what the store holds), the clear option with Clear, the fetch's progress
// and counts, and the monitor's events of the selected machines. A click
// on a column heading sorts the list by that column.
#pragma once

#include "VXAdmin/pages/active_monitor_log_page.h"
#include "VXAdmin/ui/page_widget.h"

class QComboBox;
class QPushButton;
class QTableView;

namespace vxadmin::ui {

class RowTableModel;

class MonitorLogPageWidget : public PageWidget {
  Q_OBJECT
 public:
  MonitorLogPageWidget(UiGate* gate, pages::ActiveMonitorLogPage* page, QWidget* parent = nullptr);

  QComboBox* period_combo() const { return period_; }
  QComboBox* clear_combo() const { return clear_option_; }
  QPushButton* show_button() const { return show_; }
  QPushButton* clear_button() const { return clear_; }
  QTableView* list() const { return list_; }

 protected:
  void ApplyPage(const pages::PageChange& change) override;

 private:
  void ClickColumn(int column);

  pages::ActiveMonitorLogPage* const page_;
  QComboBox* period_ = nullptr;
  QComboBox* clear_option_ = nullptr;
  QPushButton* show_ = nullptr;
  QPushButton* clear_ = nullptr;
  QTableView* list_ = nullptr;
  RowTableModel* rows_ = nullptr;
  bool sorting_ = false;  // inside a column click
  // The column the rows are ordered by (-1: as listed) and how.
  int sorted_column_ = -1;
  bool sorted_ascending_ = true;
};

}  // namespace vxadmin::ui
