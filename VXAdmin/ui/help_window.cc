/*
 * Shows a help file in its own window. The contents list on the left and the HelpBrowser on the
 * right share pages_. Open reads the file's /Help.hhc, adds a list item per topic with its page
 * path in UserRole, then selects the first. That selection fires currentRowChanged, which shows
 * the page. Without any topic, /index.htm is shown directly.
 */
#include "VXAdmin/ui/help_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>

#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Veltrix Enterprise Edition - Help");
  setWindowIcon(ConsoleIcon());
  // The window deletes itself when closed.
  setAttribute(Qt::WA_DeleteOnClose);
  contents_ = new QListWidget(this);
  contents_->setAccessibleName("Help contents");
  contents_->setObjectName("HelpContents");
  browser_ = new HelpBrowser(&pages_, this);
  auto* split = new QSplitter(this);
  split->addWidget(contents_);
  split->addWidget(browser_);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 620});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(split);
  connect(contents_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 comes when no item is current.
    if (row < 0) return;
    browser_->ShowPage(contents_->item(row)->data(Qt::UserRole).toString().toStdString());
  });
  resize(860, 620);
}

bool HelpWindow::Open(const std::string& full_path) {
  if (!pages_.Open(full_path)) return false;
  // The contents: each topic of the file's table of contents, in order.
  std::string bytes;
  // The table of contents is loaded as if from /index.htm.
  if (pages_.LoadResource({full_path, "/index.htm"}, "/Help.hhc", &bytes)) {
    // Matches a Name param followed by its Local param; value="Intro" then value="intro.htm" gives
    // the item "Intro" showing "/intro.htm".
    static const QRegularExpression topic(
        R"re(<param\s+name="Name"\s+value="([^"]*)">\s*<param\s+name="Local"\s+value="([^"]*)">)re",
        QRegularExpression::CaseInsensitiveOption);
    auto it = topic.globalMatch(QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())));
    while (it.hasNext()) {
      auto m = it.next();
      auto* item = new QListWidgetItem(m.captured(1), contents_);
      item->setData(Qt::UserRole, "/" + m.captured(2));
    }
  }
  // Selecting row 0 fires currentRowChanged, which shows that topic.
  if (contents_->count() > 0)
    contents_->setCurrentRow(0);
  else
    browser_->ShowPage("/index.htm");
  return true;
}

}  // namespace vxadmin::ui
