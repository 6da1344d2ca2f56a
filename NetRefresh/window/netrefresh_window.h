// The updater's window: a title, minimise and close buttons, an animation
// while the check runs, and the status list. It is the UpdateView of the
// check thread: calls from that thread are carried out on the window's
// thread and return when done, as a sent window message does.
#pragma once

#include <QWidget>

#include <atomic>
#include <string>

#include "NetRefresh/updater/update_check.h"

class QLabel;
class QListWidget;
class QToolButton;

namespace netrefresh {

// A small spinner that turns while the updater works.
class WorkingAnimation : public QWidget {
  Q_OBJECT
 public:
  explicit WorkingAnimation(QWidget* parent = nullptr);
  bool running() const { return timer_id_ != 0; }
  void Start();
  void Stop();
  QSize sizeHint() const override { return QSize(28, 28); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int timer_id_ = 0;
  int step_ = 0;
};

class NetRefreshWindow : public QWidget, public UpdateView {
  Q_OBJECT
 public:
  explicit NetRefreshWindow(QWidget* parent = nullptr);

  // UpdateView, for the check thread.
  void ClearStatus() override;
  void AddStatus(const std::string& text) override;
  bool ConfirmProductPatch(const std::string& text) override;
  void StopAnimation() override;
  void Close() override;
  void Debug(const std::string& text) override;

  // After this, calls of the check thread return at once (the window is
  // going away and its thread no longer serves them).
  void Detach() { detached_ = true; }

  // Brings the window to the front (a second start of the updater).
  void BringToFront();

  QListWidget* status_list() const { return status_; }
  WorkingAnimation* animation() const { return animation_; }
  QToolButton* close_button() const { return close_; }
  QToolButton* minimize_button() const { return minimize_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // Runs `f` on the window's thread and waits for it.
  template <typename F>
  void OnWindowThread(F f);

  QLabel* title_ = nullptr;
  QToolButton* minimize_ = nullptr;
  QToolButton* close_ = nullptr;
  WorkingAnimation* animation_ = nullptr;
  QListWidget* status_ = nullptr;
  QPoint drag_offset_;
  std::atomic<bool> detached_{false};
};

}  // namespace netrefresh
