// Test support for the page widgets, beside ui_test_support.h: the
// console's status lines without time stamps, and a machine of a client
// tree found and checked as the operator does.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidgetItemIterator>
#include <string>
#include <vector>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/console_core.h"

namespace vxadmin::ui::testing {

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
