// The "Scan" tab: the client tree, the scan kind and on-detection choices,
// Scan / Stop / Install/Update Client, the run's progress and counts, and
// the spywares the last run found with the spy operations on them.
#pragma once

#include "VXAdmin/pages/scan_page.h"
#include "VXAdmin/ui/page_widget.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace vxadmin::ui {

class RowTableModel;

class ScanPageWidget : public PageWidget {
  Q_OBJECT
 public:
  ScanPageWidget(UiGate* gate, pages::ScanPage* page, QWidget* parent = nullptr);

  QPushButton* scan_button() const { return scan_; }
  QPushButton* stop_button() const { return stop_; }
  QPushButton* install_button() const { return install_; }
  QPushButton* delete_button() const { return delete_; }
  QPushButton* quarantine_button() const { return quarantine_; }
  QCheckBox* select_all() const { return select_all_; }
  QTableView* results() const { return results_; }
  QButtonGroup* scan_kind() const { return kind_; }
  QButtonGroup* on_detection() const { return action_; }
  QLabel* total_label() const { return total_; }

 protected:
  void ApplyPage(const pages::PageChange& change) override;

 private:
  pages::ScanPage* const page_;
  QButtonGroup* kind_ = nullptr;
  QButtonGroup* action_ = nullptr;
  QPushButton* scan_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* install_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* quarantine_ = nullptr;
  QCheckBox* select_all_ = nullptr;
  QLabel* total_ = nullptr;
  QTableView* results_ = nullptr;
  RowTableModel* rows_ = nullptr;
};

}  // namespace vxadmin::ui
