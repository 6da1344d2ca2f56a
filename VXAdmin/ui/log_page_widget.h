// The "Log Management" tab: the client tree, the period and status
// filters with Show and Export, the clear option with Clear, the logged
// spy items of the selected machines (owner data: the list asks the page
// for each cell it draws, so tens of thousands of rows cost no item each),
// their check marks with "Select All", and the spy operations Delete,
// Quarantine and Recover on the checked items. A click on a column heading
// sorts the rows through the page.
//
// The list drives the threat information popup, which lies over the
// client tree: each row the pointer comes over, with its spy name, and the
// pointer leaving the list (also reported as rowHovered and
// pointerLeftList). The popup is made on the first hover.
#pragma once

#include <functional>
#include <string>

#include "VXAdmin/pages/log_page.h"
#include "VXAdmin/ui/page_widget.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableView;

namespace vxadmin::ui {

class RowTableModel;
class ThreatPopup;

class LogPageWidget : public PageWidget {
  Q_OBJECT
 public:
  LogPageWidget(UiGate* gate, pages::LogPage* page, QWidget* parent = nullptr);

  // How the export file is opened (tests record it); by default the page
  // opens it with the shell.
  void SetOpener(std::function<void(const std::string& path)> open);

  QComboBox* period_combo() const { return period_; }
  QComboBox* status_combo() const { return status_; }
  QComboBox* clear_combo() const { return clear_option_; }
  QPushButton* show_button() const { return show_; }
  QPushButton* export_button() const { return export_; }
  QPushButton* clear_button() const { return clear_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* quarantine_button() const { return quarantine_; }
  QPushButton* recover_button() const { return recover_; }
  QCheckBox* select_all() const { return select_all_; }
  QTableView* list() const { return list_; }
  RowTableModel* rows() const { return rows_; }
  // Null until the pointer first came over a row.
  ThreatPopup* threat_popup() const { return popup_; }

 signals:
  // The pointer came over `row` (another than the one before, or any row
  // after it left the list), whose spy name column holds `spy_name`
  // (trimmed of blanks).
  void rowHovered(int row, const QString& spy_name);
  // The pointer left the list.
  void pointerLeftList();

 protected:
  void ApplyPage(const pages::PageChange& change) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ClickColumn(int column);
  void Export();
  void HoverRow(int row);
  void LeaveList();

  pages::LogPage* const page_;
  std::function<void(const std::string& path)> open_;
  QComboBox* period_ = nullptr;
  QComboBox* status_ = nullptr;
  QComboBox* clear_option_ = nullptr;
  QPushButton* show_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* quarantine_ = nullptr;
  QPushButton* recover_ = nullptr;
  QCheckBox* select_all_ = nullptr;
  QTableView* list_ = nullptr;
  RowTableModel* rows_ = nullptr;
  bool sorting_ = false;  // inside a call that sorts the rows
  // The column the rows are ordered by (-1: as listed) and how.
  int sorted_column_ = -1;
  bool sorted_ascending_ = true;
  int hovered_row_ = -1;  // the row the pointer is over, -1 none
  ThreatPopup* popup_ = nullptr;
};

}  // namespace vxadmin::ui
