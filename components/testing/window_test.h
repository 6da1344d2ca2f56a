// Test support for the components' windows: one QApplication per test
// suite on Qt's offscreen platform (unless QT_QPA_PLATFORM names another,
// e.g. xcb under Xvfb), and the screenshot that each window test takes.
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace components::testing {

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    app_->setQuitOnLastWindowClosed(false);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  // Lays out what changed, then draws `widget`; checks that it drew more
  // than a few colours and keeps it as $VX_SCREENSHOT_DIR/<file> when that
  // is set (docs/screenshots holds the kept ones).
  static void Screenshot(QWidget* widget, const char* file) {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QImage shot = widget->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
      for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20u) << file << ": the window drew almost nothing";
    if (const char* dir = std::getenv("VX_SCREENSHOT_DIR")) {
      EXPECT_TRUE(shot.save(QString(dir) + "/" + file)) << file;
    }
  }

  static std::string BinDir() {
    const char* bin = std::getenv("VX_BIN_DIR");
    return bin ? bin : "bin";
  }

 private:
  static inline QApplication* app_ = nullptr;
};

}  // namespace components::testing
