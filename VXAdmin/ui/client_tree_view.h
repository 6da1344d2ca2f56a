// ClientTreeView: a page's client tree drawn from its PageModel's
// ClientTree. Groups and machines with their images (0 to 7) and check
// boxes; a click (mouse, or Space on the current item) goes to the model,
// which toggles the mark and propagates it to the item's descendants; the
// view then redraws the items the model reports.
//
// The view never changes a check mark itself: the model owns the marks
// and the view shows them, so what a page's workers read is what the
// operator sees.
#pragma once

#include <QTreeWidget>

#include <vector>

#include "VXAdmin/pages/page_model.h"

namespace vxadmin::ui {

class ClientTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  ClientTreeView(pages::PageModel* model, QWidget* parent = nullptr);

  // Rebuilds every item from the model's tree (its kTree change).
  void Rebuild();
  // Redraws one item's image and check mark (its kTreeItem change).
  void UpdateItem(TreeItemId id);

  // The widget item of a tree item, null when unknown (tests).
  QTreeWidgetItem* ItemOf(TreeItemId id) const;
  TreeItemId IdOf(const QTreeWidgetItem* item) const;

 signals:
  // The current item changed (the schedule page shows its schedule, the
  // store pages list what the item holds). The item Qt makes current when
  // the tree takes the focus is not announced: nothing is fetched or
  // listed before the operator chooses; a click on it chooses it.
  void treeItemSelected(int id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TreeClickPart PartAt(QTreeWidgetItem* item, const QPoint& pos) const;
  void Draw(QTreeWidgetItem* item, TreeItemId id) const;

  void Announce(TreeItemId id);

  pages::PageModel* const model_;
  TreeItemId announced_ = kNoItem;  // the item treeItemSelected last gave
  bool focusing_ = false;
  std::vector<QTreeWidgetItem*> items_;  // by TreeItemId
};

}  // namespace vxadmin::ui
