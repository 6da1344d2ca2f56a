/*
 * Reproduces the operator's gestures for the page widget tests: each helper works out from the
 * widget's geometry and style the point a user would hit, then sends a QTest mouse or key event
 * there, so the widget's own event handling does the work. CellText and ColumnTexts read display
 * texts back from the model. MoveOverCell and MoveTo run the event loop briefly afterwards so that
 * hover handling has run before the test checks anything.
 */
#include "VXAdmin/ui/tests/page_widget_testing.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "VXAdmin/ui/client_tree_view.h"

namespace vxadmin::ui::testing {

QApplication& App() {
  EnsureApplication();
  // EnsureApplication runs first, so an instance exists when it is cast.
  return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

void ClickTreeLabel(ClientTreeView* tree, TreeItemId item) {
  QTreeWidgetItem* widget_item = tree->ItemOf(item);
  ASSERT_TRUE(widget_item);
  // The item is scrolled into view first; a click on the rectangle of an item outside the view
  // would miss it.
  tree->scrollToItem(widget_item);
  const QRect rect = tree->visualItemRect(widget_item);
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.rect = rect;
  // With the check and decoration features set, the style places the text rectangle after the
  // check box and the icon, so the click at 6 pixels into the text lands on the label and not on
  // the check mark.
  option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
  const QRect text = tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(text.left() + 6, rect.center().y()));
}

bool ChooseItem(QComboBox* combo, const QString& text) {
  const int target = combo->findText(text);
  if (target < 0) return false;
  combo->setFocus();
  // The arrow keys move a closed combo's choice and report it activated.
  while (combo->currentIndex() < target) QTest::keyClick(combo, Qt::Key_Down);
  while (combo->currentIndex() > target) QTest::keyClick(combo, Qt::Key_Up);
  // E.g. current 0 and target 2 take two Down presses; false if the keys did not reach the target.
  return combo->currentIndex() == target;
}

void ClickHeading(QTableView* table, int column) {
  QHeaderView* header = table->horizontalHeader();
  // The centre of the section in the header viewport's coordinates, which stay right after
  // scrolling.
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
}

void ClickRowCheck(QTableView* table, int row) {
  const QModelIndex index = table->model()->index(row, 0);
  table->scrollTo(index);
  QStyleOptionViewItem option;
  option.initFrom(table);
  option.rect = table->visualRect(index);
  option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  // The indicator's rectangle inside the cell, as the style lays out a cell that has a check box
  // and text.
  const QRect check = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, check.center());
}

void MoveOverCell(QTableView* table, int row, int column) {
  const QModelIndex index = table->model()->index(row, column);
  table->scrollTo(index);
  QTest::mouseMove(table->viewport(), table->visualRect(index).center());
  // Lets the hover events be handled before the caller checks anything.
  Pump(20);
}

void MoveTo(QWidget* widget, QPoint at) {
  QTest::mouseMove(widget, at);
  Pump(20);
}

QString CellText(QTableView* table, int row, int column) {
  return table->model()->data(table->model()->index(row, column), Qt::DisplayRole).toString();
}

std::vector<std::string> ColumnTexts(QTableView* table, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < table->model()->rowCount(); ++r) out.push_back(CellText(table, r, column).toStdString());
  return out;
}

}  // namespace vxadmin::ui::testing
