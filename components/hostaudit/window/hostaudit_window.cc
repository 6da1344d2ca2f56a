/*
 * Builds the host audit window and keeps it in step with an audit running on a worker thread. The
 * constructor creates one StepRow per step of an empty pending report and wires up the buttons.
 * StartAudit checks the name, resets the report to pending, and starts a thread that runs RunAudit
 * with an observer. Each finished step, and then the final report, is copied and queued to the
 * window's thread, where it replaces report_ and ShowReport and SetSummary redraw the rows,
 * subtitle, title and summary. running_ blocks a second start until the final report arrives, and
 * the destructor waits for the worker.
 */
#include "components/hostaudit/window/hostaudit_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "components/window_style.h"

namespace hostaudit {
namespace {

// Colours of the results, shared by the marks and the summary.
QColor ResultColour(StepResult result) {
  // kPending breaks out to share the fallback colour below.
  switch (result) {
    case StepResult::kPassed:
      return QColor(0x2e, 0x9d, 0x5b);
    case StepResult::kFailed:
      return QColor(0xd0, 0x3b, 0x3b);
    case StepResult::kSkipped:
      return QColor(0xa3, 0xab, 0xb6);
    case StepResult::kPending:
      break;
  }
  return QColor(0x1f, 0x6f, 0xb5);
}

// A round mark: a tick, a cross, a dash or a dot, drawn so that it needs no
// font of its own.
QPixmap Mark(StepResult result, qreal dpr) {
  // Drawn at 22 logical pixels and scaled by the device pixel ratio, so at a ratio of 2 the pixmap
  // is 44 by 44 and stays sharp; 22 matches the mark label's fixed size.
  const int size = 22;
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QColor colour = ResultColour(result);
  // Pending is an outlined ring with a small centre dot; every other result is a filled disc with
  // a white symbol.
  if (result == StepResult::kPending) {
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), 3, 3);
    return pixmap;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  if (result == StepResult::kPassed) {
    p.drawPolyline(QPolygonF({QPointF(6.5, 11.5), QPointF(9.8, 14.8), QPointF(15.8, 7.8)}));
  } else if (result == StepResult::kFailed) {
    p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 14.5));
    p.drawLine(QPointF(14.5, 7.5), QPointF(7.5, 14.5));
  } else {
    // Only kSkipped reaches here, since pending returned above: a horizontal dash.
    p.drawLine(QPointF(7, 11), QPointF(15, 11));
  }
  return pixmap;
}

// Converts as Latin-1, so each byte of the text becomes one character.
QString Text(const std::string& s) { return QString::fromLatin1(s.c_str()); }

}  // namespace

// Places the mark at the top left and, beside it, a column of title, detail and fix; the fix
// starts hidden, and the labels' object names are what the window's style sheet selects.
StepRow::StepRow(QWidget* parent) : QFrame(parent) {
  setObjectName("StepRow");
  mark_ = new QLabel(this);
  mark_->setFixedSize(22, 22);
  title_ = new QLabel(this);
  title_->setObjectName("StepTitle");
  detail_ = new QLabel(this);
  detail_->setObjectName("StepDetail");
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fix_ = new QLabel(this);
  fix_->setObjectName("StepFix");
  fix_->setWordWrap(true);
  fix_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fix_->hide();

  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->setContentsMargins(0, 0, 0, 0);
  text->addWidget(title_);
  text->addWidget(detail_);
  text->addWidget(fix_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 7, 14, 7);
  layout->setSpacing(12);
  layout->addWidget(mark_, 0, Qt::AlignTop);
  layout->addLayout(text, 1);
}

void StepRow::Show(const AuditStep& step) {
  result_ = step.result;
  mark_->setPixmap(Mark(step.result, devicePixelRatioF()));
  title_->setText(Text(step.title));
  // A pending step shows "Waiting..." instead of its detail.
  detail_->setText(step.result == StepResult::kPending ? QString("Waiting...") : Text(step.detail));
  fix_->setText("Fix: " + Text(step.fix));
  // The fix line appears only when the step has a fix, as a failed step does.
  fix_->setVisible(!step.fix.empty());
  // The result word drives the style sheet's SKIP rule for the title.
  setProperty("result", ResultWord(step.result));
  setAccessibleName(Text(step.title) + ": " + ResultWord(step.result));
  // The style sheet picks colours by the property: polish again.
  style()->unpolish(title_);
  // Only the title is polished again, because it is the only child with a rule on the row's
  // property; without this, a row reused for a new audit keeps its old title colour.
  style()->polish(title_);
}

