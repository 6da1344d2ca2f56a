// MainWindow: the console's window, "Veltrix Enterprise Edition (VXEE)".
// A frameless frame (dragged by its background and title bar) with three
// small buttons at the top right (help, minimise, close), the tabbed sheet
// of the eight pages in their order, and the status list at the bottom.
//
// It draws a ConsoleCore: each tab is the view of one page model, and the
// status list shows the core's status lines. Workers report through the
// window's UiGate; closing the window closes the gate first, then detaches
// the views, so no worker waits for a window that is gone.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VXAdmin/ui/console_core.h"
#include "VXAdmin/ui/ui_gate.h"

class QTabWidget;
class QToolButton;

namespace vxadmin::ui {

class PageWidget;
class StatusListWidget;

inline constexpr const char* kConsoleTitle = "Veltrix Enterprise Edition (VXEE)";

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // `core` must outlive the window.
  explicit MainWindow(ConsoleCore* core, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Each page loads its client tree (the pages' reload message at
  // initialisation, and again when the client picker changed the list).
  void ReloadTrees();
  // Shows the window normally and brings it to the front (a second
  // console's NO).
  void BringToFront();
  // Opens the help, installation folder + "\Help.chm", in a help window
  // (a message box when it is missing).
  void OpenHelp();
  // The help window last opened (null until then, or once it was closed).
  QWidget* help_window() const { return help_window_; }

  // How the status list starts programs (tests record them); ShellExecute
  // by default.
  using Starter = std::function<bool(const std::string& program, const std::string& parameters)>;
  void SetStarter(Starter starter);

  QTabWidget* sheet() const { return sheet_; }
  StatusListWidget* status_list() const { return status_; }
  PageWidget* page(int index) const;
  QToolButton* help_button() const { return help_; }
  QToolButton* minimize_button() const { return minimize_; }
  QToolButton* close_button() const { return close_; }
  UiGate& gate() { return gate_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddPage(PageWidget* page, const QString& title);
  // Ends the views: closes the gate, then detaches every page widget.
  void DetachViews();

  ConsoleCore* const core_;
  UiGate gate_;
  QWidget* title_bar_ = nullptr;
  QToolButton* help_ = nullptr;
  QToolButton* minimize_ = nullptr;
  QToolButton* close_ = nullptr;
  QTabWidget* sheet_ = nullptr;
  StatusListWidget* status_ = nullptr;
  std::vector<PageWidget*> pages_;
  QPoint drag_offset_;
  bool dragging_ = false;
  bool detached_ = false;
  QPointer<QWidget> help_window_;
};

}  // namespace vxadmin::ui
