// console_screenshots OUT_DIR [--scale N]: draws the console's window for
// the current host (VX_HOST_ROOT) and writes one PNG per page
// ("console-<page>.png") into OUT_DIR, each page as the operator sees it
// after choosing the first group of its tree (the log page listing every
// status). Used for the documentation's
// screenshots and to look at the window without a display
// (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTabWidget>
#include <QThread>

#include <cstdio>
#include <string>

#include "VXAdmin/shell/status.h"
#include "VXAdmin/ui/console_core.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/main_window.h"
#include "VXAdmin/ui/page_widget.h"
#include "VXAdmin/ui/widget_kit.h"
#include "platform/file.h"

namespace {

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// The first group of the page's tree chosen, and what the page lists for
// it (a fetch from the clients included) drawn.
void ChooseFirstGroup(vxadmin::ui::PageWidget* page) {
  vxadmin::ui::ClientTreeView* tree = page->tree_view();
  if (!tree || tree->topLevelItemCount() == 0) return;
  QTreeWidgetItem* group = tree->topLevelItem(0);
  tree->setCurrentItem(group);
  emit tree->treeItemSelected(tree->IdOf(group));
  Settle();
  for (int i = 0; i < 40 && page->progress_bar() && page->progress_bar()->value() != 0; ++i) Settle();
}

QString FileName(const QString& tab) {
  QString name = tab.toLower();
  name.replace(' ', '-');
  return "console-" + name + ".png";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: console_screenshots OUT_DIR [--scale N]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (argc >= 4 && std::string(argv[2]) == "--scale") qputenv("QT_SCALE_FACTOR", argv[3]);
  QApplication app(argc, argv);
  vxadmin::ui::ApplyConsoleStyle(app);
  QDir().mkpath(out);

  vxadmin::ui::ConsoleCore core;
  vxadmin::SetStatusSink(&core.status_list());
  vxadmin::ui::MainWindow window(&core);
  window.show();
  window.ReloadTrees();
  core.log().SetStatusFilter("All");
  Settle();
  // The exclusion page's found list fills on its worker.
  while (core.exclude().busy()) Settle();
  for (int i = 0; i < window.sheet()->count(); ++i) {
    window.sheet()->setCurrentIndex(i);
    ChooseFirstGroup(window.page(i));
    Settle();
    const QString file = out + "/" + FileName(window.sheet()->tabText(i));
    if (!window.grab().save(file)) {
      std::fprintf(stderr, "console_screenshots: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());
  }
  // The help window, when the installation folder has its help file (else
  // the window's message box would wait for an answer).
  const std::string installed = core.console().InstalledPath();
  if (!installed.empty() && platform::PathFileExists(installed + "\\Help.chm")) window.OpenHelp();
  if (QWidget* help = window.help_window()) {
    Settle();
    const QString file = out + "/console-help.png";
    if (help->grab().save(file)) std::printf("%s\n", file.toLocal8Bit().constData());
    help->close();
  }
  window.close();
  vxadmin::SetStatusSink(nullptr);
  return 0;
}
