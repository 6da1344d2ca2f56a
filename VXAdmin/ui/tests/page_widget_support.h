// Test support for the page widgets, beside ui_test_support.h: the
// console's status lines without time stamps, and a machine of a client
// tree found and checked as the operator does.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <string>
#include <vector>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/console_core.h"
#include "VXAdmin/ui/main_window.h"

namespace vxadmin::ui::testing {

// Clicks the tab of `page`: clicks meant for a page land on its widgets
// only while it is in front.
inline void ShowPage(MainWindow& window, QWidget* page) {
  QTabBar* bar = window.sheet()->tabBar();
  const int index = window.sheet()->indexOf(page);
  ASSERT_GE(index, 0);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  ASSERT_EQ(window.sheet()->currentWidget(), page);
}

// Clicks a radio button or check box on its box (a click on the empty
// rest of a stretched button hits nothing, as for the operator).
inline void ClickBox(QAbstractButton* button) {
  const int indicator = button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(indicator / 2 + 2, button->height() / 2));
}

// The console's status lines so far, without their "[HH:MM:SS] " stamps.
inline std::vector<std::string> StatusTexts(ConsoleCore& core) {
  std::vector<std::string> texts;
  for (const std::string& line : core.status_list().Lines())
    texts.push_back(line.size() > 11 ? line.substr(11) : "");
  return texts;
}

inline bool HasStatus(ConsoleCore& core, const std::string& text) {
  for (const std::string& t : StatusTexts(core))
    if (t == text) return true;
  return false;
}

// Toggles a machine's check box the way the keyboard does: the machine
// becomes the current item, Space toggles its mark.
inline void ToggleCheck(ClientTreeView* tree, const std::string& machine) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    if ((*it)->text(0).toStdString() != machine) continue;
    tree->setCurrentItem(*it);
    QTest::keyClick(tree, Qt::Key_Space);
    return;
  }
  ADD_FAILURE() << "no tree item " << machine;
}

// The tree item of `machine` as the widget shows it, null when absent.
inline QTreeWidgetItem* TreeItem(ClientTreeView* tree, const std::string& machine) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->text(0).toStdString() == machine) return *it;
  return nullptr;
}

}  // namespace vxadmin::ui::testing
