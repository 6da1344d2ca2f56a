// The console's look: the application style sheet and the few widget
// makers every page uses, so that buttons, tables and tree panels look and
// behave the same on every tab (sizes in device-independent pixels, so the
// window reads the same at 100% and 200% scale).
#pragma once

#include <QIcon>
#include <QString>

class QAbstractItemModel;
class QApplication;
class QPushButton;
class QTableView;
class QWidget;

namespace vxadmin::ui {

class ClientTreeView;
class RowTableModel;

// Font, palette and style sheet of the console and its dialogs.
void ApplyConsoleStyle(QApplication& app);
// The program's icon: a shield, drawn at the sizes a window manager asks.
QIcon ConsoleIcon();

// A push button with its tooltip and accessible name; `primary` draws it
// as the page's main action.
QPushButton* MakeButton(const QString& text, const QString& tooltip, QWidget* parent, bool primary = false);
// A read-only table over `model`: whole-row selection, grid lines, the
// column widths of the model's columns (width 0 hides a column).
QTableView* MakeTable(RowTableModel* model, const QString& accessible_name, QWidget* parent);
// The client tree under its heading, at the width every page gives it.
QWidget* MakeTreePanel(ClientTreeView* tree, QWidget* parent);

}  // namespace vxadmin::ui
