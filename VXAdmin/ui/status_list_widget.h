// StatusListWidget: the status list at the bottom of the console's window.
// It shows the lines of the console's StatusList (time-stamped, scrolled to
// the last), in the order they were stamped, and its message boxes; a
// worker that shows a message box waits for its OK (through the window's
// UiGate), a line is drawn when the user-interface thread next runs.
// A double click on a line that offers the host audit ("Double click" and a
// "[host]") starts the system folder's HostAudit.exe with "-" + host + "#VX".
#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>
#include <mutex>
#include <string>

#include "VXAdmin/shell/status_list.h"
#include "VXAdmin/ui/ui_gate.h"

namespace vxadmin::ui {

class StatusListWidget : public QListWidget {
  Q_OBJECT
 public:
  // Observes `list` from now on (lines already in it are shown too).
  StatusListWidget(StatusList* list, UiGate* gate, QWidget* parent = nullptr);
  ~StatusListWidget() override;

  // How a program is started (ShellExecute "open" without a window by
  // default); tests record the calls.
  using Starter = std::function<bool(const std::string& program, const std::string& parameters)>;
  void SetStarter(Starter starter) { starter_ = std::move(starter); }

  // The double-click action for line `row`: true when HostAudit.exe was
  // started for the line's host.
  bool ActivateLine(int row);

 private:
  // Draws the lines posted so far, in order, and scrolls to the last.
  void FlushLines();

  StatusList* const list_;
  UiGate* const gate_;
  Starter starter_;
  std::mutex pending_mu_;
  QStringList pending_;  // posted, not yet drawn
};

// "<system folder>\HostAudit.exe".
std::string HostAuditProgram();
// ShellExecute "open" of `program` with `parameters`; true when started.
bool StartProgram(const std::string& program, const std::string& parameters);

}  // namespace vxadmin::ui
