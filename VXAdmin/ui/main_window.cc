/*
 * Builds the console's frameless top-level window over a ConsoleCore. It has a custom title bar, a
 * tabbed sheet with one PageWidget per core page model, and the core's status list below the sheet
 * in a vertical splitter. The constructor makes every page before attaching any, so no page starts
 * drawing its model until the whole window exists. Closing or destroying the window runs
 * DetachViews once, which closes the shared UiGate before the pages detach. Presses and moves on
 * the frame, or on the title bar through the event filter, drive a manual drag, because the
 * frameless hint removes the system title bar.
 */
#include "VXAdmin/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "VXAdmin/ui/exclude_page_widget.h"
#include "VXAdmin/ui/help_window.h"
#include "VXAdmin/ui/log_page_widget.h"
#include "VXAdmin/ui/monitor_log_page_widget.h"
#include "VXAdmin/ui/options_page_widget.h"
#include "VXAdmin/ui/page_widget.h"
#include "VXAdmin/ui/report_page_widget.h"
#include "VXAdmin/ui/scan_history_page_widget.h"
#include "VXAdmin/ui/scan_page_widget.h"
#include "VXAdmin/ui/schedule_page_widget.h"
#include "VXAdmin/ui/status_list_widget.h"
#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {
namespace {

// Makes one title-bar button. The titleButton property lets a style sheet select these buttons,
// and the tooltip doubles as the accessible name because the visible text is only a symbol. Tab
// focus means a mouse click does not take focus away from the pages.
QToolButton* TitleButton(const QString& text, const QString& name, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setObjectName(name);
  button->setProperty("titleButton", true);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

}  // namespace

MainWindow::MainWindow(ConsoleCore* core, QWidget* parent)
    : QWidget(parent), core_(core), gate_(this) {
  setObjectName("ConsoleFrame");
  setWindowTitle(kConsoleTitle);
  setWindowIcon(ConsoleIcon());
  // The frameless hint drops the system title bar, so dragging, minimising and closing come from
  // the widgets made below.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint);
  setAttribute(Qt::WA_StyledBackground);

  // The title bar: icon, title, and the three buttons at the top right.
  title_bar_ = new QWidget(this);
  title_bar_->setObjectName("TitleBar");
  title_bar_->setAttribute(Qt::WA_StyledBackground);
  // The window filters the title bar's events, so presses and moves on it drag the window (see
  // eventFilter).
  title_bar_->installEventFilter(this);
  auto* icon = new QLabel(title_bar_);
  icon->setPixmap(ConsoleIcon().pixmap(24, 24));
  auto* title = new QLabel(kConsoleTitle, title_bar_);
  title->setObjectName("TitleText");
  // The title labels let mouse events pass through, so a press on the text reaches the title bar
  // and starts a drag.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* subtitle = new QLabel("Administrator's console", title_bar_);
  subtitle->setObjectName("TitleSub");
  subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  help_ = TitleButton("?", "HelpButton", "Help", title_bar_);
  minimize_ = TitleButton(QString::fromUtf8("\u2013"), "MinimizeButton", "Minimize", title_bar_);
  close_ = TitleButton(QString::fromUtf8("\u2715"), "CloseButton", "Close", title_bar_);
  connect(help_, &QToolButton::clicked, this, &MainWindow::OpenHelp);
  connect(minimize_, &QToolButton::clicked, this, &QWidget::showMinimized);
  // Close goes through QWidget::close, so closeEvent runs and detaches the views.
  connect(close_, &QToolButton::clicked, this, &QWidget::close);
  auto* bar = new QHBoxLayout(title_bar_);
  bar->setContentsMargins(12, 6, 6, 6);
  bar->setSpacing(8);
  bar->addWidget(icon);
  bar->addWidget(title);
  bar->addWidget(subtitle);
  bar->addStretch();
  bar->addWidget(help_);
  bar->addWidget(minimize_);
  bar->addWidget(close_);

  sheet_ = new QTabWidget(this);
  sheet_->setObjectName("Sheet");
  sheet_->setAccessibleName("Console pages");
  sheet_->setDocumentMode(false);
  sheet_->setUsesScrollButtons(true);

  // The status list takes the core's status lines and the same gate the pages are given.
  status_ = new StatusListWidget(&core_->status_list(), &gate_, this);
  status_->setMinimumHeight(90);

  // The status list can be made taller at the expense of the pages.
  auto* split = new QSplitter(Qt::Vertical, this);
  // Neither pane can be collapsed to nothing. Extra height goes to the sheet (stretch 1) while the
  // status list keeps its height, starting at 560 over 120 pixels.
  split->setChildrenCollapsible(false);
  split->addWidget(sheet_);
  split->addWidget(status_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setSizes({560, 120});

  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 8, 10, 10);
  body->addWidget(split, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(title_bar_);
  layout->addLayout(body, 1);

  // Pages are added in tab order, and page(index) follows the same order: Scan is 0, Options is 4,
  // and the monitor log is 7.
  AddPage(new ScanPageWidget(&gate_, &core_->scan(), sheet_), "Scan");
  AddPage(new SchedulePageWidget(&gate_, &core_->schedule(), sheet_), "Scheduled Activities");
  AddPage(new ScanHistoryPageWidget(&gate_, &core_->history(), sheet_), "Scan History");
  AddPage(new LogPageWidget(&gate_, &core_->log(), sheet_), "Log Management");
  // The Options page is made on its own so its signal can be connected before it is added.
  auto* options = new OptionsPageWidget(&gate_, &core_->options(), sheet_);
  // The client picker wrote a new client list: every page reloads its tree.
  connect(options, &OptionsPageWidget::clientListChanged, this, &MainWindow::ReloadTrees);
  AddPage(options, "Options");
  AddPage(new ExcludePageWidget(&gate_, &core_->exclude(), sheet_), "Exclude");
  AddPage(new ReportPageWidget(&gate_, &core_->report(), sheet_), "Report");
  AddPage(new MonitorLogPageWidget(&gate_, &core_->monitor(), sheet_), "Active monitor log");

  // The platform's help-contents key opens help, just as the ? button does.
  auto* help_key = new QShortcut(QKeySequence::HelpContents, this);
  connect(help_key, &QShortcut::activated, this, &MainWindow::OpenHelp);

  // Workers report to the core's console through its status list from now
  // on; the pages draw their models.
  for (PageWidget* page : pages_) page->Attach();
  resize(1100, 760);
}

// Destroying the window without a close event still closes the gate and detaches the pages. After
// a close, the guard in DetachViews makes this a no-op.
MainWindow::~MainWindow() { DetachViews(); }

void MainWindow::AddPage(PageWidget* page, const QString& title) {
  pages_.push_back(page);
  sheet_->addTab(page, title);
}

// Indices out of range, including negative ones, give null. With eight pages, page(8) is null.
PageWidget* MainWindow::page(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= pages_.size()) return nullptr;
  return pages_[index];
}

void MainWindow::SetStarter(Starter starter) { status_->SetStarter(std::move(starter)); }

// Connected to the Options page's clientListChanged. Every page reloads, not only Options.
void MainWindow::ReloadTrees() {
  for (PageWidget* page : pages_) page->ReloadTree();
}

void MainWindow::BringToFront() {
  // Only the minimised bit is cleared, so a maximised window stays maximised, and the active state
  // is added. show, raise and activateWindow follow to bring a hidden or covered window forward.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

// Returns silently when no installation path is known. Each call makes a new parentless
// HelpWindow, which is a top-level window of its own. help_window_ is a QPointer, so it becomes
// null when that window is deleted.
void MainWindow::OpenHelp() {
  const std::string installed = core_->console().InstalledPath();
  if (installed.empty()) return;
  // Compiled help is shown by the console itself: a Linux desktop has no
  // program of its own for it.
  auto* help = new HelpWindow;
  // Nothing else owns the unshown window, so it is deleted here, and a warning names the missing
  // file.
  if (!help->Open(installed + "\\Help.chm")) {
    delete help;
    QMessageBox::warning(this, "Veltrix", QString::fromStdString(help::MissingHelpFileText("Help.chm")));
    return;
  }
  help_window_ = help;
  help->show();
}

// The gate closes before the pages detach. Detach waits for a report in flight, and that report
// would otherwise wait on this same user-interface thread. The detached_ flag makes a second call
// return at once.
void MainWindow::DetachViews() {
  if (detached_) return;
  detached_ = true;
  gate_.Close();
  for (PageWidget* page : pages_) page->Detach();
}

// Every close is accepted. The views end here rather than only in the destructor, so workers stop
// reporting as soon as the window closes.
void MainWindow::closeEvent(QCloseEvent* event) {
  DetachViews();
  event->accept();
}

// Stores the cursor's distance from the frame's top-left corner. For example, a press at global
// (500,300) with the frame at (400,250) stores (100,50), and each later move places the frame at
// the cursor minus that offset.
void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  // The window moves only while the left button is held.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - drag_offset_);
  QWidget::mouseMoveEvent(event);
}

// Forwards the title bar's presses and moves to the window's own handlers. They use global
// positions, so the offset works the same as on the frame. Returning true keeps these events from
// the title bar, and double-clicks are swallowed so they do nothing.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The title bar drags the window as the frame's background does.
  if (watched == title_bar_) {
    if (event->type() == QEvent::MouseButtonPress) {
      mousePressEvent(static_cast<QMouseEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::MouseMove) {
      mouseMoveEvent(static_cast<QMouseEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vxadmin::ui
