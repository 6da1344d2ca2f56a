// The threat popup on Qt's offscreen platform, over a stand-in of the log
// page (the client tree beside the log list) with the ThreatInfo.chm the
// build made: a spy's page with its stylesheet, the fallback page, hiding
// when the pointer leaves, no new navigation for the same name, following
// the tree, the warning when the help file is missing, and a screenshot.
#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "VXAdmin/pages/log_rows.h"
#include "VXAdmin/ui/threat_popup.h"
#include "VXAdmin/ui/widget_kit.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::ui {
namespace {

namespace fs = std::filesystem;

const bool kOffscreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

constexpr char kInstalled[] = "C:\\Program Files\\Veltrix";

std::string BinDir() {
  const char* bin = std::getenv("VX_BIN_DIR");
  return bin ? bin : "bin";
}

// The parts of the log page the popup works with.
struct LogPageStandIn {
  LogPageStandIn() {
    page.setWindowTitle("Log Management");
    auto* layout = new QHBoxLayout(&page);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    tree = new QTreeWidget(&page);
    tree->setHeaderLabel("Clients");
    tree->setFixedWidth(190);
    auto* group = new QTreeWidgetItem(tree, {"Lab"});
    for (const char* pc : {"PC1", "PC2", "PC3"}) new QTreeWidgetItem(group, {pc});
    tree->expandAll();
    list = new QTableWidget(&page);
    list->setColumnCount(pages::kLogColumnCount);
    QStringList headers;
    for (const pages::LogColumnInfo& c : pages::kLogColumns) headers << c.title;
    list->setHorizontalHeaderLabels(headers);
    const char* rows[][6] = {
        {"PC1", "0", "12/13/2025   09:03:07", "Process", "Blorpix Toolbar", "C:\\Program Files\\Blorpix\\blorpixmon.exe"},
        {"PC1", "1", "12/13/2025   09:03:07", "File", "Blorpix Toolbar", "C:\\WINDOWS\\blorpixupd.bat"},
        {"PC1", "2", "12/13/2025   09:03:08", "Cookie", "Quenpix Adware", "www.quenpix.com"},
        {"PC2", "0", "12/13/2025   09:04:51", "Registry Key", "Zintpix Tracker", "HKLM\\Software\\Zintpix"},
        {"PC2", "1", "12/13/2025   09:04:52", "Folder", "Nobody Knows Me", "C:\\Program Files\\Nobody"},
        {"PC3", "0", "12/13/2025   09:05:10", "Registry Value", "", "HKLM\\Software\\Run\\x"},
    };
    list->setRowCount(std::size(rows));
    for (int r = 0; r < int(std::size(rows)); ++r)
      for (int c = 0; c < 6; ++c) list->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    for (int c = pages::kLogFile; c < pages::kLogColumnCount; ++c) list->setColumnHidden(c, true);
    list->setColumnWidth(pages::kLogDateTime, 170);
    list->setColumnWidth(pages::kLogSpyName, 130);
    list->setColumnWidth(pages::kLogWorm, 300);
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(tree);
    layout->addWidget(list, 1);
    page.resize(1100, 420);
  }
  QWidget page;
  QTreeWidget* tree;
  QTableWidget* list;
};

class ThreatPopupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "threat_popup_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    ApplyConsoleStyle(*app_);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void InstallHelpFile() {
    std::string real = host_.Real(std::string(kInstalled) + "\\ThreatInfo.chm");
    fs::create_directories(fs::path(real).parent_path());
    fs::copy_file(BinDir() + "/ThreatInfo.chm", real, fs::copy_options::overwrite_existing);
  }
  void ShowPage() {
    stand_in_.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stand_in_.page));
  }
  // The pointer moves over a cell of the list. The event goes straight to
  // the list's viewport: QTest's synthesized moves get lost on some
  // platforms and at other scales than 100%.
  void Hover(int row, int column = pages::kLogSpyName) {
    QWidget* viewport = stand_in_.list->viewport();
    QPointF at = stand_in_.list->visualRect(stand_in_.list->model()->index(row, column)).center();
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
  }
  // The popup's place: over the tree's client area, 168 wide, as high.
  QRect ExpectedPlace() {
    QTreeWidget* tree = stand_in_.tree;
    QPoint top_left = tree->mapTo(tree->window(), tree->contentsRect().topLeft());
    return QRect(top_left, QSize(help::kThreatPopupWidth, tree->contentsRect().height()));
  }

  static QApplication* app_;
  platform::testing::TempHost host_;
  LogPageStandIn stand_in_;
};
QApplication* ThreatPopupTest::app_ = nullptr;

// Whether the picture holds a pixel of exactly this colour.
bool HasColour(const QImage& image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  return false;
}

