/*
 * Shows a frameless, always-on-top update notice whose content turns on parameters_.link. With it,
 * an install button starts the updater through the shell and closes the window only when the start
 * succeeds. Without it, the message points to the console and only the dismiss buttons remain. A
 * custom title bar holds the close button, and the mouse handlers let the window be dragged in
 * place of a system frame. A failed start shows the error label and grows the window's height,
 * since its width is fixed.
 */
#include "components/popnotice/window/popnotice_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "components/window_style.h"
#include "platform/error.h"
#include "platform/shell.h"
#include "platform/strings.h"

namespace popnotice {
namespace {

// A round badge with an arrow pointing down: something new to fetch.
QPixmap Badge(qreal dpr) {
  // Drawn in logical units on a pixmap sized in device pixels: at dpr 2 the pixmap holds 80x80
  // pixels, yet the painter still draws on a 40x40 grid, so the badge stays sharp and keeps its
  // size on screen.
  const int size = 40;
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x6f, 0xb5));
  p.drawEllipse(QRectF(0, 0, size, size));
  p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(20, 10), QPointF(20, 26));
  p.drawPolyline(QPolygonF({QPointF(13, 20), QPointF(20, 27), QPointF(27, 20)}));
  p.drawLine(QPointF(12, 31), QPointF(28, 31));
  return pixmap;
}

// The folder of a Windows path (without the last backslash).
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

PopNoticeWindow::PopNoticeWindow(const NoticeParameters& parameters, QWidget* parent)
    : QWidget(parent), parameters_(parameters) {
  setObjectName("PopNotice");
  setWindowTitle("Veltrix - Updates available");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setStyleSheet(QString(components::kWindowStyle) +
                "#PopNotice { background: white; border: 1px solid #9aa7b8; }"
                "#TitleBar { background: #1f4e79; }"
                "#TitleBar QLabel { color: white; font-weight: bold; font-size: 10pt; }"
                "#TitleBar QToolButton { color: white; border: none; font-size: 11pt; padding: 1px 7px; }"
                "#TitleBar QToolButton:hover { background: #2f6ea5; }"
                "#Heading { font-size: 12pt; font-weight: bold; color: #1d2733; }"
                "#Message { font-size: 9.5pt; color: #4a5563; }");

  auto* bar = new QWidget(this);
  bar->setObjectName("TitleBar");
  auto* bar_layout = new QHBoxLayout(bar);
  bar_layout->setContentsMargins(10, 3, 3, 3);
  auto* title = new QLabel("Veltrix Enterprise Edition", bar);
  close_ = new QToolButton(bar);
  close_->setText(QString::fromUtf8("\u2715"));
  close_->setToolTip("Close");
  close_->setAccessibleName("Close");
  bar_layout->addWidget(title);
  bar_layout->addStretch();
  bar_layout->addWidget(close_);

  auto* badge = new QLabel(this);
  badge->setPixmap(Badge(devicePixelRatioF()));
  badge->setFixedSize(40, 40);
  auto* heading = new QLabel("Updates are available", this);
  heading->setObjectName("Heading");
  message_ = new QLabel(this);
  message_->setObjectName("Message");
  message_->setWordWrap(true);
  // The text has to match the buttons, since only a notice with link has an install button to
  // press.
  message_->setText(parameters_.link
                        ? "A newer spy definition database or product version is waiting on the update server. "
                          "Install it now to keep the clients protected."
                        : "A newer spy definition database or product version is waiting on the update server. "
                          "Start the update from the console's Options tab.");
  error_ = new QLabel(this);
  error_->setObjectName("Error");
  error_->setWordWrap(true);
  error_->hide();
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  text->addWidget(heading);
  text->addWidget(message_);
  text->addWidget(error_);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->addWidget(badge, 0, Qt::AlignTop);
  top->addLayout(text, 1);

  link_ = new QPushButton("&Install updates now", this);
  link_->setObjectName("Primary");
  link_->setAccessibleName("Install updates now");
  link_->setToolTip(QString::fromLatin1(("Starts " + parameters_.updater).c_str()));
  // Without link the install button is hidden and is not the default, so "&OK" and the close
  // button are the only ways out.
  link_->setVisible(parameters_.link);
  link_->setDefault(parameters_.link);
  later_ = new QPushButton(parameters_.link ? "&Later" : "&OK", this);
  later_->setAccessibleName(later_->text().remove('&'));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(later_);
  buttons->addWidget(link_);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 14, 16, 14);
  body->setSpacing(14);
  body->addLayout(top);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addLayout(body);
  // Only the width is fixed. The height follows the layout, which lets the error label add lines
  // later.
  setFixedWidth(420);

  connect(close_, &QToolButton::clicked, this, &QWidget::close);
  connect(later_, &QPushButton::clicked, this, &QWidget::close);
  // Later and close always close the window, but this one closes it only after a successful start,
  // so a failure message stays readable.
  connect(link_, &QPushButton::clicked, this, [this] {
    if (StartUpdater()) close();
  });
}

void PopNoticeWindow::PlaceAtCorner() {
  // Sizes the window first so that height() is final before it is used to place the window.
  adjustSize();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect free = screen->availableGeometry();
  // right() and bottom() are the last pixels inside the free area. With a free area ending at
  // (1919, 1039) and a 420x200 window, the window moves to (1483, 823), 16 pixels from both edges.
  move(free.right() - width() - 16, free.bottom() - height() - 16);
}

bool PopNoticeWindow::StartUpdater() {
  if (!parameters_.link) return false;
  uint32_t rc = platform::ShellExecute("open", parameters_.updater, "", FolderOf(parameters_.updater), 1);
  // A result above 32 counts as started, and started_ then records it for updater_started().
  if (rc > 32) {
    started_ = true;
    return true;
  }
  error_->setText(QString::fromLatin1(("The updater could not be started: " + parameters_.updater + " (" +
                                       platform::TrimBlanks(platform::ErrorMessage(platform::GetLastError())) + ")")
                                          .c_str()));
  error_->show();
  // The width is fixed, so this grows the height to fit the error label that has just been shown.
  adjustSize();
  return false;
}

void PopNoticeWindow::mousePressEvent(QMouseEvent* event) {
  // Records where in the window the press landed, for any button. A press at global (500, 300) on
  // a frame at (480, 290) stores (20, 10).
  drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PopNoticeWindow::mouseMoveEvent(QMouseEvent* event) {
  // Keeps that offset under the pointer while the left button is held: moving to (600, 350) puts
  // the frame at (580, 340).
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - drag_offset_);
}

}  // namespace popnotice
