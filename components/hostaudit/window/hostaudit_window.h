// HostAudit's window: the host to audit, one row per step (a mark, the
// step, what was found and, for a failed step, the fix), the overall
// result, and buttons to run the audit again, copy the report as text and
// close. The audit runs on a worker thread; each finished step is posted
// to the window's thread, which never waits for the worker (except when the
// window goes away: it then waits for the audit to end).
#pragma once

#include <QFrame>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "components/hostaudit/host_audit.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace hostaudit {

// One step of the report: its mark, title, detail and fix.
class StepRow : public QFrame {
  Q_OBJECT
 public:
  explicit StepRow(QWidget* parent = nullptr);
  void Show(const AuditStep& step);
  StepResult result() const { return result_; }
  QString detail_text() const;
  QString fix_text() const;

 private:
  QLabel* mark_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* detail_ = nullptr;
  QLabel* fix_ = nullptr;
  StepResult result_ = StepResult::kPending;
};

class HostAuditWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HostAuditWindow(const AuditOptions& options = {}, QWidget* parent = nullptr);
  ~HostAuditWindow() override;

  // Audits `host` (a plain name) on a worker; ignored while an audit runs
  // or when the name is not a host name (the field then says so).
  void StartAudit(const QString& host);
  bool running() const { return running_; }
  // The report as the window shows it (steps finished so far).
  const AuditReport& report() const { return report_; }
  QString ReportText() const;

  QLineEdit* host_edit() const { return host_; }
  QPushButton* run_button() const { return run_; }
  QPushButton* copy_button() const { return copy_; }
  QPushButton* close_button() const { return close_; }
  QLabel* summary_label() const { return summary_; }
  const std::vector<StepRow*>& rows() const { return rows_; }

 signals:
  void auditFinished();

 private:
  void ShowReport();
  void SetSummary();
  void Join();

  AuditOptions options_;
  AuditReport report_;
  QLabel* subtitle_ = nullptr;
  QLabel* summary_ = nullptr;
  QLineEdit* host_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* close_ = nullptr;
  std::vector<StepRow*> rows_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace hostaudit