QString StepRow::detail_text() const { return detail_->text(); }
// Empty while the fix label is hidden, so a step without a fix reads as having none.
QString StepRow::fix_text() const { return fix_->isVisible() ? fix_->text() : QString(); }

// report_ starts as a pending report for no host; its step count fixes how many rows are built
// below.
HostAuditWindow::HostAuditWindow(const AuditOptions& options, QWidget* parent)
    : QWidget(parent), options_(options), report_(PendingReport("")) {
  setObjectName("HostAuditWindow");
  setWindowTitle("Veltrix - Host Audit");
  setStyleSheet(QString(components::kWindowStyle) +
                "#HostAuditWindow { background: #f4f6f9; }"
                "#Summary { border-radius: 4px; padding: 8px 12px; font-size: 10pt; font-weight: bold; }"
                "#Summary[state=\"running\"] { background: #e3eefa; color: #1f4e79; }"
                "#Summary[state=\"passed\"] { background: #e3f4ea; color: #1e6b3e; }"
                "#Summary[state=\"failed\"] { background: #fbe5e5; color: #9a2323; }"
                "#Steps { background: white; border: 1px solid #d3dae3; border-radius: 4px; }"
                "#StepRow { background: white; border-bottom: 1px solid #edf0f4; }"
                "#StepTitle { font-weight: bold; font-size: 10pt; color: #1d2733; }"
                "#StepRow[result=\"SKIP\"] #StepTitle { color: #7b8594; }"
                "#StepDetail { color: #4a5563; font-size: 9.5pt; }"
                "#StepFix { color: #8a1f1f; background: #fdf0f0; border-left: 3px solid #d03b3b; padding: 5px 8px;"
                "  font-size: 9.5pt; }");
  resize(780, 880);

  QWidget* header = components::MakeHeaderBand(
      this, "Host Audit", "Finds out why the console cannot work with a client, step by step.", &subtitle_);

  auto* host_label = new QLabel("&Host:", this);
  host_ = new QLineEdit(this);
  host_->setPlaceholderText("Computer name, e.g. PC7");
  host_->setAccessibleName("Host");
  // The buddy makes the "&Host:" shortcut focus the field.
  host_label->setBuddy(host_);
  run_ = new QPushButton("&Run audit", this);
  run_->setObjectName("Primary");
  run_->setDefault(true);
  run_->setAccessibleName("Run audit");
  auto* host_row = new QHBoxLayout;
  host_row->setSpacing(8);
  host_row->addWidget(host_label);
  host_row->addWidget(host_, 1);
  host_row->addWidget(run_);

  summary_ = new QLabel(this);
  summary_->setObjectName("Summary");
  summary_->setWordWrap(true);
  summary_->setAccessibleName("Result");

  auto* steps = new QWidget;
  steps->setObjectName("Steps");
  auto* steps_layout = new QVBoxLayout(steps);
  steps_layout->setContentsMargins(1, 1, 1, 1);
  steps_layout->setSpacing(0);
  // One row per step; rows are never added or removed later, so ShowReport bounds its loop by both
  // counts.
  for (size_t i = 0; i < report_.steps.size(); ++i) {
    auto* row = new StepRow(steps);
    rows_.push_back(row);
    steps_layout->addWidget(row);
  }
  // The stretch keeps the rows packed at the top when the area is taller than they are.
  steps_layout->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(steps);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet("QScrollArea { background: transparent; }");
  scroll->viewport()->setAutoFillBackground(false);

  copy_ = new QPushButton("&Copy report", this);
  copy_->setAccessibleName("Copy report");
  close_ = new QPushButton("Close", this);
  close_->setAccessibleName("Close");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(copy_);
  buttons->addWidget(close_);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(18, 14, 18, 16);
  body->setSpacing(10);
  body->addLayout(host_row);
  body->addWidget(summary_);
  body->addWidget(scroll, 1);
  body->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header);
  layout->addLayout(body, 1);

  setTabOrder(host_, run_);
  setTabOrder(run_, copy_);
  setTabOrder(copy_, close_);

  connect(run_, &QPushButton::clicked, this, [this] { StartAudit(host_->text()); });
  // Enter in the field also starts an audit; the running_ check in StartAudit turns away a second
  // start while one runs.
  connect(host_, &QLineEdit::returnPressed, this, [this] { StartAudit(host_->text()); });
  connect(copy_, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(ReportText()); });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  // Shows the pending rows and the prompt before any audit.
  ShowReport();
  SetSummary();
}

// Waits for a running worker, so the thread is never destroyed while joinable, which std::thread
// would answer with std::terminate.
HostAuditWindow::~HostAuditWindow() { Join(); }

