/*
 * Builds the Log Management tab and passes each user action to LogPage, then mirrors the page's
 * changes in ApplyPage. The table model asks the page for each cell as it is drawn. sorting_ is
 * true only while the page is inside a call that sorts, so ApplyPage can tell a reordering from a
 * new listing. The heading arrow then follows the sort, or goes back after a refused click. Table
 * hover and Leave events feed a ThreatPopup, made on the first hover, and the two signals.
 */
#include "VXAdmin/ui/log_page_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "VXAdmin/help/threat_info.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/row_table_model.h"
#include "VXAdmin/ui/threat_popup.h"
#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {

using pages::LogPage;

LogPageWidget::LogPageWidget(UiGate* gate, LogPage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page) {
  setObjectName("LogPage");
  auto* tree = MakeTree();
  // The tree passes the selected item's id on to the page.
  connect(tree, &ClientTreeView::treeItemSelected, this, [this](int id) { page_->OnSelectionChanged(id); });

  // What to list, and its export.
  period_ = MakeCombo(TextList(pages::kLogPeriodItems), "Period", this);
  status_ = MakeCombo(TextList(pages::kLogStatusItems), "Status", this);
  Bind(period_, LogPage::kPeriodCombo);
  Bind(status_, LogPage::kStatusCombo);
  // activated fires only for the operator, so setting indexes in ApplyPage does not call back; the
  // combo's item order must match pages::LogPeriod.
  connect(period_, &QComboBox::activated, this,
          [this](int index) { page_->SetPeriod(static_cast<pages::LogPeriod>(index)); });
  connect(status_, &QComboBox::activated, this,
          [this](int index) { page_->SetStatusFilter(status_->itemText(index).toStdString()); });
  show_ = MakeButton("Show",
                     "To display the latest contents from server in list control \r\n according to selected option",
                     this, true);
  export_ = MakeButton("Export", "To Export log according to selected option", this);
  Bind(show_, LogPage::kShow);
  Bind(export_, LogPage::kExport);
  connect(show_, &QPushButton::clicked, this, [this] { page_->ShowLog(); });
  connect(export_, &QPushButton::clicked, this, [this] { Export(); });
  auto* show_box = MakeGroup("Show Log",
                             {MakeCaption("&Period:", period_, this), period_, nullptr,
                              MakeCaption("S&tatus:", status_, this), status_, nullptr, show_, export_},
                             this);

  // Clearing the stored logs of the selected machines.
  clear_option_ = MakeCombo(TextList(pages::kLogClearItems), "Logs to keep", this);
  Bind(clear_option_, LogPage::kClearCombo);
  connect(clear_option_, &QComboBox::activated, this,
          [this](int index) { page_->SetClearOption(static_cast<pages::LogClearOption>(index)); });
  clear_ = MakeButton("Clear", "To clear log from server according to selected option", this);
  Bind(clear_, LogPage::kClear);
  connect(clear_, &QPushButton::clicked, this, [this] { page_->Clear(); });
  auto* clear_box = MakeGroup("Clear Log", {clear_option_, clear_}, this);

  auto* choices = new QHBoxLayout;
  choices->addWidget(show_box);
  choices->addWidget(clear_box);
  choices->addStretch();

  auto* progress = MakeProgress();

  // The rows: every cell is asked of the page when it is drawn.
  std::vector<TableColumn> columns;
  for (int c = 0; c < pages::kLogColumnCount; ++c) {
    // The threat level column is centred; the others are left-aligned.
    const Qt::Alignment align = c == pages::kLogThreatLevel ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
    columns.push_back({pages::kLogColumns[c].title, c, pages::kLogColumns[c].width, align});
  }
  RowTableModel::Source source;
  source.count = [this] { return page_->RowCount(); };
  source.cell = [this](size_t row, int column) { return page_->CellText(row, column); };
  source.checked = [this](size_t row) { return page_->RowChecked(row); };
  source.set_checked = [this](size_t row, bool checked) {
    // The page only offers a toggle, so it is called only when the state differs, and setting the
    // same value twice changes nothing.
    if (page_->RowChecked(row) != checked) page_->ToggleRowCheck(row);
  };
  rows_ = new RowTableModel(columns, source, this);
  list_ = MakeTable(rows_, "Logged spywares", this);
  // Heading clicks go to the page, which does the sorting; the view does not sort itself.
  list_->horizontalHeader()->setSectionsClickable(true);
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { ClickColumn(column); });
  // The row under the pointer, for the threat information popup.
  list_->setMouseTracking(true);
  // entered reports only rows being entered, so the filter catches the pointer leaving the list;
  // mouse tracking makes entered fire with no button held.
  list_->installEventFilter(this);
  connect(list_, &QTableView::entered, this, [this](const QModelIndex& index) { HoverRow(index.row()); });

  select_all_ = new QCheckBox("Select All", this);
  select_all_->setToolTip("To check or uncheck every spyware in the list");
  Bind(select_all_, LogPage::kSelectAll);
  connect(select_all_, &QCheckBox::clicked, this, [this](bool on) { page_->SetSelectAll(on); });
  delete_ = MakeButton("Delete", "To delete selected spywares", this);
  quarantine_ = MakeButton("Quarantine", " To quarantine selected spywares", this);
  recover_ = MakeButton("Recover", "To restore the spywares that have been quarantined ", this);
  Bind(delete_, LogPage::kDelete);
  Bind(quarantine_, LogPage::kQuarantine);
  Bind(recover_, LogPage::kRecover);
  // Each sorts the rows by worm before it starts.
  connect(delete_, &QPushButton::clicked, this, [this] {
    // Row changes reported while the operation runs count as a sort and show its column.
    sorting_ = true;
    page_->Delete();
    sorting_ = false;
  });
  connect(quarantine_, &QPushButton::clicked, this, [this] {
    sorting_ = true;
    page_->Quarantine();
    sorting_ = false;
  });
  connect(recover_, &QPushButton::clicked, this, [this] {
    sorting_ = true;
    page_->Recover();
    sorting_ = false;
  });
  auto* operations = new QHBoxLayout;
  operations->addWidget(select_all_);
  operations->addStretch();
  operations->addWidget(delete_);
  operations->addWidget(quarantine_);
  operations->addWidget(recover_);

  auto* right = new QVBoxLayout;
  right->addLayout(choices);
  right->addWidget(progress);
  right->addWidget(list_, 1);
  right->addLayout(operations);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(MakeTreePanel(tree, this));
  layout->addLayout(right, 1);

  setTabOrder(tree, period_);
  setTabOrder(period_, status_);
  setTabOrder(status_, show_);
  setTabOrder(show_, export_);
  setTabOrder(export_, clear_option_);
  setTabOrder(clear_option_, clear_);
  setTabOrder(clear_, list_);
  setTabOrder(list_, select_all_);
  setTabOrder(select_all_, delete_);
  setTabOrder(delete_, quarantine_);
  setTabOrder(quarantine_, recover_);
}

