// Test support for the console's page widgets: the operator's gestures on
// trees, combos, tables and headings (ui_test_support.h has the
// application and the waiting).
#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "VXAdmin/shell/client_tree.h"
#include "VXAdmin/ui/tests/ui_test_support.h"

class QApplication;
class QComboBox;
class QTableView;
class QWidget;

namespace vxadmin::ui {
class ClientTreeView;
}

namespace vxadmin::ui::testing {

// The test program's QApplication (EnsureApplication).
QApplication& App();

// A click on an item's label (selects it, as the mouse does; the page
// toggles its check mark as a click on a label does).
void ClickTreeLabel(ClientTreeView* tree, TreeItemId item);
// Picks the item with this text from the keyboard, as the operator does
// (the combo reports it activated). False when there is no such item.
bool ChooseItem(QComboBox* combo, const QString& text);
// A click on a column heading.
void ClickHeading(QTableView* table, int column);
// A click on the check box of a row (column 0).
void ClickRowCheck(QTableView* table, int row);
// Moves the pointer over a cell of the table, or to a point of a widget.
void MoveOverCell(QTableView* table, int row, int column);
void MoveTo(QWidget* widget, QPoint at);
// The text shown in a cell, and the texts of a column top to bottom.
QString CellText(QTableView* table, int row, int column);
std::vector<std::string> ColumnTexts(QTableView* table, int column);

}  // namespace vxadmin::ui::testing
