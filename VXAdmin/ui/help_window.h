// HelpWindow: the console's help (Help.chm) in a window of its own, for
// hosts without a program that opens compiled help files: the contents on
// the left (the file's table of contents), the page on the right, links
// and pictures read from the file by our own code.
#pragma once

#include <QWidget>

#include <string>

#include "VXAdmin/help/threat_info.h"
#include "VXAdmin/ui/help_browser.h"

class QListWidget;

namespace vxadmin::ui {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);
  // Opens the help file at the full Windows path and shows its first topic.
  // False when it is not a readable help file.
  bool Open(const std::string& full_path);

  HelpBrowser* browser() const { return browser_; }
  QListWidget* contents() const { return contents_; }

 private:
  help::HelpPages pages_;
  HelpBrowser* browser_ = nullptr;
  QListWidget* contents_ = nullptr;
};

}  // namespace vxadmin::ui
