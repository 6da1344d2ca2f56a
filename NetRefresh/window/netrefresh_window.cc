/*
 * Shows the updater's window and serves the check thread's UpdateView calls. WorkingAnimation is a
 * 12-spoke spinner driven by a Qt timer. NetRefreshWindow builds a frameless window with its own
 * title bar, a heading beside the spinner and a status list, and lets the user drag it with the
 * mouse. The view calls from another thread go through OnWindowThread, which runs them on the
 * window's thread and blocks until they finish. Close and BringToFront are only queued. Once
 * Detach is called, the blocking calls and Close return without doing anything.
 */
#include "NetRefresh/window/netrefresh_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/debug.h"

namespace netrefresh {

WorkingAnimation::WorkingAnimation(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setAccessibleName("Working");
}

void WorkingAnimation::Start() {
  // Calling Start again keeps the one running timer. At 80 ms per step, a full turn of 12 steps
  // takes 960 ms.
  if (!timer_id_) timer_id_ = startTimer(80);
  update();
}

// Safe to call when already stopped; timer id 0 marks "not running".
void WorkingAnimation::Stop() {
  if (timer_id_) killTimer(timer_id_);
  timer_id_ = 0;
  update();
}

void WorkingAnimation::timerEvent(QTimerEvent*) {
  // Steps run 0 to 11 and wrap around.
  step_ = (step_ + 1) % 12;
  update();
}

void WorkingAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  QColor accent(0x1f, 0x6f, 0xb5);
  for (int i = 0; i < 12; ++i) {
    QColor c = accent;
    // Idle: a quiet grey ring; working: a turning tail.
    int age = (step_ - i + 12) % 12;
    c.setAlphaF(running() ? 1.0 - age / 13.0 : 0.25);
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Each spoke runs from radius 7 to radius 12; twelve 30° rotations bring the painter back to
    // where it started.
    p.drawLine(QPointF(0, -7), QPointF(0, -12));
    p.rotate(30);
  }
}

NetRefreshWindow::NetRefreshWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Veltrix - NetRefresh");
  // There is no system frame, so the title bar below and the mouse handlers provide the title, the
  // buttons and dragging.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setObjectName("NetRefreshWindow");
  setStyleSheet(
      "#NetRefreshWindow { background: #f4f6f9; border: 1px solid #9aa7b8; }"
      "#TitleBar { background: #1f4e79; }"
      "#TitleBar QLabel { color: white; font-weight: bold; font-size: 11pt; }"
      "#TitleBar QToolButton { color: white; border: none; font-size: 12pt; padding: 2px 8px; }"
      "#TitleBar QToolButton:hover { background: #2f6ea5; }"
      "QListWidget { background: white; border: 1px solid #c5cdd8; font-size: 10pt; }");
  resize(520, 300);

  auto* bar = new QWidget(this);
  bar->setObjectName("TitleBar");
  auto* bar_layout = new QHBoxLayout(bar);
  bar_layout->setContentsMargins(10, 4, 4, 4);
  title_ = new QLabel("Veltrix - NetRefresh", bar);
  minimize_ = new QToolButton(bar);
  minimize_->setText(QString::fromUtf8("\u2013"));
  minimize_->setToolTip("Minimise");
  minimize_->setAccessibleName("Minimise");
  close_ = new QToolButton(bar);
  close_->setText(QString::fromUtf8("\u2715"));
  close_->setToolTip("Close");
  close_->setAccessibleName("Close");
  bar_layout->addWidget(title_);
  bar_layout->addStretch();
  bar_layout->addWidget(minimize_);
  bar_layout->addWidget(close_);

  animation_ = new WorkingAnimation(this);
  auto* heading = new QLabel("Checking the update host for new database and product versions.", this);
  heading->setWordWrap(true);
  auto* row = new QHBoxLayout;
  row->addWidget(animation_);
  row->addWidget(heading, 1);

  status_ = new QListWidget(this);
  status_->setAccessibleName("Status");
  status_->setSelectionMode(QAbstractItemView::NoSelection);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 10, 12, 12);
  body->setSpacing(8);
  body->addLayout(row);
  body->addWidget(status_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addLayout(body, 1);

  // Closing the only window ends app.exec in main.
  connect(close_, &QToolButton::clicked, this, &QWidget::close);
  connect(minimize_, &QToolButton::clicked, this, &QWidget::showMinimized);
  // The spinner runs from construction until the check thread calls StopAnimation.
  animation_->Start();
}

template <typename F>
void NetRefreshWindow::OnWindowThread(F f) {
  // A detached window drops the call; for ConfirmProductPatch this leaves the answer false, which
  // Install treats as Cancel.
  if (detached_) return;
  // On the window's own thread the call runs directly, because a blocking queued call to one's own
  // thread would wait forever.
  if (QThread::currentThread() == thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

void NetRefreshWindow::ClearStatus() {
  OnWindowThread([this] { status_->clear(); });
}

void NetRefreshWindow::AddStatus(const std::string& text) {
  // The text is converted byte for byte as Latin-1 and captured by value, so nothing on the
  // caller's stack is read on the other thread.
  QString line = QString::fromLatin1(text.c_str());
  OnWindowThread([this, line] {
    status_->addItem(line);
    status_->scrollToBottom();
  });
}

bool NetRefreshWindow::ConfirmProductPatch(const std::string& text) {
  bool ok = false;
  QString message = QString::fromLatin1(text.c_str());
  // Capturing ok by reference works because the blocking call returns only after the dialog has
  // been answered.
  OnWindowThread([this, message, &ok] {
    ok = QMessageBox::question(this, "Veltrix - NetRefresh", message, QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok) == QMessageBox::Ok;
  });
  return ok;
}

void NetRefreshWindow::StopAnimation() {
  OnWindowThread([this] { animation_->Stop(); });
}

void NetRefreshWindow::Close() {
  if (detached_) return;
  // Queued rather than blocking, so Run returns at once and the window closes when its event loop
  // next runs.
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void NetRefreshWindow::Debug(const std::string& text) { platform::OutputDebugString(text); }

void NetRefreshWindow::BringToFront() {
  // Called from the instance channel's callback in main, which may be on another thread, so the
  // work is queued to the window's thread. A minimised window is restored before being raised.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (isMinimized()) showNormal();
        show();
        raise();
        activateWindow();
        platform::OutputDebugString("NetRefresh window brought to the front");
      },
      Qt::QueuedConnection);
}

void NetRefreshWindow::mousePressEvent(QMouseEvent* event) {
  // Any button press records where the cursor sits relative to the frame's corner; moving with the
  // left button held keeps that offset, so the window follows the cursor.
  drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void NetRefreshWindow::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - drag_offset_);
}

}  // namespace netrefresh
