/*
 * Builds the Scan tab over ScanPage. Radio groups, buttons and the Select All box forward user
 * clicks to the page. The results table reads row text and check marks from the page through
 * RowTableModel, and a user's tick goes back through SetRowChecked. ApplyPage brings the widgets
 * in line by aspect. kRows resets the table and refreshes the total and Select All. kSelection
 * refreshes only column 0's boxes and Select All. kControls refreshes the total and Select All.
 */
#include "VXAdmin/ui/scan_page_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "VXAdmin/pages/log_rows.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/row_table_model.h"
#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {

using pages::ScanPage;

ScanPageWidget::ScanPageWidget(UiGate* gate, ScanPage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page) {
  setObjectName("ScanPage");
  auto* tree = MakeTree();

  auto* kind_box = new QGroupBox("Type of Scan", this);
  kind_ = new QButtonGroup(this);
  auto* kind_layout = new QVBoxLayout(kind_box);
  // Ids follow the list order and are cast straight to ScanKind: 0 is Quick Scan, 1 is Full Scan.
  int id = 0;
  for (const char* text : {"Quick Scan", "Full Scan"}) {
    auto* radio = new QRadioButton(text, kind_box);
    kind_->addButton(radio, id++);
    kind_layout->addWidget(radio);
  }
  // button() returns null for an id not in the group, so the page's scan_kind must be 0 or 1 here.
  kind_->button(static_cast<int>(page_->scan_kind()))->setChecked(true);
  // idClicked fires only on user clicks, so the setChecked just above does not call the page.
  connect(kind_, &QButtonGroup::idClicked, this,
          [this](int kind) { page_->SetScanKind(static_cast<pages::ScanKind>(kind)); });

  auto* action_box = new QGroupBox("On Detection", this);
  action_ = new QButtonGroup(this);
  auto* action_layout = new QVBoxLayout(action_box);
  id = 0;
  // Ids 0, 1 and 2 (Log Only, Delete, Quarantine) are cast straight to OnDetection, so the order
  // must match that enumeration; the page's on_detection must be one of them.
  for (const char* text : {"Log Only", "Delete", "Quarantine"}) {
    auto* radio = new QRadioButton(text, action_box);
    action_->addButton(radio, id++);
    action_layout->addWidget(radio);
  }
  action_->button(static_cast<int>(page_->on_detection()))->setChecked(true);
  connect(action_, &QButtonGroup::idClicked, this,
          [this](int action) { page_->SetOnDetection(static_cast<pages::OnDetection>(action)); });

  scan_ = MakeButton("Scan", "To scan the selected client machines", this, true);
  stop_ = MakeButton("Stop", "To stop the running scan or installation", this);
  install_ = MakeButton("Install/Update Client", "To install or update the client service on the selected machines",
                        this);
  Bind(scan_, ScanPage::kScanButton);
  Bind(stop_, ScanPage::kStopButton);
  Bind(install_, ScanPage::kInstallButton);
  connect(scan_, &QPushButton::clicked, this, [this] { page_->StartScan(); });
  connect(stop_, &QPushButton::clicked, this, [this] { page_->Stop(); });
  connect(install_, &QPushButton::clicked, this, [this] { page_->StartInstallUpdate(); });

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(scan_);
  buttons->addWidget(stop_);
  buttons->addWidget(install_);
  buttons->addStretch();

  auto* choices = new QHBoxLayout;
  choices->addWidget(kind_box);
  choices->addWidget(action_box);
  choices->addLayout(buttons);
  choices->addStretch();

  auto* progress = MakeProgress();
  auto* counts = MakeCounts();

  // The results, drawn from the page's rows.
  using pages::LogColumn;
  // Each entry gives a heading, the page's column number passed to Cell, and a width in pixels;
  // all cells keep the default left alignment.
  std::vector<TableColumn> columns = {
      {"Machine Name", pages::kLogMachine, 110}, {"Threat Level", pages::kLogThreatLevel, 80},
      {"Spy Type", pages::kLogSpyType, 80},      {"Spy Name", pages::kLogSpyName, 110},
      {"Worm", pages::kLogWorm, 170},            {"Status", pages::kLogStatus, 100},
  };
  RowTableModel::Source source;
  source.count = [this] { return page_->row_count(); };
  source.cell = [this](size_t row, int column) { return page_->Cell(row, column); };
  // Both check callbacks are given, so column 0 shows a box the user can tick.
  source.checked = [this](size_t row) { return page_->RowChecked(row); };
  source.set_checked = [this](size_t row, bool checked) { page_->SetRowChecked(row, checked); };
  rows_ = new RowTableModel(columns, source, this);
  results_ = MakeTable(rows_, "Spywares found", this);
  Bind(results_, ScanPage::kResultsList);

  select_all_ = new QCheckBox("Select All", this);
  select_all_->setToolTip("To check or uncheck every spyware in the list");
  Bind(select_all_, ScanPage::kSelectAll);
  // clicked is emitted only by user action, so the setChecked calls in ApplyPage never reach
  // SetSelectAll.
  connect(select_all_, &QCheckBox::clicked, this, [this](bool on) { page_->SetSelectAll(on); });
  total_ = new QLabel(this);
  total_->setObjectName("TotalText");
  delete_ = MakeButton("Delete", "To delete selected spywares", this);
  quarantine_ = MakeButton("Quarantine", " To quarantine selected spywares", this);
  Bind(delete_, ScanPage::kDeleteButton);
  Bind(quarantine_, ScanPage::kQuarantineButton);
  connect(delete_, &QPushButton::clicked, this,
          [this] { page_->StartSpyOperation(pages::ScanSpyOperation::kDelete); });
  connect(quarantine_, &QPushButton::clicked, this,
          [this] { page_->StartSpyOperation(pages::ScanSpyOperation::kQuarantine); });
  auto* operations = new QHBoxLayout;
  operations->addWidget(select_all_);
  operations->addSpacing(12);
  operations->addWidget(total_);
  operations->addStretch();
  operations->addWidget(delete_);
  operations->addWidget(quarantine_);

  auto* right = new QVBoxLayout;
  right->addLayout(choices);
  right->addWidget(progress);
  right->addWidget(counts);
  right->addWidget(results_, 1);
  right->addLayout(operations);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(MakeTreePanel(tree, this));
  layout->addLayout(right, 1);

  // Tab focus enters each radio group at its first button.
  setTabOrder(tree, kind_->button(0));
  setTabOrder(kind_->button(0), action_->button(0));
  setTabOrder(action_->button(0), scan_);
  setTabOrder(scan_, stop_);
  setTabOrder(stop_, install_);
  setTabOrder(install_, results_);
  setTabOrder(results_, select_all_);
  setTabOrder(select_all_, delete_);
  setTabOrder(delete_, quarantine_);
}

void ScanPageWidget::ApplyPage(const pages::PageChange& change) {
  switch (change.aspect) {
    case pages::Aspect::kRows:
      rows_->Reset();
      total_->setText(QString::fromStdString(page_->total_text()));
      // A new result set can change whether every row is checked, so the box is re-read together
      // with the rows.
      select_all_->setChecked(page_->select_all());
      break;
    case pages::Aspect::kSelection:
      // Only the check column is refreshed; a full Reset would needlessly drop the view's
      // selection and scroll position when text and count are unchanged.
      rows_->ChecksChanged();
      select_all_->setChecked(page_->select_all());
      break;
    case pages::Aspect::kControls:
      select_all_->setChecked(page_->select_all());
      total_->setText(QString::fromStdString(page_->total_text()));
      break;
    default:
      break;
  }
}

}  // namespace vxadmin::ui
