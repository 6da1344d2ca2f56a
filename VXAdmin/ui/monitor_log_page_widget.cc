/*
 * Builds the active monitor log page over an ActiveMonitorLogPage model. The combos and buttons
 * forward the user's choices to the model, and the model's changes come back through ApplyPage to
 * redraw the rows and the combo selections. The table reads rows straight from the model through a
 * RowTableModel whose count and cell callbacks call the page. A heading click sets sorting_ around
 * the model's ClickColumn, so a row change reported meanwhile keeps the sort indicator, while any
 * other row change clears it.
 */
#include "VXAdmin/ui/monitor_log_page_widget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/row_table_model.h"
#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {

using pages::ActiveMonitorLogPage;

MonitorLogPageWidget::MonitorLogPageWidget(UiGate* gate, ActiveMonitorLogPage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page) {
  setObjectName("MonitorLogPage");
  auto* tree = MakeTree();
  // The selected tree item's id goes straight to the model.
  connect(tree, &ClientTreeView::treeItemSelected, this, [this](int id) { page_->OnSelectionChanged(id); });

  period_ = MakeCombo(TextList(pages::kMonitorPeriodItems), "Period", this);
  Bind(period_, ActiveMonitorLogPage::kPeriodCombo);
  // activated fires only on a user's choice, not on setCurrentIndex. The index is cast straight to
  // the enum, so the combo's items must stay in the enum's order.
  connect(period_, &QComboBox::activated, this,
          [this](int index) { page_->SetPeriod(static_cast<pages::MonitorPeriod>(index)); });
  show_ = MakeButton("Show",
                     "To display the latest contents from server in list control \r\n according to selected option",
                     this, true);
  Bind(show_, ActiveMonitorLogPage::kShow);
  connect(show_, &QPushButton::clicked, this, [this] { page_->ShowActiveMonitorLog(); });
  auto* show_box = MakeGroup("Show Log", {MakeCaption("&Period:", period_, this), period_, nullptr, show_}, this);

  clear_option_ = MakeCombo(TextList(pages::kMonitorClearItems), "Logs to keep", this);
  Bind(clear_option_, ActiveMonitorLogPage::kClearCombo);
  connect(clear_option_, &QComboBox::activated, this,
          [this](int index) { page_->SetClearOption(static_cast<pages::MonitorClearOption>(index)); });
  clear_ = MakeButton("Clear", "To clear log from server according to selected option", this);
  Bind(clear_, ActiveMonitorLogPage::kClear);
  connect(clear_, &QPushButton::clicked, this, [this] { page_->ClearActiveMonitorLog(); });
  auto* clear_box = MakeGroup("Clear Log", {clear_option_, clear_}, this);

  auto* choices = new QHBoxLayout;
  choices->addWidget(show_box);
  choices->addWidget(clear_box);
  choices->addStretch();

  auto* progress = MakeProgress();
  auto* counts = MakeCounts();

  std::vector<TableColumn> columns;
  for (int c = 0; c < pages::kMonitorColumnCount; ++c)
    columns.push_back({pages::kMonitorColumns[c].title, c, pages::kMonitorColumns[c].width});
  RowTableModel::Source source;
  source.count = [this] { return page_->RowCount(); };
  source.cell = [this](size_t row, int column) { return page_->CellText(row, column); };
  rows_ = new RowTableModel(columns, source, this);
  list_ = MakeTable(rows_, "Active monitor events", this);
  // The monitor's event types ("Process Terminated") read whole.
  list_->setColumnWidth(pages::kMonitorType, std::max(list_->columnWidth(pages::kMonitorType),
                                                       list_->fontMetrics().horizontalAdvance("Process Terminated") + 16));
  list_->horizontalHeader()->setSectionsClickable(true);
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { ClickColumn(column); });

  auto* right = new QVBoxLayout;
  right->addLayout(choices);
  right->addWidget(progress);
  right->addWidget(counts);
  right->addWidget(list_, 1);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(MakeTreePanel(tree, this));
  layout->addLayout(right, 1);

  setTabOrder(tree, period_);
  setTabOrder(period_, show_);
  setTabOrder(show_, clear_option_);
  setTabOrder(clear_option_, clear_);
  setTabOrder(clear_, list_);
}

void MonitorLogPageWidget::ClickColumn(int column) {
  // sorting_ is set only for the span of the model's call. The indicator is drawn again afterwards
  // from the stored column and direction.
  sorting_ = true;
  page_->ClickColumn(column);
  sorting_ = false;
  ShowSortColumn(list_, sorted_column_, sorted_ascending_);
}

void MonitorLogPageWidget::ApplyPage(const pages::PageChange& change) {
  switch (change.aspect) {
    // Resetting makes the view query the row count and cells from the model again.
    case pages::Aspect::kRows:
      rows_->Reset();
      // A row change during a column click takes the model's sort column and direction. Any other
      // row change shows the rows in listed order with no indicator.
      if (sorting_) {
        sorted_column_ = page_->sort_column();
        sorted_ascending_ = page_->sort_ascending();
      } else {
        sorted_column_ = -1;  // listed anew
      }
      ShowSortColumn(list_, sorted_column_, sorted_ascending_);
      break;
    case pages::Aspect::kControls: {
      // Both combos' signals are blocked while their indices follow the model, so these
      // programmatic changes reach no handler.
      const QSignalBlocker block_period(period_), block_clear(clear_option_);
      period_->setCurrentIndex(static_cast<int>(page_->period()));
      clear_option_->setCurrentIndex(static_cast<int>(page_->clear_option()));
      break;
    }
    default:
      break;
  }
}

}  // namespace vxadmin::ui
