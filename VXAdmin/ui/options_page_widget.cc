/*
 * Builds the Options page over an OptionsPage model. It has a client tree with a button that
 * starts an external client picker, a grid of client-operation buttons, and two radio pairs for
 * the console's update and password settings. Each click calls the model. The model's control
 * changes come back through ApplyPage, which refreshes the update labels and reads the settings
 * into the radios again. The picker gets a callback that may run on another thread; that callback
 * posts to the user-interface thread and emits clientListChanged only while this widget still
 * exists.
 */
#include "VXAdmin/ui/options_page_widget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/console_startup.h"
#include "VXAdmin/ui/queued_call.h"
#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {
namespace {

using pages::OptionsPage;

// One client operation. Its code indexes operations_ and is also the model control the button is
// bound to.
struct Operation {
  int code;
  const char* caption;
  const char* tooltip;
};
// In the order of the buttons; code 0's button is made but never shown.
const Operation kOperations[] = {
    {pages::kOptionsEnableProtection, "Enable Protection",
     "To Enable Live Monitoring for selected client machine"},
    {pages::kOptionsDisableProtection, "Disable Protection",
     "To Disable Live Monitoring for selected client machine"},
    {pages::kOptionsCheckProtection, "Check Protection",
     "To identify nodes that are not under \r\n protection of Veltrix Enterprise Edition"},
    {pages::kOptionsUninstall, "Uninstall Client",
     "To uninstall the client service for the selected clients."},
    {pages::kOptionsCollectLogs, "Collect Logs", " To get latest Log from all clients"},
    {pages::kOptionsVersionInfo, "Version Information", "To get information of all client machine"},
    {pages::kOptionsInstallUpdate, "Install/Update",
     "Installs or Updates Veltrix Client service for the selected clients."},
};

// Makes two radio buttons in `box` with ids 0 and 1, in the given order, inside one exclusive
// group owned by `owner`. Callers read id 0 as the first choice.
QButtonGroup* RadioPair(QWidget* box, QVBoxLayout* layout, const char* first, const char* second,
                        QWidget* owner) {
  auto* group = new QButtonGroup(owner);
  int id = 0;
  for (const char* text : {first, second}) {
    auto* radio = new QRadioButton(text, box);
    group->addButton(radio, id++);
    layout->addWidget(radio);
  }
  return group;
}

// A label whose text can be selected and copied. It needs its own accessible name because its
// caption is a separate form label.
QLabel* ValueLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAccessibleName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

OptionsPageWidget::OptionsPageWidget(UiGate* gate, OptionsPage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page), picker_(StartClientPicker) {
  setObjectName("OptionsPage");
  auto* tree = MakeTree();
  Bind(tree, OptionsPage::kTreeControl);
  select_clients_ = MakeButton("Select Clients", "To Select remote client Machine", this);
  Bind(select_clients_, OptionsPage::kClientSelection);
  connect(select_clients_, &QPushButton::clicked, this, [this] { SelectClients(); });
  QWidget* tree_panel = MakeTreePanel(tree, this);
  tree_panel->layout()->addWidget(select_clients_);

  // The operations on the checked clients, three to a row.
  auto* operations_box = new QGroupBox("Client Operations", this);
  auto* grid = new QGridLayout(operations_box);
  int slot = 0;
  for (const Operation& op : kOperations) {
    // The tooltips use CR LF breaks, which are turned into plain line feeds here.
    QString tooltip = QString(op.tooltip);
    tooltip.replace("\r\n", "\n");
    auto* button = MakeButton(op.caption, tooltip, operations_box);
    // operations_ is indexed by code, so each code must lie in 0..6. The button is stored and
    // bound even when it is hidden.
    operations_[op.code] = button;
    Bind(button, op.code);
    const int code = op.code;
    connect(button, &QPushButton::clicked, this, [this, code] { page_->StartOperation(code); });
    // The Install/Update button is made, wired and bound, but it stays hidden and takes no grid
    // slot. The six visible buttons therefore fill two rows of three: slots 0..2 on row 0 and
    // slots 3..5 on row 1.
    if (code == pages::kOptionsInstallUpdate) {
      button->setVisible(false);
      continue;
    }
    grid->addWidget(button, slot / 3, slot % 3);
    ++slot;
  }
  for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);

  auto* progress = MakeProgress();
  auto* counts = MakeCounts();

