// The threat information popup of the Log Management page: while the
// pointer moves over the rows of the log list, a frameless panel over the
// page's client tree shows the page of the hovered row's spyware from
// ThreatInfo.chm, and it disappears when the pointer leaves the list.
//
// The logic is help::ThreatPopupModel (VXAdmin/help/threat_info.h); this
// file draws it. The panel is made on the first hover, as a child of the
// tree's window laid over the tree (168 pixels wide, the tree's height, at
// its top left), so it moves with the window, never takes the focus and lets
// the pointer through. It follows the tree when the tree or a widget around
// it moves or is resized, and hides when the tree is hidden (another tab).
//
// Use from the log page widget:
//
//   auto* popup = new ThreatPopup(tree_view, help::HelpSearch{
//       help::ConsoleProgramFolder(installed_path), nullptr});
//   popup->WatchList(log_table, pages::kLogSpyName);
//
// or, without WatchList, call OnRowHovered on every hover of a row and
// OnPointerLeft when the pointer leaves the list.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "VXAdmin/help/threat_info.h"
#include "VXAdmin/ui/help_browser.h"

class QAbstractItemView;
class QFrame;

namespace vxadmin::ui {

class ThreatPopup : public QObject, private help::ThreatPopupView {
  Q_OBJECT
 public:
  // `owner` is the widget the panel lies over (the log page's client
  // tree); the popup is its child and goes with it. `search` says where
  // ThreatInfo.chm is looked for (its prompt is the popup's own).
  ThreatPopup(QWidget* owner, help::HelpSearch search);
  ~ThreatPopup() override;

  // The pointer is over `row` (-1: none) of the log list, whose spy name
  // column reads `spy_name` (a console text: one byte per character).
  void OnRowHovered(int row, const std::string& spy_name);
  void OnRowHovered(int row, const QString& spy_name);
  // The pointer left the log list.
  void OnPointerLeft();

  // Wires a list: turns its mouse tracking on, reports each row the
  // pointer enters (the text of column `spy_name_column`) and the pointer
  // leaving the list's viewport.
  void WatchList(QAbstractItemView* list, int spy_name_column);

  // The panel (null until the first hover) and its browser.
  QFrame* panel() const { return panel_; }
  HelpBrowser* browser() const { return browser_; }
  const help::ThreatPopupModel& model() const { return model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // help::ThreatPopupView
  bool CreatePopupWindow() override;
  void SetPopupVisible(bool visible) override;
  void WatchPointer(bool on) override;
  void ShowDocument(const help::HelpDocument& document) override;
  void ShowWarning(const std::string& text) override;
  bool Confirm(const std::string& text) override;

  // Puts the panel over the owner's client area.
  void Place();

  QPointer<QWidget> owner_;
  QPointer<QFrame> panel_;
  QPointer<HelpBrowser> browser_;
  QPointer<QWidget> list_viewport_;
  bool watching_ = false;
  help::ThreatPopupModel model_;
};

}  // namespace vxadmin::ui
