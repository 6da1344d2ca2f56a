// HelpBrowser: a text browser showing pages of one compiled help file. The
// page's HTML, its stylesheet, pictures and links are read from the file
// through help::HelpPages by our own code (no URL handler of the
// platform). Links to other pages of the file navigate, with the fallback
// page; "#anchor" links scroll; links elsewhere do nothing. Used by the
// threat popup (ThreatInfo.chm) and the help window (Help.chm).
#pragma once

#include <QTextBrowser>

#include <string>

#include "VXAdmin/help/threat_info.h"

namespace vxadmin::ui {

class HelpBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  // `pages` must outlive the browser.
  explicit HelpBrowser(help::HelpPages* pages, QWidget* parent = nullptr);

  // Shows `page` ("/index.htm") of the file, or the fallback page when the
  // file lacks it. False without an open file.
  bool ShowPage(const std::string& page);
  // Shows a document the pages gave.
  void ShowDocument(const help::HelpDocument& document);

  // The page on display (empty before the first).
  const help::ItsUrl& current() const { return current_; }
  // How many documents were shown (a new page, not a repaint).
  int documents_shown() const { return documents_shown_; }

  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void FollowLink(const QUrl& link);

  help::HelpPages* const pages_;
  help::ItsUrl current_;
  int documents_shown_ = 0;
};

}  // namespace vxadmin::ui