TEST_F(ThreatPopupTest, ShowsTheHoveredSpysPageAndHidesWhenThePointerLeaves) {
  InstallHelpFile();
  ShowPage();
  auto* popup = new ThreatPopup(stand_in_.tree, help::HelpSearch{kInstalled, nullptr});
  popup->WatchList(stand_in_.list, pages::kLogSpyName);
  EXPECT_EQ(nullptr, popup->panel()) << "made on the first hover";

  Hover(0);
  ASSERT_NE(nullptr, popup->panel());
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->panel()->isVisible(); }));
  HelpBrowser* browser = popup->browser();
  EXPECT_EQ("/html/Blorpix Toolbar.htm", browser->current().page);
  EXPECT_EQ(std::string(kInstalled) + "\\ThreatInfo.chm", browser->current().file);
  QString text = browser->toPlainText();
  EXPECT_TRUE(text.contains("Blorpix Toolbar")) << text.toStdString();
  EXPECT_TRUE(text.contains("How Veltrix removes it"));
  EXPECT_EQ(ExpectedPlace(), popup->panel()->geometry());
  // The stylesheet came out of the help file: the category's badge is
  // drawn in its colour.
  EXPECT_TRUE(HasColour(popup->panel()->grab().toImage(), qRgb(0xb5, 0x47, 0x2c)));

  // Another row of the same spyware, and another column of the same row:
  // no navigation.
  const int shown = browser->documents_shown();
  Hover(1);
  Hover(1, pages::kLogWorm);
  EXPECT_EQ(1, popup->model().last_row());
  EXPECT_EQ(shown, browser->documents_shown());

  // A row without a name leaves the popup as it is.
  Hover(5);
  EXPECT_TRUE(popup->panel()->isVisible());
  EXPECT_EQ("/html/Blorpix Toolbar.htm", browser->current().page);

  Hover(2);
  EXPECT_EQ("/html/Quenpix Adware.htm", browser->current().page);
  EXPECT_EQ(shown + 1, browser->documents_shown());

  // The pointer leaves the list: hidden; the same row shows again.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(stand_in_.list->viewport(), &leave);
  EXPECT_FALSE(popup->panel()->isVisible());
  EXPECT_EQ(-1, popup->model().last_row());
  Hover(0);
  Hover(2);
  EXPECT_TRUE(popup->panel()->isVisible());
  EXPECT_EQ("/html/Quenpix Adware.htm", browser->current().page);
}

TEST_F(ThreatPopupTest, FallsBackToNoHelpAndFollowsTheTree) {
  InstallHelpFile();
  ShowPage();
  ThreatPopup popup(stand_in_.tree, help::HelpSearch{kInstalled, nullptr});
  popup.OnRowHovered(4, QString("Nobody Knows Me"));
  ASSERT_NE(nullptr, popup.panel());
  EXPECT_TRUE(popup.panel()->isVisible());
  EXPECT_EQ(help::kNoHelpPage, popup.browser()->current().page);
  EXPECT_TRUE(popup.browser()->toPlainText().contains("No information yet"));
  popup.OnRowHovered(5, std::string("../html/Blorpix Toolbar"));
  EXPECT_EQ(help::kNoHelpPage, popup.browser()->current().page) << "a name never reaches another page";

  // The tree grows with the page; hidden with its page, the popup hides.
  stand_in_.page.resize(980, 560);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup.panel()->geometry() == ExpectedPlace(); }));
  EXPECT_GT(popup.panel()->height(), 450);
  stand_in_.tree->setFixedWidth(230);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup.panel()->geometry() == ExpectedPlace(); }));
  stand_in_.tree->hide();
  EXPECT_FALSE(popup.panel()->isVisible());
  EXPECT_EQ("", popup.model().name_on_display());
}

TEST_F(ThreatPopupTest, WarnsOnceWhenTheHelpFileIsMissing) {
  ShowPage();
  ThreatPopup popup(stand_in_.tree, help::HelpSearch{kInstalled, nullptr});
  QString warning;
  int boxes = 0;
  auto answer_box = [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      warning = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  };
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, answer_box);
  closer.start(20);
  popup.OnRowHovered(0, QString("Blorpix Toolbar"));
  closer.stop();
  EXPECT_EQ(1, boxes);
  EXPECT_TRUE(warning.contains("\"ThreatInfo.chm\"")) << warning.toStdString();
  ASSERT_NE(nullptr, popup.panel());
  EXPECT_TRUE(popup.panel()->isVisible());
  EXPECT_EQ(0, popup.browser()->documents_shown());
  popup.OnPointerLeft();
  popup.OnRowHovered(2, QString("Quenpix Adware"));
  EXPECT_EQ(1, boxes) << "the help file is looked for once";
}

// The popup over the log page as an administrator sees it, written to
// VX_SCREENSHOT_DIR (else the build folder). docs/screenshots/threat-popup.png
// is this picture taken under Xvfb with the machine's fonts, by running
// build/tests/vxadmin_threat_popup_test --gtest_filter='*Screenshot' with
// VX_SCREENSHOT_DIR=docs/screenshots under xvfb-run and QT_QPA_PLATFORM=xcb.
TEST_F(ThreatPopupTest, Screenshot) {
  InstallHelpFile();
  ShowPage();
  ThreatPopup popup(stand_in_.tree, help::HelpSearch{kInstalled, nullptr});
  popup.WatchList(stand_in_.list, pages::kLogSpyName);
  stand_in_.list->selectRow(3);
  Hover(3);
  ASSERT_TRUE(popup.panel() && popup.panel()->isVisible());
  EXPECT_EQ("/html/Zintpix Tracker.htm", popup.browser()->current().page);
  QImage shot = stand_in_.page.grab().toImage();
  std::string out = std::string(std::getenv("VX_SCREENSHOT_DIR") ? std::getenv("VX_SCREENSHOT_DIR") : ".") +
                    "/threat-popup.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(out)));
}

}  // namespace
}  // namespace vxadmin::ui
