// The "Scan History" tab: the client tree, which scans to list (the last,
// the last three or all) with Show and Export, the clear option with
// Clear, and the stored scans of the selected machines, newest first. A
// click on a column heading sorts the list by that column.
#pragma once

#include <functional>
#include <string>

#include "VXAdmin/pages/scan_history_page.h"
#include "VXAdmin/ui/page_widget.h"

class QComboBox;
class QPushButton;
class QTableView;

namespace vxadmin::ui {

class RowTableModel;

class ScanHistoryPageWidget : public PageWidget {
  Q_OBJECT
 public:
  ScanHistoryPageWidget(UiGate* gate, pages::ScanHistoryPage* page, QWidget* parent = nullptr);

  // How the export file is opened (tests record it); by default the page
  // opens it with the shell.
  void SetOpener(std::function<void(const std::string& path)> open);

  QComboBox* history_combo() const { return history_; }
  QComboBox* clear_combo() const { return clear_option_; }
  QPushButton* show_button() const { return show_; }
  QPushButton* export_button() const { return export_; }
  QPushButton* clear_button() const { return clear_; }
  QTableView* list() const { return list_; }

 protected:
  void ApplyPage(const pages::PageChange& change) override;

 private:
  void ClickColumn(int column);
  void Export();

  pages::ScanHistoryPage* const page_;
  std::function<void(const std::string& path)> open_;
  QComboBox* history_ = nullptr;
  QComboBox* clear_option_ = nullptr;
  QPushButton* show_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* clear_ = nullptr;
  QTableView* list_ = nullptr;
  RowTableModel* rows_ = nullptr;
  // The column the rows are ordered by (-1: as listed) and how.
  int sorted_column_ = -1;
  bool sorted_ascending_ = true;
  bool sorting_ = false;  // inside a column click
};

}  // namespace vxadmin::ui
