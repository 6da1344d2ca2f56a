/*
 * Qt side of the threat popup. ThreatPopup implements the view interface that
 * help::ThreatPopupModel drives: the model asks for the panel to be created, shown or hidden, for
 * a document to be displayed, or for a warning or confirmation box. Hover reports reach the model
 * through OnRowHovered, either from a list wired by WatchList or from direct calls. Pointer-left
 * reports come from the list viewport's Leave or Hide, or from the owner being hidden, and only
 * while the model has turned watching on. Event filters on the owner and its ancestors place the
 * panel again over the owner's contents whenever they move, resize or lay out.
 */
#include "VXAdmin/ui/threat_popup.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFrame>
#include <QMessageBox>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vxadmin::ui {
namespace {

// This is the caption of every message box the model asks for.
constexpr const char* kMessageTitle = "Veltrix Enterprise Edition (VXEE)";

std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

// The explicit length keeps every byte of the string, including embedded zero bytes.
QString FromLatin1(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

}  // namespace

// The popup is a child QObject of the owner, so Qt deletes it with the owner. The filter on the
// owner is what sees the owner's Hide event.
ThreatPopup::ThreatPopup(QWidget* owner, help::HelpSearch search)
    : QObject(owner), owner_(owner), model_(this, std::move(search)) {
  owner->installEventFilter(this);
}

// The panel's parent is the top-level window, not this object, so it has to be deleted here. If it
// is already gone, the QPointer yields null and delete does nothing.
ThreatPopup::~ThreatPopup() {
  // The panel lives in the owner's window: it goes with the popup.
  delete panel_.data();
}

void ThreatPopup::OnRowHovered(int row, const std::string& spy_name) { model_.ShowThreatInfo(row, spy_name); }

// The QString overload turns the text into console bytes and goes through the std::string path.
void ThreatPopup::OnRowHovered(int row, const QString& spy_name) { OnRowHovered(row, Latin1(spy_name)); }

void ThreatPopup::OnPointerLeft() { model_.PointerLeft(); }

void ThreatPopup::WatchList(QAbstractItemView* list, int spy_name_column) {
  list->setMouseTracking(true);
  list_viewport_ = list->viewport();
  list_viewport_->installEventFilter(this);
  // Qt emits entered only while mouse tracking is on. The spy name is read from the same row at
  // the given column.
  connect(list, &QAbstractItemView::entered, this, [this, spy_name_column](const QModelIndex& index) {
    if (!index.isValid()) return;
    OnRowHovered(index.row(), index.sibling(index.row(), spy_name_column).data(Qt::DisplayRole).toString());
  });
}

bool ThreatPopup::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == list_viewport_ && (type == QEvent::Leave || type == QEvent::Hide)) {
    // The Leave or Hide is ignored unless the model has asked, through WatchPointer, to follow the
    // pointer.
    if (watching_) OnPointerLeft();
  } else if (watched == owner_ && type == QEvent::Hide) {
    // The page went away (another tab): the pointer is no longer over its list.
    if (watching_) OnPointerLeft();
  } else if (panel_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::LayoutRequest)) {
    Place();
  }
  // The event is always passed on, so the watched widgets behave as before.
  return QObject::eventFilter(watched, event);
}

bool ThreatPopup::CreatePopupWindow() {
  // With the owner already destroyed, this returns false and no panel is made.
  if (!owner_) return false;
  QWidget* window = owner_->window();
  // The panel belongs to the owner's top-level window, so it can lie over the owner and moves with
  // the window.
  auto* panel = new QFrame(window);
  panel->setObjectName("ThreatPopup");
  panel->setAccessibleName("Threat information");
  panel->setFrameShape(QFrame::Box);
  // The pointer passes through the panel to the widgets under it, so hovering over the panel does
  // not count as leaving them.
  panel->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel->setFocusPolicy(Qt::NoFocus);
  panel->setStyleSheet("#ThreatPopup { background: white; border: 1px solid #9aa7b8; }");
  // The browser reads the model's page store.
  auto* browser = new HelpBrowser(&model_.pages(), panel);
  browser->setFrameShape(QFrame::NoFrame);
  browser->setFocusPolicy(Qt::NoFocus);
  browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  browser->setAccessibleName("Threat description");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(browser);
  // The panel starts hidden until SetPopupVisible(true).
  panel->hide();
  panel_ = panel;
  browser_ = browser;
  // The owner's place in its window changes when it or any widget around
  // it moves or is resized.
  for (QWidget* w = owner_; w && w != window; w = w->parentWidget()) w->installEventFilter(this);
  Place();
  return true;
}

void ThreatPopup::Place() {
  if (!panel_ || !owner_) return;
  QRect client = owner_->contentsRect();
  // The top-left of the owner's contents is mapped into the panel's parent's coordinates.
  // ThreatPopupPlace turns that point and the contents' height into the panel's rectangle.
  QPoint top_left = owner_->mapTo(panel_->parentWidget(), client.topLeft());
  help::PopupPlace place = help::ThreatPopupPlace(top_left.x(), top_left.y(), client.height());
  panel_->setGeometry(place.left, place.top, place.width, place.height);
  // Raising keeps the panel above sibling widgets of the window that were created or raised after
  // it.
  panel_->raise();
}

void ThreatPopup::SetPopupVisible(bool visible) {
  if (!panel_) return;
  if (visible) {
    // The panel is placed again before showing, because the owner may have moved while it was
    // hidden.
    Place();
    panel_->show();
    panel_->raise();
  } else {
    panel_->hide();
  }
}

void ThreatPopup::WatchPointer(bool on) { watching_ = on; }

void ThreatPopup::ShowDocument(const help::HelpDocument& document) {
  if (browser_) browser_->ShowDocument(document);
}

void ThreatPopup::ShowWarning(const std::string& text) {
  // The box is modal and blocks until answered. Without an owner it has no parent window.
  QMessageBox::warning(owner_ ? owner_->window() : nullptr, kMessageTitle, FromLatin1(text));
}

bool ThreatPopup::Confirm(const std::string& text) {
  // Ok is the default button. Cancel, or closing the box any other way, gives false.
  return QMessageBox::question(owner_ ? owner_->window() : nullptr, kMessageTitle, FromLatin1(text),
                               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

}  // namespace vxadmin::ui
