// PopNotice's window: a small notice at the corner of the screen saying
// that updates are available, with a link that starts the updater named
// in the parameters (only when they carry HYPERLINKTRUE) through the
// shell, as the console's own update button does, and then closes. When
// the updater cannot be started the notice says so and stays.
#pragma once

#include <QWidget>

#include "components/popnotice/notice_parameters.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace popnotice {

class PopNoticeWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PopNoticeWindow(const NoticeParameters& parameters, QWidget* parent = nullptr);

  // Places the notice at the bottom right of the screen's free area.
  void PlaceAtCorner();
  // What the link does: starts the updater; true when it started (the
  // window then closes).
  bool StartUpdater();
  bool updater_started() const { return started_; }

  QPushButton* link() const { return link_; }
  QPushButton* later_button() const { return later_; }
  QToolButton* close_button() const { return close_; }
  QLabel* message() const { return message_; }
  QLabel* error() const { return error_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  NoticeParameters parameters_;
  QLabel* message_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* link_ = nullptr;
  QPushButton* later_ = nullptr;
  QToolButton* close_ = nullptr;
  QPoint drag_offset_;
  bool started_ = false;
};

}  // namespace popnotice
