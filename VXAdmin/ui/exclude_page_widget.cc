/*
 * Builds the Exclude tab: two check-box tables side by side with the Exclude and Include buttons
 * between them. Every cell, check mark and row count is asked of ExcludePage when drawn, and every
 * click goes to a page method. Page changes come back through ApplyPage, which refreshes the
 * affected table and its Select All box.
 */
#include "VXAdmin/ui/exclude_page_widget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "VXAdmin/ui/row_table_model.h"
#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {

using pages::ExcludePage;

ExcludePageWidget::ExcludePageWidget(UiGate* gate, ExcludePage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page) {
  setObjectName("ExcludePage");
  auto* intro = new QLabel(
      "Exclude the selected spywares.You can select spywares you don't want to scan next time when "
      "you scan your PC.",
      this);
  intro->setWordWrap(true);

  // Both arrays are indexed by the List value, as are the member arrays below, so kLeftList and
  // kRightList must be 0 and 1.
  const char* titles[2] = {"Spywares List", "Excluded Spywares List"};
  const int select_controls[2] = {ExcludePage::kSelectAllLeft, ExcludePage::kSelectAllRight};
  QVBoxLayout* panels[2] = {};
  for (ExcludePage::List list : {ExcludePage::kLeftList, ExcludePage::kRightList}) {
    RowTableModel::Source source;
    // Each lambda captures list by value, so each model reads only its own list.
    source.count = [this, list] { return page_->row_count(list); };
    source.cell = [this, list](size_t row, int) {
      ExcludePage::Row r;
      // A row the page cannot give shows an empty name, and is shown unchecked below.
      return page_->row(list, row, &r) ? r.name : std::string();
    };
    source.checked = [this, list](size_t row) {
      ExcludePage::Row r;
      return page_->row(list, row, &r) && r.checked;
    };
    source.set_checked = [this, list](size_t row, bool checked) {
      page_->SetRowChecked(list, row, checked);
    };
    // One column, data column 0, width 320; the cell callback ignores the column.
    rows_[list] = new RowTableModel({{"Spyware List", 0, 320}}, source, this);
    tables_[list] = MakeTable(rows_[list], titles[list], this);
    tables_[list]->setAlternatingRowColors(false);

    auto* title = new QLabel(titles[list], this);
    title->setObjectName("PanelTitle");
    title->setBuddy(tables_[list]);
    select_all_[list] = new QCheckBox("Select All", this);
    select_all_[list]->setAccessibleName(QString("Select All ") + titles[list]);
    select_all_[list]->setToolTip(QString("To check or uncheck every spyware of the ") +
                                  titles[list]);
    Bind(select_all_[list], select_controls[list]);
    // clicked fires only for the operator, so ApplyList's setChecked does not call back into the
    // page.
    connect(select_all_[list], &QCheckBox::clicked, this,
            [this, list](bool on) { page_->SetSelectAll(list, on); });

    panels[list] = new QVBoxLayout;
    panels[list]->addWidget(title);
    panels[list]->addWidget(tables_[list], 1);
    panels[list]->addWidget(select_all_[list]);
  }

  exclude_ = MakeButton("Exclude",
                        "To add spywares which should be excluded for next scan in Exclude list",
                        this, true);
  include_ = MakeButton("Include", "To remove spywares from Exclude list", this);
  exclude_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  include_->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  Bind(exclude_, ExcludePage::kExclude);
  Bind(include_, ExcludePage::kInclude);
  connect(exclude_, &QPushButton::clicked, this, [this] { page_->Exclude(); });
  connect(include_, &QPushButton::clicked, this, [this] { page_->Include(); });
  // Both buttons take the wider width so they line up in the middle column.
  const int button_width = std::max(exclude_->sizeHint().width(), include_->sizeHint().width());
  exclude_->setMinimumWidth(button_width);
  include_->setMinimumWidth(button_width);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  buttons->addWidget(exclude_);
  buttons->addWidget(include_);
  buttons->addStretch();

  auto* lists = new QHBoxLayout;
  // Equal stretch splits spare width evenly between the lists; the button column keeps its size.
  lists->addLayout(panels[ExcludePage::kLeftList], 1);
  lists->addSpacing(6);
  lists->addLayout(buttons);
  lists->addSpacing(6);
  lists->addLayout(panels[ExcludePage::kRightList], 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addSpacing(4);
  layout->addLayout(lists, 1);

  // Tab order follows the screen: left table, its Select All, Exclude, Include, then the right
  // table and its Select All.
  setTabOrder(tables_[0], select_all_[0]);
  setTabOrder(select_all_[0], exclude_);
  setTabOrder(exclude_, include_);
  setTabOrder(include_, tables_[1]);
  setTabOrder(tables_[1], select_all_[1]);
}

// With item -1 both lists are refreshed; otherwise only list `item`, for example 1 is the right
// list.
void ExcludePageWidget::ApplyList(pages::Aspect aspect, int item) {
  for (ExcludePage::List list : {ExcludePage::kLeftList, ExcludePage::kRightList}) {
    if (item != -1 && item != list) continue;
    // A row change rebuilds the model; a selection change only repaints the check marks.
    if (aspect == pages::Aspect::kRows)
      rows_[list]->Reset();
    else
      rows_[list]->ChecksChanged();
    // Select All follows the page's state after every change, whether made by the box or by row
    // checks.
    select_all_[list]->setChecked(page_->select_all(list));
  }
}

void ExcludePageWidget::ApplyPage(const pages::PageChange& change) {
  // The other aspects are ignored, since this page has no tree or combo boxes.
  if (change.aspect == pages::Aspect::kRows || change.aspect == pages::Aspect::kSelection)
    ApplyList(change.aspect, change.item);
}

}  // namespace vxadmin::ui
