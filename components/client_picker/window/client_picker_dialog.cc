/*
 * Shows a PickerModel as a two-column tree of groups and machines and edits the model through it.
 * Changes to the model's shape (Add, Select all, Clear) go through Rebuild, which redraws the tree
 * and the group combo from the model. A single check-box toggle reaches the model directly through
 * OnItemChanged, with no rebuild. Each row stores its group and machine index, so those indices
 * are valid only until the next Rebuild. OK passes the model's Save result on as the outcome, and
 * Cancel goes through the overridden reject.
 */
#include "components/client_picker/window/client_picker_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "components/window_style.h"
#include "platform/error.h"
#include "platform/strings.h"

namespace picker {
namespace {

// Item data slots that hold a row's position in the model. OnItemChanged reads them back to
// address SetChosen, and a machine index of -1 marks a group row.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kMachineRole = Qt::UserRole + 1;  // -1 on group items

// Names cross between the model's std::string and Qt as Latin-1, one byte per character. Qt's
// toLatin1 cannot keep characters outside Latin-1 as they were typed.
QString Text(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string Latin1(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace

// The widgets are children of the dialog and go with it. The model is only pointed to, and every
// change the dialog makes lands in it directly.
ClientPickerDialog::ClientPickerDialog(PickerModel* model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("ClientPicker");
  setWindowTitle("Veltrix - Select Clients");
  setStyleSheet(QString(components::kWindowStyle) +
                "#ClientPicker { background: #f4f6f9; }"
                "QTreeWidget { background: white; border: 1px solid #d3dae3; border-radius: 4px; font-size: 10pt; }"
                "QTreeWidget::item { padding: 3px 0; }"
                "QHeaderView::section { background: #eef1f5; border: none; border-bottom: 1px solid #d3dae3;"
                "  padding: 5px 8px; font-weight: bold; color: #4a5563; }"
                "#Count { color: #4a5563; font-size: 9.5pt; }"
                "#AddLabel { font-weight: bold; color: #1d2733; }");
  resize(620, 640);

  QWidget* header = components::MakeHeaderBand(
      this, "Select Clients", "Choose the machines the console manages; every page shows them in these groups.");

  // Column 0 carries the name and the check box. Column 1 carries where the machine is known from,
  // or "no machines" on an empty group.
  tree_ = new QTreeWidget(this);
  tree_->setColumnCount(2);
  tree_->setHeaderLabels({"Machine", "Known from"});
  // The name column takes the spare width, and the source column is only as wide as its longest
  // text.
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->setRootIsDecorated(true);
  tree_->setUniformRowHeights(true);
  tree_->setAccessibleName("Machines");

  auto* add_label = new QLabel("Add a machine", this);
  add_label->setObjectName("AddLabel");
  machine_ = new QLineEdit(this);
  machine_->setPlaceholderText("Computer name");
  machine_->setAccessibleName("Computer name");
  group_ = new QComboBox(this);
  // The combo is editable so that a new group can be typed. Add reads currentText, which is the
  // typed text when there is one.
  group_->setEditable(true);
  group_->setAccessibleName("Group");
  group_->setToolTip("An existing group, or type the name of a new one");
  group_->setMinimumWidth(170);
  add_ = new QPushButton("&Add", this);
  add_->setAccessibleName("Add machine");
  auto* add_row = new QHBoxLayout;
  add_row->setSpacing(8);
  add_row->addWidget(machine_, 1);
  add_row->addWidget(new QLabel("in", this));
  add_row->addWidget(group_);
  add_row->addWidget(add_);

  error_ = new QLabel(this);
  error_->setObjectName("Error");
  error_->setWordWrap(true);
  // Stays hidden until Add refuses a name or OK cannot write. Add hides it again at its start.
  error_->hide();

  count_ = new QLabel(this);
  count_->setObjectName("Count");
  all_ = new QPushButton("Select &all", this);
  none_ = new QPushButton("C&lear", this);
  cancel_ = new QPushButton("Cancel", this);
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("Primary");
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(all_);
  buttons->addWidget(none_);
  buttons->addSpacing(6);
  buttons->addWidget(count_);
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(ok_);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(18, 14, 18, 16);
  body->setSpacing(10);
  body->addWidget(tree_, 1);
  body->addWidget(add_label);
  body->addLayout(add_row);
  body->addWidget(error_);
  body->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header);
  layout->addLayout(body, 1);

  setTabOrder(tree_, machine_);
  setTabOrder(machine_, group_);
  setTabOrder(group_, add_);
  setTabOrder(add_, all_);
  setTabOrder(all_, none_);
  setTabOrder(none_, cancel_);
  setTabOrder(cancel_, ok_);

  // itemChanged fires for every check-state change, including those made while filling the tree
  // and the group boxes that Qt updates by itself. OnItemChanged filters these out.
  connect(tree_, &QTreeWidget::itemChanged, this, &ClientPickerDialog::OnItemChanged);
  connect(add_, &QPushButton::clicked, this, &ClientPickerDialog::Add);
  connect(machine_, &QLineEdit::returnPressed, this, &ClientPickerDialog::Add);
  // Select all and Clear change the whole model at once and then redraw. They do not tick each
  // row, which would call SetChosen once per row.
  connect(all_, &QPushButton::clicked, this, [this] {
    model_->SetAllChosen(true);
    Rebuild();
  });
  connect(none_, &QPushButton::clicked, this, [this] {
    model_->SetAllChosen(false);
    Rebuild();
  });
  connect(cancel_, &QPushButton::clicked, this, &ClientPickerDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &ClientPickerDialog::Ok);
  // Filled before the dialog is first shown. Its itemChanged signals during filling are ignored
  // through rebuilding_.
  Rebuild();
  tree_->setFocus();
}

// While rebuilding_ is set, OnItemChanged drops the signals that setCheckState emits on the new
// rows, so the states being filled in are not written back into the model.
void ClientPickerDialog::Rebuild() {
  rebuilding_ = true;
  tree_->clear();
  // The combo is refilled from the model, so its text is saved first and restored at the end.
  // After PC8 is added to "Branch office", that group is now listed, and findText selects it.
  QString current_group = group_->currentText();
  group_->clear();
  const auto& groups = model_->groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    auto* group = new QTreeWidgetItem(tree_, {Text(groups[g].name), QString()});
    group->setData(0, kGroupRole, static_cast<int>(g));
    group->setData(0, kMachineRole, -1);
    QFont bold = group->font(0);
    bold.setBold(true);
    group->setFont(0, bold);
    group_->addItem(Text(groups[g].name));
    // A group without machines can be neither checked nor selected. Its flags are set before any
    // children would be added.
    if (groups[g].machines.empty()) {
      group->setFlags(Qt::ItemIsEnabled);
      group->setText(1, "no machines");
      continue;
    }
    // With ItemIsAutoTristate, Qt derives the group box from its machines (checked, partly checked
    // or unchecked). Ticking the group sets every child, and each child's own itemChanged updates
    // the model, so a group box chooses all of its machines.
    group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    for (size_t m = 0; m < groups[g].machines.size(); ++m) {
      const PickerMachine& machine = groups[g].machines[m];
      auto* item = new QTreeWidgetItem(group, {Text(machine.name), Text(machine.source)});
      item->setData(0, kGroupRole, static_cast<int>(g));
      item->setData(0, kMachineRole, static_cast<int>(m));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(0, machine.chosen ? Qt::Checked : Qt::Unchecked);
      item->setForeground(1, QColor(0x7b, 0x85, 0x94));
    }
  }
  tree_->expandAll();
  // With no groups in the model, the combo still offers kNetworkGroup as the target for Add.
  if (group_->count() == 0) group_->addItem(kNetworkGroup);
  // MatchFixedString without MatchCaseSensitive matches regardless of case, so typed "office"
  // selects the existing "Office" entry. Text that matches nothing stays as edit text.
  int keep = group_->findText(current_group, Qt::MatchFixedString);
  if (keep >= 0) group_->setCurrentIndex(keep);
  else if (!current_group.isEmpty()) group_->setEditText(current_group);
  rebuilding_ = false;
  ShowCount();
}

void ClientPickerDialog::ShowCount() {
  count_->setText(QString::number(model_->ChosenCount()) + " of " + QString::number(model_->MachineCount()) +
                  " machines chosen");
}

// Only the check-box column matters here. Group rows are skipped because Qt forwards a group tick
// to each machine row, and each of those arrives here separately.
void ClientPickerDialog::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (rebuilding_ || column != 0) return;
  int machine = item->data(0, kMachineRole).toInt();
  if (machine < 0) return;  // a group follows its machines
  model_->SetChosen(static_cast<size_t>(item->data(0, kGroupRole).toInt()), static_cast<size_t>(machine),
                    item->checkState(0) == Qt::Checked);
  ShowCount();
}

// Blanks are trimmed from both fields, and an empty group falls back to kNetworkGroup. FindMachine
// runs before AddMachine because a refused add of a machine that is already listed changes its
// chosen state in the model. That branch therefore rebuilds and names the group found at g.
void ClientPickerDialog::Add() {
  std::string name = platform::TrimBlanks(Latin1(machine_->text()));
  std::string group = platform::TrimBlanks(Latin1(group_->currentText()));
  if (group.empty()) group = kNetworkGroup;
  error_->hide();
  size_t g, m;
  const bool listed = model_->FindMachine(name, &g, &m);
  if (!model_->AddMachine(group, name)) {
    // The refusal is explained by elimination. A listed name comes first, then a name that
    // IsMachineName rejects (e.g. "PC 9"), and otherwise the group name is blamed.
    if (listed) {
      Rebuild();
      error_->setText(Text(name + " is listed already, in " + model_->groups()[g].name + ": it is chosen there."));
    } else if (!IsMachineName(name)) {
      error_->setText("\"" + Text(name) + "\" is not a computer name (no blanks, \\, / or :).");
    } else {
      error_->setText("\"" + Text(group) + "\" cannot be a group name.");
    }
    error_->show();
    machine_->setFocus();
    return;
  }
  Rebuild();
  machine_->clear();
  // MachineItem matches regardless of case, so the new row is found even if the model spells the
  // name differently.
  if (QTreeWidgetItem* item = MachineItem(Text(name))) tree_->setCurrentItem(item);
  machine_->setFocus();
}

// A failed save leaves the dialog open and outcome_ unchanged, which is kOpen on a first try. The
// message reads the platform's last error right after Save returns.
void ClientPickerDialog::Ok() {
  switch (model_->Save()) {
    case PickerModel::SaveResult::kWritten:
      outcome_ = Outcome::kWritten;
      accept();
      return;
    case PickerModel::SaveResult::kUnchanged:
      outcome_ = Outcome::kUnchanged;
      accept();
      return;
    case PickerModel::SaveResult::kFailed:
      break;
  }
  error_->setText(Text("The client list could not be written: " + vxadmin::ClientListPath() + " (" +
                       platform::TrimBlanks(platform::ErrorMessage(platform::GetLastError())) + ")"));
  error_->show();
}

// Cancel and Escape both end here, so the outcome is kCancelled and nothing is saved. Choices
// already made stay in the model.
void ClientPickerDialog::reject() {
  outcome_ = Outcome::kCancelled;
  QDialog::reject();
}

// Walks both tree levels, compares names regardless of case and returns the first match. GroupItem
// does the same over top-level rows only.
QTreeWidgetItem* ClientPickerDialog::MachineItem(const QString& name) const {
  for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tree_->topLevelItem(g);
    for (int m = 0; m < group->childCount(); ++m)
      if (group->child(m)->text(0).compare(name, Qt::CaseInsensitive) == 0) return group->child(m);
  }
  return nullptr;
}

QTreeWidgetItem* ClientPickerDialog::GroupItem(const QString& name) const {
  for (int g = 0; g < tree_->topLevelItemCount(); ++g)
    if (tree_->topLevelItem(g)->text(0).compare(name, Qt::CaseInsensitive) == 0) return tree_->topLevelItem(g);
  return nullptr;
}

}  // namespace picker
