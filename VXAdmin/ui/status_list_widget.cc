#include "VXAdmin/ui/status_list_widget.h"

#include <QMessageBox>

#include "VXAdmin/ui/queued_call.h"
#include "platform/shell.h"
#include "platform/system_info.h"

namespace vxadmin::ui {

std::string HostAuditProgram() { return platform::GetSystemDirectory() + "\\HostAudit.exe"; }

bool StartProgram(const std::string& program, const std::string& parameters) {
  return platform::ShellExecute("open", program, parameters, "", 1) > 32;
}

StatusListWidget::StatusListWidget(StatusList* list, UiGate* gate, QWidget* parent)
    : QListWidget(parent), list_(list), gate_(gate), starter_(StartProgram) {
  setObjectName("StatusList");
  setAccessibleName("Status list");
  setToolTip("What the console did; double click a line that offers Host Audit to diagnose its host");
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  for (const std::string& line : list_->Lines()) addItem(QString::fromStdString(line));
  // Lines are posted, never waited for: the list calls its observer under
  // its lock, and the user-interface thread adds lines of its own, so a
  // worker that waited here would hold the lock the user-interface thread
  // needs. Posting under that lock keeps the order in which lines were
  // stamped, also for the user-interface thread's own lines.
  // Lines that arrive while a flush is pending join it: many workers'
  // lines are drawn and scrolled to once per turn of the event loop.
  list_->SetLineObserver([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(pending_mu_);
    pending_.push_back(QString::fromStdString(line));
    if (pending_.size() == 1) PostQueuedCall(this, [this] { FlushLines(); });
  });
  list_->SetMessageObserver([this](const std::string& text) {
    QString message = QString::fromStdString(text);
    // A message box before the window is gone still waits for its OK.
    if (!gate_->Call([this, message] { QMessageBox::information(window(), "Veltrix", message); }))
      std::fprintf(stderr, "%s\n", text.c_str());
  });
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { ActivateLine(row(item)); });
}

StatusListWidget::~StatusListWidget() {
  list_->SetLineObserver(nullptr);
  list_->SetMessageObserver(nullptr);
}

void StatusListWidget::FlushLines() {
  QStringList lines;
  {
    std::lock_guard<std::mutex> lock(pending_mu_);
    lines.swap(pending_);
  }
  if (lines.isEmpty()) return;
  addItems(lines);
  scrollToBottom();
}

bool StatusListWidget::ActivateLine(int row) {
  QListWidgetItem* it = item(row);
  if (!it) return false;
  const std::string host = HostAuditHostOf(it->text().toStdString());
  if (host.empty()) return false;
  return starter_(HostAuditProgram(), HostAuditParameter(host));
}

}  // namespace vxadmin::ui
