// The "Exclude" tab: the spywares found on clients ("Spywares List") and
// the exclusion list ("Excluded Spywares List"), each with check boxes and
// a "Select All" box, and the Exclude and Include buttons that move the
// checked names from one list to the other. The page has no client tree.
#pragma once

#include "VXAdmin/pages/exclude_page.h"
#include "VXAdmin/ui/page_widget.h"

class QCheckBox;
class QPushButton;
class QTableView;

namespace vxadmin::ui {

class RowTableModel;

class ExcludePageWidget : public PageWidget {
  Q_OBJECT
 public:
  ExcludePageWidget(UiGate* gate, pages::ExcludePage* page, QWidget* parent = nullptr);

  QTableView* list(pages::ExcludePage::List list) const { return tables_[list]; }
  QCheckBox* select_all(pages::ExcludePage::List list) const { return select_all_[list]; }
  QPushButton* exclude_button() const { return exclude_; }
  QPushButton* include_button() const { return include_; }

  // No client tree to reload.
  void ReloadTree() override {}

 protected:
  void ApplyPage(const pages::PageChange& change) override;

 private:
  // A change of list `item` (-1: both).
  void ApplyList(pages::Aspect aspect, int item);

  pages::ExcludePage* const page_;
  RowTableModel* rows_[2] = {};
  QTableView* tables_[2] = {};
  QCheckBox* select_all_[2] = {};
  QPushButton* exclude_ = nullptr;
  QPushButton* include_ = nullptr;
};

}  // namespace vxadmin::ui