  // Updates: the mode, the update button (manual mode), the last update.
  auto* update_box = new QGroupBox("Update Veltrix", this);
  auto* update_layout = new QVBoxLayout(update_box);
  update_mode_ =
      RadioPair(update_box, update_layout, "Automatic (when VXEE starts)", "Manual", this);
  for (QAbstractButton* radio : update_mode_->buttons())
    Bind(radio, OptionsPage::kUpdateModeRadios);
  // Id 0 means automatic.
  connect(update_mode_, &QButtonGroup::idClicked, this, [this](int id) {
    page_->SetAutoUpdate(id == 0);
    ShowSettings();  // a value that could not be saved is not shown as chosen
  });
  update_ =
      MakeButton("Update Now", "To check for updates of Veltrix and install them now", update_box);
  Bind(update_, OptionsPage::kUpdateButton);
  connect(update_, &QPushButton::clicked, this, [this] { page_->StartUpdater(); });
  last_update_ = ValueLabel("Last update", update_box);
  database_version_ = ValueLabel("Database version", update_box);
  auto* facts = new QFormLayout;
  facts->setContentsMargins(0, 6, 0, 0);
  facts->addRow("Last update:", last_update_);
  facts->addRow("Database version:", database_version_);
  auto* update_row = new QHBoxLayout;
  update_row->addWidget(update_);
  update_row->addStretch();
  update_layout->addLayout(update_row);
  update_layout->addLayout(facts);
  update_layout->addStretch();

  // Credentials when connecting to a client.
  auto* password_box = new QGroupBox("Connecting to Clients", this);
  auto* password_layout = new QVBoxLayout(password_box);
  password_mode_ =
      RadioPair(password_box, password_layout, "Ask Password while connecting to Clients",
                "Don't Ask Password while connecting to Clients", this);
  password_layout->addStretch();
  for (QAbstractButton* radio : password_mode_->buttons())
    Bind(radio, OptionsPage::kPasswordRadios);
  connect(password_mode_, &QButtonGroup::idClicked, this,
          [this](int id) { page_->SetAskPassword(id == 0); });
  // Called only once both radio groups exist, because it checks one button in each pair.
  ShowSettings();

  auto* settings_row = new QHBoxLayout;
  settings_row->addWidget(update_box, 1);
  settings_row->addWidget(password_box, 1);

  auto* right = new QVBoxLayout;
  right->addWidget(operations_box);
  right->addWidget(progress);
  right->addWidget(counts);
  right->addSpacing(6);
  right->addLayout(settings_row);
  right->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(tree_panel);
  layout->addLayout(right, 1);

  // The tab order runs from the tree through the picker button, the six visible operations, the
  // update radios, Update Now and the password radios. The hidden Install/Update button is left
  // out.
  QWidget* previous = tree;
  for (QWidget* next : std::initializer_list<QWidget*>{
           select_clients_, operations_[pages::kOptionsEnableProtection],
           operations_[pages::kOptionsDisableProtection],
           operations_[pages::kOptionsCheckProtection], operations_[pages::kOptionsUninstall],
           operations_[pages::kOptionsCollectLogs], operations_[pages::kOptionsVersionInfo],
           update_mode_->button(0), update_mode_->button(1), update_, password_mode_->button(0),
           password_mode_->button(1)}) {
    setTabOrder(previous, next);
    previous = next;
  }
}

QPushButton* OptionsPageWidget::operation_button(int code) const {
  // A code outside 0..6 gives null, and so does any slot in range that was never filled, because
  // operations_ starts zeroed.
  return code >= 0 && code < 7 ? operations_[code] : nullptr;
}

// Returns false with no new status line when the installed path is empty. Otherwise `started` is
// false both when no starter is set and when the starter reports failure. In either case a status
// line names the expected picker program.
bool OptionsPageWidget::SelectClients() {
  const std::string installed = page_->console().InstalledPath();
  if (installed.empty()) return false;  // the path's own line has been shown
  // The QPointer is copied into both callbacks, so they see null once this widget is deleted.
  QPointer<OptionsPageWidget> alive(this);
  const bool started = picker_ && picker_(installed, [alive] {
                         // From the picker's thread: the signal goes out on the user-interface
                         // thread, and not at all once the page is gone.
                         if (QCoreApplication* app = QCoreApplication::instance())
                           PostQueuedCall(app, [alive] {
                             if (alive) emit alive->clientListChanged();
                           });
                       });
  if (!started) {
    if (StatusSink* status = page_->console().status())
      status->AddStatusLine("Could not start the client picker " + installed +
                            "\\ClientPicker.exe!");
  }
  return started;
}

void OptionsPageWidget::ShowSettings() {
  // Reads the stored settings from the console, not from the model. The group signals are blocked
  // so these programmatic checks fire nothing.
  const AppSettings settings = page_->console().settings();
  QSignalBlocker block_update(update_mode_);
  QSignalBlocker block_password(password_mode_);
  // True maps to id 0 and false to id 1. For example, auto_update false checks Manual.
  update_mode_->button(settings.auto_update ? 0 : 1)->setChecked(true);
  password_mode_->button(settings.ask_password ? 0 : 1)->setChecked(true);
}

void OptionsPageWidget::ApplyPage(const pages::PageChange& change) {
  // Only control changes matter here. The base has already drawn the enabled states, the progress
  // and the counts.
  if (change.aspect != pages::Aspect::kControls) return;
  last_update_->setText(QString::fromStdString(page_->last_update_text()));
  database_version_->setText(QString::fromStdString(page_->database_version_text()));
  ShowSettings();
}

}  // namespace vxadmin::ui
