/*
 * Builds the Scan History tab over ScanHistoryPage. A tree selection, a combo choice or a button
 * click each forwards to one page call, and the stored-scans table reads its rows from the page
 * through RowTableModel. ApplyPage reflects page changes back: kRows resets the table and, unless
 * a heading click is in progress, clears the sort arrow; kControls sets both combos with signals
 * blocked. ClickColumn raises sorting_ around the page call so that a row change reported during
 * that call keeps the arrow. Export either lets the page open the file or passes the path to the
 * installed opener.
 */
#include "VXAdmin/ui/scan_history_page_widget.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/row_table_model.h"
#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {

using pages::ScanHistoryPage;

ScanHistoryPageWidget::ScanHistoryPageWidget(UiGate* gate, ScanHistoryPage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page) {
  setObjectName("ScanHistoryPage");
  auto* tree = MakeTree();
  connect(tree, &ClientTreeView::treeItemSelected, this, [this](int id) { page_->OnSelectionChanged(id); });

  // Which scans to list, and the list's export.
  history_ = MakeCombo(TextList(pages::kHistoryOptionItems), "Scans to list", this);
  Bind(history_, ScanHistoryPage::kHistoryCombo);
  // The combo index is cast straight to HistoryOption, so the items of kHistoryOptionItems must
  // follow that enumeration's order; activated fires only on a user choice, not on
  // setCurrentIndex.
  connect(history_, &QComboBox::activated, this,
          [this](int index) { page_->SetHistoryOption(static_cast<pages::HistoryOption>(index)); });
  show_ = MakeButton("Show", "To display the latest contents from server in list control \r\n according to selected option",
                     this, true);
  export_ = MakeButton("Export", "To export Scan History according to the option selected", this);
  Bind(show_, ScanHistoryPage::kShow);
  Bind(export_, ScanHistoryPage::kExport);
  connect(show_, &QPushButton::clicked, this, [this] { page_->Show(); });
  connect(export_, &QPushButton::clicked, this, [this] { Export(); });
  auto* list_box = MakeGroup("Scan History", {history_, show_, export_}, this);

  // Clearing the stored history of the selected machines.
  clear_option_ = MakeCombo(TextList(pages::kHistoryClearItems), "History to keep", this);
  Bind(clear_option_, ScanHistoryPage::kClearCombo);
  connect(clear_option_, &QComboBox::activated, this,
          [this](int index) { page_->SetClearOption(static_cast<pages::HistoryClearOption>(index)); });
  clear_ = MakeButton("Clear", "To Clear scan history of selected Remote machine according to the option selected",
                      this);
  Bind(clear_, ScanHistoryPage::kClear);
  connect(clear_, &QPushButton::clicked, this, [this] { page_->Clear(); });
  auto* clear_box = MakeGroup("Clear History", {clear_option_, clear_}, this);

  auto* choices = new QHBoxLayout;
  choices->addWidget(list_box);
  choices->addWidget(clear_box);
  choices->addStretch();

  std::vector<TableColumn> columns;
  for (int c = 0; c < pages::kHistoryColumnCount; ++c) {
    // The four counts stand centred under their headings.
    const Qt::Alignment align = c >= pages::kHistoryFound ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
    columns.push_back({pages::kHistoryColumns[c].title, c, pages::kHistoryColumns[c].width, align});
  }
  RowTableModel::Source source;
  // No checked or set_checked callbacks are given, so this table has no check boxes.
  source.count = [this] { return page_->RowCount(); };
  source.cell = [this](size_t row, int column) { return page_->CellText(row, column); };
  rows_ = new RowTableModel(columns, source, this);
  list_ = MakeTable(rows_, "Stored scans", this);
  // Clicks on headings go to ClickColumn, and the page does the ordering; the view itself sorts
  // nothing.
  list_->horizontalHeader()->setSectionsClickable(true);
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { ClickColumn(column); });

  auto* right = new QVBoxLayout;
  right->addLayout(choices);
  right->addWidget(list_, 1);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(MakeTreePanel(tree, this));
  layout->addLayout(right, 1);

  setTabOrder(tree, history_);
  setTabOrder(history_, show_);
  setTabOrder(show_, export_);
  setTabOrder(export_, clear_option_);
  setTabOrder(clear_option_, clear_);
  setTabOrder(clear_, list_);
}

void ScanHistoryPageWidget::SetOpener(std::function<void(const std::string& path)> open) { open_ = std::move(open); }

// With no opener, Export(true) lets the page open the file itself. With an opener, Export(false)
// returns the path, and the opener is called only for a non-empty path.
void ScanHistoryPageWidget::Export() {
  if (!open_) {
    page_->Export(true);
    return;
  }
  const std::string path = page_->Export(false);
  if (!path.empty()) open_(path);
}

// sorting_ is true only for the length of the page call. After the call, sort_ascending reflects
// the direction the click chose. A column outside kHistoryMachine to kHistoryQuarantined leaves
// the stored column and direction as they were, and the arrow is redrawn with them.
void ScanHistoryPageWidget::ClickColumn(int column) {
  sorting_ = true;
  page_->ClickColumn(column);
  sorting_ = false;
  // "Spy Recovered" orders nothing: the arrow stays where the order is.
  if (column >= pages::kHistoryMachine && column <= pages::kHistoryQuarantined) {
    sorted_column_ = column;
    sorted_ascending_ = page_->sort_ascending();
  }
  ShowSortColumn(list_, sorted_column_, sorted_ascending_);
}

void ScanHistoryPageWidget::ApplyPage(const pages::PageChange& change) {
  switch (change.aspect) {
    case pages::Aspect::kRows:
      // The count is always refreshed. The arrow is cleared only when the new rows did not come
      // from a heading click.
      rows_->Reset();
      if (!sorting_) {
        // Listed anew: newest first, by no column.
        sorted_column_ = -1;
        ShowSortColumn(list_, -1, true);
      }
      break;
    case pages::Aspect::kControls: {
      // Both combos are blocked so that their change signals do not carry the page's own values
      // back as edits.
      const QSignalBlocker block_history(history_), block_clear(clear_option_);
      history_->setCurrentIndex(static_cast<int>(page_->history_option()));
      clear_option_->setCurrentIndex(static_cast<int>(page_->clear_option()));
      break;
    }
    default:
      break;
  }
}

}  // namespace vxadmin::ui
