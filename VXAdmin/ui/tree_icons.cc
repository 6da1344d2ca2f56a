/*
 * Draws the client tree's state icons with QPainter on a 16-unit grid scaled to the pixmap's size.
 * Each machine state is a small monitor with a coloured corner badge, and the group image is a
 * folder. TreeImageIcon draws every image once at 16 and 32 pixels on first use and returns those
 * icons. TreeImageMeaning gives a text for each image value.
 */
#include "VXAdmin/ui/tree_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

#include "VXAdmin/shell/client_tree.h"

namespace vxadmin::ui {
namespace {

// A small monitor in `screen` colour with a badge drawn by `badge`.
template <typename Badge>
QPixmap Machine(int size, QColor screen, Badge badge) {
  // The transparent fill leaves only the drawn shapes visible.
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Scaling maps the 16-unit coordinates onto `size`; at 32, each unit is 2 pixels.
  p.scale(size / 16.0, size / 16.0);
  p.setPen(QPen(QColor(0x44, 0x4c, 0x58), 1.0));
  p.setBrush(screen);
  // The screen is an 11 by 8 rounded rectangle. The half-unit offsets put the 1-unit pen on whole
  // pixel rows at size 16.
  p.drawRoundedRect(QRectF(1.5, 2.5, 11, 8), 1.2, 1.2);
  // These lines are the monitor's stand and foot, below the screen.
  p.drawLine(QPointF(7, 10.5), QPointF(7, 12.5));
  p.drawLine(QPointF(4.5, 12.5), QPointF(9.5, 12.5));
  // The badge is drawn last, in the same scaled coordinates, so it lies over the screen.
  badge(p);
  return pm;
}

void Dot(QPainter& p, QColor fill) {
  p.setPen(QPen(Qt::white, 1.0));
  p.setBrush(fill);
  // The dot is centred at (12, 12) with radius 3.6, so it covers the screen's lower right corner.
  // Its white outline sets it apart from the screen.
  p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
}

QPixmap Draw(int image, int size) {
  const QColor idle(0xdd, 0xe3, 0xea);
  // An image value without a case gives a null QPixmap.
  switch (image) {
    case kImageIdle:
      return Machine(size, idle, [](QPainter&) {});
    case kImageFailed:
      return Machine(size, idle, [](QPainter& p) {
        Dot(p, QColor(0xc6, 0x28, 0x28));
        p.setPen(QPen(Qt::white, 1.2));
        p.drawLine(QPointF(10.6, 10.6), QPointF(13.4, 13.4));
        p.drawLine(QPointF(13.4, 10.6), QPointF(10.6, 13.4));
      });
    case kImageSucceeded:
      return Machine(size, idle, [](QPainter& p) {
        Dot(p, QColor(0x2e, 0x7d, 0x32));
        p.setPen(QPen(Qt::white, 1.2));
        p.drawPolyline(QPolygonF({QPointF(10.3, 12.1), QPointF(11.6, 13.3), QPointF(13.7, 10.8)}));
      });
    case kImageSpyware:
      return Machine(size, QColor(0xff, 0xe0, 0xb2), [](QPainter& p) {
        Dot(p, QColor(0xe6, 0x51, 0x00));
        p.setPen(QPen(Qt::white, 1.3));
        p.drawLine(QPointF(12, 10.2), QPointF(12, 12.4));
        p.drawPoint(QPointF(12, 13.8));
      });
    case kImageScheduled:
      return Machine(size, idle, [](QPainter& p) {
        Dot(p, QColor(0x15, 0x65, 0xc0));
        p.setPen(QPen(Qt::white, 1.0));
        p.drawLine(QPointF(12, 12), QPointF(12, 10.2));
        p.drawLine(QPointF(12, 12), QPointF(13.4, 12.8));
      });
    case kImageScanning:
      return Machine(size, QColor(0xbb, 0xde, 0xfb), [](QPainter& p) {
        p.setPen(QPen(QColor(0x0d, 0x47, 0xa1), 1.4));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(11.2, 11.2), 2.6, 2.6);
        p.drawLine(QPointF(13.1, 13.1), QPointF(15.2, 15.2));
      });
    // The group image is a folder drawn on its own, without the monitor.
    case kImageGroup: {
      QPixmap pm(size, size);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(size / 16.0, size / 16.0);
      p.setPen(QPen(QColor(0xa0, 0x7a, 0x1c), 1.0));
      p.setBrush(QColor(0xff, 0xd5, 0x4f));
      QPainterPath folder;
      folder.moveTo(1.5, 4);
      folder.lineTo(6, 4);
      folder.lineTo(7.5, 5.5);
      folder.lineTo(14.5, 5.5);
      folder.lineTo(14.5, 13.5);
      folder.lineTo(1.5, 13.5);
      folder.closeSubpath();
      p.drawPath(folder);
      return pm;
    }
    case kImageBusy:
      return Machine(size, idle, [](QPainter& p) {
        Dot(p, QColor(0xf9, 0xa8, 0x25));
        p.setPen(QPen(Qt::white, 1.0));
        p.drawLine(QPointF(10.8, 10.6), QPointF(13.2, 10.6));
        p.drawLine(QPointF(10.8, 13.4), QPointF(13.2, 13.4));
        p.drawLine(QPointF(11, 10.8), QPointF(13, 13.2));
        p.drawLine(QPointF(13, 10.8), QPointF(11, 13.2));
      });
    default:
      return QPixmap();
  }
}

}  // namespace

QIcon TreeImageIcon(int image) {
  // The static array is built once, on the first call, with Draw run for 0 through 7 at 16 and 32
  // pixels so the icon has both sizes.
  static const std::array<QIcon, 8> icons = [] {
    std::array<QIcon, 8> all;
    for (int i = 0; i < 8; ++i) {
      all[i].addPixmap(Draw(i, 16));
      all[i].addPixmap(Draw(i, 32));
    }
    return all;
  }();
  // A value outside 0 to 7 gives an empty QIcon.
  if (image < 0 || image >= 8) return QIcon();
  return icons[image];
}

const char* TreeImageMeaning(int image) {
  switch (image) {
    case kImageIdle: return "Idle";
    case kImageFailed: return "Last operation failed";
    case kImageSucceeded: return "Last operation succeeded";
    case kImageSpyware: return "Spyware found";
    case kImageScheduled: return "Scan scheduled";
    case kImageScanning: return "Scanning";
    case kImageGroup: return "Group";
    case kImageBusy: return "Operation in progress";
    // An unknown value gives an empty string.
    default: return "";
  }
}

}  // namespace vxadmin::ui
