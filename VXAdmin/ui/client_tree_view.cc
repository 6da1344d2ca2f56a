/*
 * Draws a page's ClientTree in a QTreeWidget and sends mouse clicks and Space presses to the
 * PageModel, which owns every check mark. Rebuild makes one widget item per tree item, UpdateItem
 * redraws one, and Draw copies the text, image, tooltip and check state from the model each time.
 * items_ maps a TreeItemId to its widget item, and each widget item keeps its id under
 * Qt::UserRole, so lookups work both ways. treeItemSelected reports only an item the operator
 * chose: focusing_ hides the item Qt makes current on focus-in, and announced_ lets a later click
 * on that item report it.
 */
#include "VXAdmin/ui/client_tree_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "VXAdmin/ui/tree_icons.h"

namespace vxadmin::ui {

// A null current item, as when the tree is cleared, reports nothing; with single selection the
// current item is the one selected.
ClientTreeView::ClientTreeView(pages::PageModel* model, QWidget* parent) : QTreeWidget(parent), model_(model) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAccessibleName("Client machines");
  setToolTip("Check the client machines to work on");
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (current && !focusing_) Announce(IdOf(current));
  });
}

// announced_ is set before the signal goes out, so mousePressEvent can tell whether the clicked
// current item was already reported.
void ClientTreeView::Announce(TreeItemId id) {
  announced_ = id;
  emit treeItemSelected(id);
}

void ClientTreeView::focusInEvent(QFocusEvent* event) {
  // Qt makes the first item current when the tree takes the focus without
  // one: that is no choice of the operator's, so nothing is announced.
  focusing_ = true;
  // currentItemChanged fires inside the base handler, during this call, so the flag must be set
  // around it and not after it.
  QTreeWidget::focusInEvent(event);
  focusing_ = false;
}

// Items are made breadth-first: top-level items, then each item's children are added to pending
// while it is walked. announced_ is reset, so a click on whatever becomes current reports it
// again.
void ClientTreeView::Rebuild() {
  clear();
  announced_ = kNoItem;
  items_.assign(model_->tree().size(), nullptr);
  const ClientTree& tree = model_->tree();
  std::vector<std::pair<TreeItemId, QTreeWidgetItem*>> pending;
  for (TreeItemId top : tree.TopLevel()) {
    auto* item = new QTreeWidgetItem(this);
    pending.push_back({top, item});
  }
  // The loop uses an index, not an iterator, because push_back inside it can reallocate pending.
  // An id outside the model's tree size is still drawn, but it is not indexed, so ItemOf returns
  // null for it.
  for (size_t i = 0; i < pending.size(); ++i) {
    auto [id, item] = pending[i];
    if (id >= 0 && static_cast<size_t>(id) < items_.size()) items_[id] = item;
    Draw(item, id);
    for (TreeItemId child : tree.Children(id)) pending.push_back({child, new QTreeWidgetItem(item)});
  }
  expandAll();
}

// An unknown id, or one with no widget item, is ignored.
void ClientTreeView::UpdateItem(TreeItemId id) {
  if (QTreeWidgetItem* item = ItemOf(id)) Draw(item, id);
}

QTreeWidgetItem* ClientTreeView::ItemOf(TreeItemId id) const {
  if (id < 0 || static_cast<size_t>(id) >= items_.size()) return nullptr;
  return items_[id];
}

TreeItemId ClientTreeView::IdOf(const QTreeWidgetItem* item) const {
  if (!item) return kNoItem;
  return item->data(0, Qt::UserRole).toInt();
}

// The id is stored again on every draw, so IdOf stays right for items that Rebuild created.
void ClientTreeView::Draw(QTreeWidgetItem* item, TreeItemId id) const {
  const ClientTree& tree = model_->tree();
  const int image = tree.Image(id);
  item->setData(0, Qt::UserRole, id);
  item->setText(0, QString::fromStdString(tree.Text(id)));
  item->setIcon(0, TreeImageIcon(image));
  item->setToolTip(0, QString::fromStdString(tree.Text(id)) + " - " + TreeImageMeaning(image));
  // Shown, never toggled by Qt itself: the model owns the marks.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setData(0, Qt::CheckStateRole, tree.Checked(id) ? Qt::Checked : Qt::Unchecked);
  item->setData(0, Qt::AccessibleDescriptionRole, QString(TreeImageMeaning(image)));
}

// Hit areas are tested in order: check box, then icon, then label. The option claims a check
// indicator and a decoration so the style lays out all three rectangles. The label ends 8 pixels
// after the text's width, so a click in the empty rest of the row is kElsewhere.
TreeClickPart ClientTreeView::PartAt(QTreeWidgetItem* item, const QPoint& pos) const {
  QRect rect = visualItemRect(item);
  if (!rect.contains(pos)) return TreeClickPart::kElsewhere;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = rect;
  option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
  QRect check = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
  if (check.contains(pos)) return TreeClickPart::kCheckBox;
  QRect icon = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
  if (icon.contains(pos)) return TreeClickPart::kIcon;
  // The label: the item's text, not the empty rest of the row.
  QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
  text.setWidth(fontMetrics().horizontalAdvance(item->text(0)) + 8);
  return text.contains(pos) ? TreeClickPart::kLabel : TreeClickPart::kElsewhere;
}

// The base handler runs first. It updates the current item, and that can already report it through
// currentItemChanged. Only left clicks on an item are passed to the model.
void ClientTreeView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  QTreeWidget::mousePressEvent(event);  // selection, expand buttons
  if (!item || event->button() != Qt::LeftButton) return;
  model_->ClickTreeItem(IdOf(item), PartAt(item, event->position().toPoint()));
  // A click on the item that was current without being chosen (the focus
  // made it current) chooses it.
  if (item == currentItem() && IdOf(item) != announced_ && model_->tree().selected() == IdOf(item))
    Announce(IdOf(item));
}

// Space on the current item acts as a click on its check box and is consumed, so the base handler
// never sees it. Every other key goes to QTreeWidget.
void ClientTreeView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && currentItem()) {
    model_->ClickTreeItem(IdOf(currentItem()), TreeClickPart::kCheckBox);
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

}  // namespace vxadmin::ui