void HostAuditWindow::Join() {
  if (worker_.joinable()) worker_.join();
}

void HostAuditWindow::StartAudit(const QString& host_text) {
  if (running_) return;
  std::string host;
  // A refused name changes only the summary; report_, the rows and the field stay as they were.
  if (!ParseAuditParameters(host_text.toStdString(), &host)) {
    summary_->setProperty("state", "failed");
    summary_->setText("\"" + host_text + "\" is not a host name.");
    style()->unpolish(summary_);
    style()->polish(summary_);
    host_->setFocus();
    return;
  }
  // The previous worker, if any, has already queued its final report, since running_ is false
  // again; joining it lets worker_ be assigned below.
  Join();
  report_ = PendingReport(host);
  // The field shows the host as PendingReport normalises it, so "pc7" becomes "PC7".
  host_->setText(Text(report_.host));
  running_ = true;
  run_->setEnabled(false);
  ShowReport();
  SetSummary();

  // Each finished step is posted as a copy: the worker never waits for the
  // window, so closing the window while the audit runs cannot deadlock.
  struct Poster : AuditObserver {
    HostAuditWindow* window;
    void StepFinished(const AuditReport& report, size_t) override {
      // Copied here on the worker, so the queued call never touches the report the audit is still
      // filling.
      AuditReport copy = report;
      // Queued to the window's thread with the window as context, so the call runs there later
      // while the worker goes on without waiting.
      QMetaObject::invokeMethod(
          window,
          [w = window, copy] {
            w->report_ = copy;
            w->ShowReport();
            w->SetSummary();
          },
          Qt::QueuedConnection);
    }
  };
  // Captures the host by value; it runs the whole audit, then queues the final report.
  worker_ = std::thread([this, host] {
    Poster poster;
    poster.window = this;
    AuditReport done = RunAudit(host, options_, &poster);
    QMetaObject::invokeMethod(
        this,
        [this, done] {
          // The final report replaces the step copies; only now are running_ cleared, Run enabled
          // again and auditFinished emitted.
          report_ = done;
          running_ = false;
          run_->setEnabled(true);
          ShowReport();
          SetSummary();
          emit auditFinished();
        },
        Qt::QueuedConnection);
  });
}

QString HostAuditWindow::ReportText() const { return Text(FormatReport(report_)); }

void HostAuditWindow::ShowReport() {
  // Bounded by both sizes, so a report whose step count differs from the rows cannot index past
  // either.
  for (size_t i = 0; i < rows_.size() && i < report_.steps.size(); ++i) rows_[i]->Show(report_.steps[i]);
  // With no host the subtitle goes back to the generic line; with a host it names the console, or
  // "this console" when the report has none.
  subtitle_->setText(report_.host.empty()
                         ? QString("Finds out why the console cannot work with a client, step by step.")
                         : "Checks the road from " + (report_.console.empty() ? QString("this console") : Text(report_.console)) +
                               " to " + Text(report_.host) + ", step by step.");
  setWindowTitle(report_.host.empty() ? QString("Veltrix - Host Audit") : "Veltrix - Host Audit of " + Text(report_.host));
}

void HostAuditWindow::SetSummary() {
  QString state, text;
  const AuditStep* failure = report_.FirstFailure();
  // An empty host means no audit has started; it is checked before running_ so the prompt shows at
  // construction.
  if (report_.host.empty()) {
    state = "running";
    text = "Enter the name of a client and run the audit.";
  } else if (running_) {
    state = "running";
    // Steps done are those no longer pending: with 12 steps and 3 pending, the text reads "9 of 12
    // steps done."
    size_t done = report_.steps.size() - report_.Count(StepResult::kPending);
    text = "Auditing " + Text(report_.host) + "... " + QString::number(done) + " of " +
           QString::number(report_.steps.size()) + " steps done.";
  } else if (report_.AllPassed()) {
    state = "passed";
    text = "All " + QString::number(report_.steps.size()) + " steps passed: the console can work with " +
           Text(report_.host) + ".";
  } else {
    state = "failed";
    size_t failed = report_.Count(StepResult::kFailed);
    // One failure reads "1 problem found: <title> - <detail>"; with no first failure, the text
    // ends with a full stop instead.
    text = QString::number(failed) + (failed == 1 ? " problem" : " problems") + " found" +
           (failure ? ": " + Text(failure->title) + " - " + Text(failure->detail) : QString(".")) ;
  }
  summary_->setProperty("state", state);
  summary_->setText(text);
  // Polished again so that the colours of the new state apply.
  style()->unpolish(summary_);
  style()->polish(summary_);
}

}  // namespace hostaudit
