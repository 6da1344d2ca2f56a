// The console's look: the application style sheet and the few widget
// makers every page uses, so that buttons, tables and tree panels look and
// behave the same on every tab (sizes in device-independent pixels, so the
// window reads the same at 100% and 200% scale).
#pragma once

#include <QIcon>
#include <QString>

class QAbstractItemModel;
class QApplication;
class QComboBox;
class QGroupBox;
class QLabel;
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

// A tooltip as the page's texts write it ("\r\n" for a line break) in the
// form Qt shows, without blanks at either end.
QString TooltipText(const QString& text);
// The texts of a page's table of items (combo items).
template <size_t N>
QStringList TextList(const char* const (&texts)[N]) {
  QStringList list;
  for (const char* text : texts) list << QString::fromLatin1(text);
  return list;
}
// A drop-down list of fixed items, not editable.
QComboBox* MakeCombo(const QStringList& items, const QString& accessible_name, QWidget* parent);
// A titled group of controls in one row, in the order given (a null entry
// leaves a gap).
QGroupBox* MakeGroup(const QString& title, const QList<QWidget*>& controls, QWidget* parent);
// The caption before a control; its mnemonic moves the focus to `buddy`.
QLabel* MakeCaption(const QString& text, QWidget* buddy, QWidget* parent);
// The header's sort arrow on `column`, pointing as the rows are ordered;
// -1 removes it.
void ShowSortColumn(QTableView* table, int column, bool ascending);

}  // namespace vxadmin::ui