void LogPageWidget::SetOpener(std::function<void(const std::string& path)> open) { open_ = std::move(open); }

void LogPageWidget::Export() {
  // Without an opener the page opens the export itself; otherwise it only writes it, and an empty
  // path means there is nothing to open.
  if (!open_) {
    page_->ExportLog(true);
    return;
  }
  const std::string path = page_->ExportLog(false);
  if (!path.empty()) open_(path);
}

void LogPageWidget::ClickColumn(int column) {
  // A row change reported inside the page's call records the new column and direction.
  sorting_ = true;
  const bool sorted = page_->ClickColumn(column);
  sorting_ = false;
  // Refused (an operation runs, no rows, a hidden column): the arrow,
  // which the heading moved, goes back to the rows' order.
  if (!sorted) ShowSortColumn(list_, sorted_column_, sorted_ascending_);
}

void LogPageWidget::HoverRow(int row) {
  // A repeat of the same row is ignored, so popup and signal fire once per row; LeaveList resets
  // this to -1, so coming back to the same row reports it again.
  if (row < 0 || row == hovered_row_) return;
  hovered_row_ = row;
  const std::string name = page_->CellText(static_cast<size_t>(row), pages::kLogSpyName);
  if (!popup_) {
    // ThreatInfo.chm is looked for beside the program, then where help
    // files are registered.
    popup_ = new ThreatPopup(tree_view(), help::HelpSearch{
                                              help::ConsoleProgramFolder(page_->console().InstalledPath()), nullptr});
  }
  popup_->OnRowHovered(row, name);
  // The popup gets the name as the page gave it; the signal gets it trimmed.
  emit rowHovered(row, QString::fromStdString(name).trimmed());
}

void LogPageWidget::LeaveList() {
  hovered_row_ = -1;
  if (popup_) popup_->OnPointerLeft();
  emit pointerLeftList();
}

bool LogPageWidget::eventFilter(QObject* watched, QEvent* event) {
  // Leave is only observed; the event still goes on to the base filter.
  if (watched == list_ && event->type() == QEvent::Leave) LeaveList();
  return PageWidget::eventFilter(watched, event);
}

void LogPageWidget::ApplyPage(const pages::PageChange& change) {
  switch (change.aspect) {
    case pages::Aspect::kRows:
      rows_->Reset();
      // A sort (a heading, or an operation sorting by worm) shows its
      // column; rows listed anew have no column's order; rows taken out
      // keep the order they had.
      if (sorting_) {
        sorted_column_ = page_->sort_column();
        // The threat level runs the other way for the same direction.
        sorted_ascending_ = page_->sort_ascending() != (sorted_column_ == pages::kLogThreatLevel);
      } else if (page_->RowCount() == 0) {
        // An empty list drops the arrow; other row changes outside a sort keep the previous arrow.
        sorted_column_ = -1;
      }
      ShowSortColumn(list_, sorted_column_, sorted_ascending_);
      select_all_->setChecked(page_->select_all());
      break;
    case pages::Aspect::kSelection:
      rows_->ChecksChanged();
      select_all_->setChecked(page_->select_all());
      break;
    case pages::Aspect::kControls: {
      // The blockers silence the combos' signals while their indexes are set from the page.
      const QSignalBlocker block_period(period_), block_status(status_), block_clear(clear_option_);
      period_->setCurrentIndex(static_cast<int>(page_->period()));
      // A filter text not in the list gives index -1, which leaves no item current.
      status_->setCurrentIndex(status_->findText(QString::fromStdString(page_->status_filter())));
      clear_option_->setCurrentIndex(static_cast<int>(page_->clear_option()));
      select_all_->setChecked(page_->select_all());
      break;
    }
    // Other aspects have nothing to show here.
    default:
      break;
  }
}

}  // namespace vxadmin::ui
