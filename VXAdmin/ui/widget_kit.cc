/*
 * Builds the console's shared look and its common widgets. ApplyConsoleStyle sets the application
 * font, the Fusion style and one style sheet. The sheet's selectors match object names and dynamic
 * properties that widgets must carry, such as primary="true" from MakeButton, "PanelTitle" from
 * MakeTreePanel and "Caption" from MakeCaption. ConsoleIcon paints the shield at several pixel
 * sizes. Each Make* function creates a configured widget under the given parent, which owns it by
 * Qt's parent rule, and keeps no reference to it.
 */
#include "VXAdmin/ui/widget_kit.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>

#include <algorithm>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/row_table_model.h"

namespace vxadmin::ui {

void ApplyConsoleStyle(QApplication& app) {
  // Starts from the platform's default font and keeps its other attributes; the families form a
  // fallback list, so the first one installed is used, at 9 points.
  QFont font = app.font();
  font.setFamilies({"Inter", "Noto Sans", "DejaVu Sans", "Verdana"});
  font.setPointSize(9);
  app.setFont(font);
  // Fusion draws the same on every platform, so the style sheet below adjusts one known base.
  app.setStyle("Fusion");
  // A #Name selector matches only widgets whose objectName is that text, and a [property="true"]
  // selector matches only widgets with that dynamic property. A widget therefore gets these rules
  // only once the code that builds it sets the name or property.
  app.setStyleSheet(R"(
    QWidget#ConsoleFrame { background: #f4f6f9; }
    QWidget#TitleBar { background: #1f3b5a; }
    QLabel#TitleText { color: #ffffff; font-size: 11pt; font-weight: 600; }
    QLabel#TitleSub { color: #b9cbe0; }
    QToolButton[titleButton="true"] { color: #ffffff; background: transparent; border: none; border-radius: 4px;
                              padding: 2px 8px; font-size: 11pt; }
    QToolButton[titleButton="true"]:hover { background: #2f5680; }
    QToolButton#CloseButton:hover { background: #c62828; }
    QTabWidget::pane { border: 1px solid #cfd6df; background: #ffffff; border-radius: 4px; top: -1px; }
    QTabBar::tab { background: #e6eaf0; color: #34404e; padding: 6px 14px; margin-right: 2px;
                   border: 1px solid #cfd6df; border-bottom: none; border-top-left-radius: 4px;
                   border-top-right-radius: 4px; }
    QTabBar::tab:selected { background: #ffffff; color: #1f3b5a; font-weight: 600; }
    QTabBar::tab:hover:!selected { background: #f0f3f7; }
    QGroupBox { border: 1px solid #d7dde5; border-radius: 4px; margin-top: 10px; padding: 6px 8px 4px 8px; }
    QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: #1f3b5a; font-weight: 600; }
    QPushButton { background: #ffffff; border: 1px solid #b8c2ce; border-radius: 4px; padding: 5px 14px;
                  min-height: 18px; color: #22303e; }
    QPushButton:hover { background: #eef3f9; border-color: #7d98b8; }
    QPushButton:pressed { background: #dde7f2; }
    QPushButton:disabled { color: #9aa5b1; background: #f3f5f7; border-color: #d9dee4; }
    QPushButton:focus { border-color: #1f6fb5; }
    QPushButton[primary="true"] { background: #1f6fb5; color: #ffffff; border-color: #1a5e9a; font-weight: 600; }
    QPushButton[primary="true"]:hover { background: #2a7cc4; }
    QPushButton[primary="true"]:disabled { background: #9fbfdc; border-color: #9fbfdc; color: #eef4fa; }
    QTreeWidget, QTableView, QListWidget { border: 1px solid #cfd6df; border-radius: 3px; background: #ffffff;
                                           selection-background-color: #d6e6f6; selection-color: #11243a; }
    QTableView { gridline-color: #eceff3; }
    QHeaderView::section { background: #eef1f5; color: #34404e; border: none; border-right: 1px solid #d7dde5;
                           border-bottom: 1px solid #d7dde5; padding: 4px 6px; font-weight: 600; }
    QListWidget#HelpContents::item { padding: 4px 8px; }
    QListWidget#StatusList { font-family: "DejaVu Sans Mono", monospace; font-size: 8pt; }
    QProgressBar { border: 1px solid #cfd6df; border-radius: 3px; background: #eef1f5; max-height: 10px; }
    QProgressBar::chunk { background: #2e8b57; border-radius: 2px; }
    QLabel#CountsText, QLabel#TotalText { color: #34404e; font-weight: 600; }
    QLabel#PanelTitle { color: #1f3b5a; font-weight: 600; }
    QComboBox, QDateTimeEdit { min-height: 22px; }
    QLabel#Caption { color: #34404e; }
  )");
}

QIcon ConsoleIcon() {
  QIcon icon;
  // Each size is painted on its own rather than scaled from one bitmap, so a request for any of
  // these sizes gets a pixmap drawn for it.
  for (int size : {16, 24, 32, 48, 64, 128}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing below is written in a 32-unit square, and the scale maps it to the pixmap. For
    // example, at size 16 the factor is 0.5 and the shield's top point (16, 2) lands at (8, 1); at
    // 64 it lands at (32, 4).
    p.scale(size / 32.0, size / 32.0);
    // Four curves run from the top point down the right side to the tip at (16, 30) and back up
    // the left side, mirror images about x = 16.
    QPainterPath shield;
    shield.moveTo(16, 2);
    shield.cubicTo(21, 5, 25, 6, 28, 6);
    shield.cubicTo(28, 18, 24, 25, 16, 30);
    shield.cubicTo(8, 25, 4, 18, 4, 6);
    shield.cubicTo(7, 6, 11, 5, 16, 2);
    p.setPen(QPen(QColor(0x0f, 0x2a, 0x44), 1.5));
    p.setBrush(QColor(0x1f, 0x6f, 0xb5));
    p.drawPath(shield);
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(10, 16), QPointF(14.5, 20.5), QPointF(22, 11)}));
    icon.addPixmap(pm);
  }
  return icon;
}

QPushButton* MakeButton(const QString& text, const QString& tooltip, QWidget* parent, bool primary) {
  auto* button = new QPushButton(text, parent);
  // The same cleaned text serves as tooltip and accessible description, while the button's own
  // text is its accessible name.
  button->setToolTip(TooltipText(tooltip));
  button->setAccessibleName(text);
  button->setAccessibleDescription(TooltipText(tooltip));
  if (primary) button->setProperty("primary", true);
  // Without this, a button in a dialog becomes the default when it takes focus, and Enter would
  // press it.
  button->setAutoDefault(false);
  return button;
}

QTableView* MakeTable(RowTableModel* model, const QString& accessible_name, QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setModel(model);
  table->setAccessibleName(accessible_name);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setShowGrid(true);
  table->setWordWrap(false);
  table->setAlternatingRowColors(true);
  table->verticalHeader()->setVisible(false);
  // Row height is one line of the table's font plus 8 pixels.
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
  table->horizontalHeader()->setHighlightSections(false);
  table->horizontalHeader()->setStretchLastSection(true);
  // A column is at least as wide as its bold heading.
  QFont bold = table->horizontalHeader()->font();
  // Headings are bold in the style sheet, so measuring with the plain header font would give too
  // small a width.
  bold.setBold(true);
  const QFontMetrics heading(bold);
  const auto& columns = model->columns();
  // This is the index of the rightmost column with a width over 1, the one the header stretches.
  // It stays -1 when every column is hidden, and then no column gets the capped width.
  int last_shown = -1;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].width > 1) last_shown = static_cast<int>(i);
  // Example for the last shown column: a model width of 200 with a 50-pixel heading gives min(200,
  // 98) = 98, where any other column would get 200; the stretch then widens it over whatever space
  // is left.
  for (size_t i = 0; i < columns.size(); ++i) {
    // The model width, or the heading plus 24 pixels if that is larger: a 50-pixel heading with a
    // model width of 60 gives max(60, 74) = 74.
    const int width = std::max(columns[i].width, heading.horizontalAdvance(columns[i].title) + 24);
    // A model width of 0 or 1 hides the column; such columns were also passed over when finding
    // last_shown.
    if (columns[i].width <= 1)
      table->setColumnHidden(static_cast<int>(i), true);
    else if (static_cast<int>(i) == last_shown)
      // The last column fills what is left; it asks for no more than its
      // heading, so a narrow window gets no scroll bar for empty space.
      table->setColumnWidth(static_cast<int>(i), std::min(width, heading.horizontalAdvance(columns[i].title) + 48));
    else
      table->setColumnWidth(static_cast<int>(i), width);
  }
  return table;
}

QWidget* MakeTreePanel(ClientTreeView* tree, QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  // No margins, so the heading and the tree line up with the page's other content.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel("Client Machines", panel);
  title->setObjectName("PanelTitle");
  // With the tree as buddy, a mnemonic in the heading's text would move focus to the tree.
  title->setBuddy(tree);
  layout->addWidget(title);
  // Stretch 1 gives the tree all the height below the heading.
  layout->addWidget(tree, 1);
  // Fixed rather than minimum, so the tree keeps 220 pixels however the page is resized, and the
  // panels line up from tab to tab.
  panel->setFixedWidth(220);
  return panel;
}

QString TooltipText(const QString& text) {
  // Blanks at both ends go first, then each CRLF pair becomes one line feed: "  Add client\r\nto
  // list " becomes "Add client\nto list".
  QString shown = text.trimmed();
  shown.replace("\r\n", "\n");
  return shown;
}

QComboBox* MakeCombo(const QStringList& items, const QString& accessible_name, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->addItems(items);
  combo->setEditable(false);
  combo->setAccessibleName(accessible_name);
  // The combo is as wide as its widest item.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return combo;
}

QGroupBox* MakeGroup(const QString& title, const QList<QWidget*>& controls, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  auto* row = new QHBoxLayout(group);
  // Controls go left to right; a null entry adds 6 pixels of space in place of a widget, so
  // callers can separate clusters inside one group.
  for (QWidget* control : controls) {
    if (control)
      row->addWidget(control);
    else
      row->addSpacing(6);
  }
  return group;
}

QLabel* MakeCaption(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The object name "Caption" picks up the style sheet's caption colour.
  label->setObjectName("Caption");
  label->setBuddy(buddy);
  return label;
}

void ShowSortColumn(QTableView* table, int column, bool ascending) {
  QHeaderView* header = table->horizontalHeader();
  // Any negative column clears the arrow: the indicator is hidden and moved to section -1, so no
  // column keeps it.
  if (column < 0) {
    header->setSortIndicatorShown(false);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    return;
  }
  header->setSortIndicatorShown(true);
  header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace vxadmin::ui
