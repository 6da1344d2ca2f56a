// The updater's window on Qt's offscreen platform: its look (a screenshot
// is kept), the whole update against a local host behind an authenticating
// proxy with the confirmation answered through the window, and the program
// itself: automatic mode ending after an up-to-date check, a second start.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "NetRefresh/download/proxy_settings.h"
#include "NetRefresh/testing/web_fixture.h"
#include "NetRefresh/updater/instance_channel.h"
#include "NetRefresh/updater/update_check.h"
#include "NetRefresh/window/netrefresh_window.h"
#include "VXAdmin/pages/options_page.h"
#include "VXAdmin/update/console_update.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/named_object.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace netrefresh {
namespace {

// Runs during static initialisation, before any QApplication exists. Overwrite flag 0 keeps a
// platform already set in the environment.
const bool kOffscreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

// Returns the whole file as bytes, or an empty string if it can't be opened.
std::string ReadReal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the program folder from VX_BIN_DIR, falling back to "bin".
std::string BinDir() {
  const char* bin = std::getenv("VX_BIN_DIR");
  return bin ? bin : "bin";
}

// Writes under HKLM\SOFTWARE\VXCorporate. A failed ASSERT here ends only this helper, not the
// calling test.
void SetValue(const char* name, const std::string& value) {
  platform::RegKey key;
  ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyAllAccess), 0u);
  ASSERT_EQ(key.WriteString(name, value), 0u);
}

// Runs the event loop until `done` or about five seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    // Events are processed only while an application exists; in ProgramTest, after the suite's
    // application has been deleted, this only waits.
    if (QCoreApplication::instance()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checked once more after the loop, so a condition that became true during the last sleep still
  // counts.
  return done();
}

class RecordingSink : public vxadmin::StatusSink {
 public:
  // Console messages are recorded with a "message: " prefix so they can be told apart from status
  // lines.
  void AddStatusLine(const std::string& text) override { lines.push_back(text); }
  void ShowMessage(const std::string& text) override { lines.push_back("message: " + text); }
  std::vector<std::string> lines;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "netrefresh_window_test";
    static char* argv[] = {name, nullptr};
    (void)kOffscreen;
    app_ = new QApplication(argc, argv);
    // One application serves the whole suite, and closing a test's window must not make it quit.
    app_->setQuitOnLastWindowClosed(false);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static QApplication* app_;
};
QApplication* WindowTest::app_ = nullptr;

TEST_F(WindowTest, LooksLikeTheUpdaterAndKeepsAScreenshot) {
  platform::testing::TempHost host;
  NetRefreshWindow window;
  window.show();
  EXPECT_EQ(window.windowTitle(), "Veltrix - NetRefresh");
  EXPECT_NE(window.findChild<QLabel*>(), nullptr);
  bool titled = false;
  for (QLabel* label : window.findChildren<QLabel*>()) titled |= label->text() == "Veltrix - NetRefresh";
  EXPECT_TRUE(titled);
  // The spinner already runs straight after construction, before any check has started.
  EXPECT_TRUE(window.animation()->running());

  // The check thread reports through blocking calls served by the window.
  std::atomic<bool> done{false};
  // Each call blocks until the main thread serves it, so the main thread has to pump events; a
  // plain join here would never return.
  std::thread worker([&] {
    window.ClearStatus();
    window.AddStatus("Checking for updates! Please wait...");
    window.AddStatus("Your database copy of Veltrix is up to date!");
    window.AddStatus("New product updates are available! Downloading please wait...");
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  // ClearStatus came first, so exactly the three added lines remain.
  ASSERT_EQ(window.status_list()->count(), 3);
  EXPECT_EQ(window.status_list()->item(2)->text(), "New product updates are available! Downloading please wait...");

  QImage shot = window.grab().toImage();
  std::set<QRgb> colours;
  // Samples every third pixel in both directions; more than 20 distinct colours shows that the
  // title bar, the spinner and the list were painted.
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 20u) << "the window drew almost nothing";
  std::string out = std::string(std::getenv("VX_SCREENSHOT_DIR") ? std::getenv("VX_SCREENSHOT_DIR") : ".") +
                    "/netrefresh-window.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(out)));

  // StopAnimation also blocks from another thread, so the same pumping pattern is used.
  std::thread stopper([&] { window.StopAnimation(); });
  ASSERT_TRUE(PumpUntil([&] { return !window.animation()->running(); }));
  stopper.join();
  window.minimize_button()->click();
  EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
  window.BringToFront();
  // BringToFront is queued, so the restore happens only once events are pumped.
  ASSERT_TRUE(PumpUntil([&] { return !(window.windowState() & Qt::WindowMinimized); }));
  window.close_button()->click();
  EXPECT_FALSE(window.isVisible());
}

// Against a local update host behind an authenticating proxy: a newer
// database and product are found, downloaded through the proxy, checked by
// size and hash and started with /VERYSILENT, the product patch after its
// confirmation; the console's options page then shows the new texts.
TEST_F(WindowTest, AutomaticUpdateThroughTheProxyEndToEnd) {
  platform::testing::TempHost host;
  testing::WebFixture web;
  std::string error;
  ASSERT_TRUE(web.Start(&error)) << error;
  // Proxy variables are cleared so the only proxy configured is the one written to Internet
  // Settings below.
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) ::unsetenv(v);
  {
    platform::RegKey key;
    ASSERT_EQ(key.Create(platform::RootKey::kCurrentUser,
                         "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", platform::kKeyAllAccess),
              0u);
    key.WriteDword("ProxyEnable", 1);
    key.WriteString("ProxyServer", web.ProxyAddress());
  }
  ASSERT_TRUE(platform::WriteStringToFile(ProxySettingsPath(), std::string("[Settings]\r\nProxyUserName=") +
                                                                   testing::kProxyUser + "\r\nProxyPassword=" +
                                                                   testing::kProxyPassword + "\r\n"));
  // The installed versions (5.1 and 2.0) are below the host's (5.2 and 2.5), so both sections need
  // an update.
  SetValue("ProductVersionNo", "5.1");
  SetValue("DatabaseVersionNo", "2.0");
  SetValue("UpdateHost", web.HttpUrl(""));

  // The same bytes are served as both patches, so a single size and hash serve both entries of the
  // version file.
  std::string patch = ReadReal(BinDir() + "/../tests/testpatch");
  ASSERT_GT(patch.size(), 1000u);
  ASSERT_TRUE(platform::WriteStringToFile("C:\\patch.bin", patch));
  std::string sha;
  // The expected hash is produced by FileSha256 itself, from a copy written to the test host.
  ASSERT_TRUE(FileSha256("C:\\patch.bin", &sha));
  std::string size = std::to_string(patch.size());
  web.Put("/uploadcorp/test.txt", "OK\r\n");
  web.Put("/uploadcorp/ServerVersion.txt",
          "[ProductDetails]\r\nVersionNo=5.2\r\nFilename=VXEE-product-5.2.exe\r\nUpdateSize=" + size +
              "\r\nSha256=" + sha + "\r\n[DataBaseDetails]\r\nVersionNo=2.5\r\nFilename=VXDB-db-2.5.exe\r\nUpdateSize=" +
              size + "\r\nSha256=" + sha + "\r\n");
  web.Put("/uploadcorp/VXEE-product-5.2.exe", patch);
  web.Put("/uploadcorp/VXDB-db-2.5.exe", patch);

  // The console's options page in manual mode; its update button starts the
  // updater (a stand-in that records its start: the real one runs below,
  // in this process, so that the test can answer its confirmation).
  SetValue("InstalledPath", "C:\\Program Files\\Veltrix");
  platform::CreateDirectory("C:\\Program Files\\Veltrix");
  ASSERT_TRUE(platform::WriteStringToFile("C:\\Program Files\\Veltrix\\NetRefreshVX.exe", patch));
  RecordingSink sink;
  vxadmin::AppSettings settings;
  settings.auto_update = false;
  vxadmin::Console console(&sink, settings);
  vxadmin::update::UpdaterLauncher launcher;
  std::atomic<int> refreshed{0};
  vxadmin::pages::OptionsPage* page_ptr = nullptr;
  vxadmin::pages::OptionsServices services;
  services.last_net_refresh = vxadmin::update::LastNetRefreshForPage;
  services.start_updater = vxadmin::update::UpdateButton(
      &launcher, [&] { return console.InstalledPath(); },
      [&] {
        page_ptr->RefreshLastUpdate();
        ++refreshed;
      });
  vxadmin::pages::OptionsPage page(console, nullptr, services);
  page_ptr = &page;
  EXPECT_EQ(page.database_version_text(), "2.0");
  page.StartUpdater();

  NetRefreshWindow window;
  window.show();
  UpdateCheck::Options options;
  // Automatic mode, so Run closes the window at the end.
  options.automatic = IsAutomaticCommandLine("#AUTOMATIC");
  options.source = ReadUpdateSource();
  options.close_delay_ms = 0;
  UpdateCheck check(&window, options);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    check.Run();
    // Signalled from the worker, as main does after its event loop ends.
    SignalUpdaterFinished();
    done = true;
  });
  // The operator answers the product patch's confirmation with OK.
  std::string asked;
  QTimer answer;
  // The question runs its own event loop on the main thread while the worker waits, and this timer
  // fires inside that loop to press OK.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    asked = box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
  });
  answer.start(20);
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  answer.stop();
  // The close is queued, so the window disappears only after more pumping.
  ASSERT_TRUE(PumpUntil([&] { return !window.isVisible(); })) << "automatic mode leaves the window open";

  EXPECT_EQ(asked, kProductPatchConfirmation);
  std::vector<std::string> lines;
  for (int i = 0; i < window.status_list()->count(); ++i) lines.push_back(window.status_list()->item(i)->text().toStdString());
  // Neither error text nor an "up to date" line appears: both patches were downloaded, checked and
  // started.
  EXPECT_EQ(lines, (std::vector<std::string>{"Checking for updates! Please wait...",
                                             "New database updates are available! Downloading please wait...",
                                             "NetRefresh has successfully downloaded the updates!",
                                             "Veltrix Database defination updated successfully!",
                                             "New product updates are available! Downloading please wait...",
                                             "NetRefresh has successfully downloaded the updates!"}));
  std::string proxy_log = web.ProxyLog();
  // Every request, including the connection test, must appear in the proxy's log.
  for (const char* file : {"test.txt", "ServerVersion.txt", "VXDB-db-2.5.exe", "VXEE-product-5.2.exe"})
    EXPECT_NE(proxy_log.find(std::string("/uploadcorp/") + file), std::string::npos) << file;

  std::string started;
  ASSERT_TRUE(PumpUntil([&] {
    started.clear();
    platform::ReadFileToString("C:\\patches.log", &started);
    // Waits until the log holds three lines, one for each start checked below.
    return std::count(started.begin(), started.end(), '\n') == 3;
  })) << started;
  EXPECT_NE(started.find("NetRefreshVX.exe\n"), std::string::npos) << "the update button started the updater";
  EXPECT_NE(started.find("VXDB-db-2.5.exe /VERYSILENT\n"), std::string::npos);
  EXPECT_NE(started.find("VXEE-product-5.2.exe /VERYSILENT\n"), std::string::npos);

  // The options page, woken by the updater's signal, shows what the patches
  // wrote (they run on their own, so the page may need a second look).
  ASSERT_TRUE(PumpUntil([&] { return refreshed > 0; }));
  // The patches run on their own, so the page refreshes until the new database version shows.
  ASSERT_TRUE(PumpUntil([&] {
    page.RefreshLastUpdate();
    return page.database_version_text() == "2.5";
  }));
  platform::LocalTime now = platform::GetLocalTime();
  // The date is built as month/day/year with unpadded numbers.
  EXPECT_EQ(page.last_update_text(),
            std::to_string(now.month) + "/" + std::to_string(now.day) + "/" + std::to_string(now.year));
}

// The program itself, as the console starts it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("http_proxy");
    std::string error;
    ASSERT_TRUE(web_.Start(&error)) << error;
    web_.Put("/uploadcorp/test.txt", "OK");
    // The host announces the installed versions (5.1 and 2.0), so both sections read as up to
    // date.
    web_.Put("/uploadcorp/ServerVersion.txt",
             "[ProductDetails]\r\nVersionNo=5.1\r\n[DataBaseDetails]\r\nVersionNo=2.0\r\n");
    SetValue("ProductVersionNo", "5.1");
    SetValue("DatabaseVersionNo", "2.0");
    SetValue("UpdateHost", web_.HttpUrl(""));
  }

  // Starts NetRefreshVX.exe with `arguments`; its debugger output goes to `log`.
  platform::Process Start(const std::string& arguments, const std::string& log) {
    platform::LaunchOptions options;
    // The child gets the offscreen platform and the test host's root. The parent's copy of the log
    // descriptor is closed once the child is launched.
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}, {platform::kEnvHostRoot, host_.root()}};
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    options.fds_to_remap = {{fd, 2}};
    platform::Process process;
    EXPECT_TRUE(platform::LaunchRealProgram(BinDir() + "/NetRefreshVX.exe", "NetRefreshVX.exe " + arguments,
                                            options, &process));
    ::close(fd);
    return process;
  }

  platform::testing::TempHost host_;
  testing::WebFixture web_;
};

TEST_F(ProgramTest, AutomaticModeEndsAfterAnUpToDateCheckAndWakesTheConsole) {
  platform::Event finished;  // what the console's update button waits on
  // Created before the updater starts, so its end signal has something to open and set.
  ASSERT_TRUE(finished.Create(vxadmin::update::kUpdaterFinishedEvent, true, false));
  std::string log = host_.root() + "/netrefresh.log";
  platform::Process updater = Start("#AUTOMATIC", log);
  ASSERT_TRUE(updater.IsValid());
  // It closes about two seconds after the check, on its own.
  ASSERT_TRUE(updater.WaitForExit(20000)) << ReadReal(log);
  uint32_t code = 1;
  EXPECT_TRUE(updater.GetExitCode(&code));
  EXPECT_EQ(code, 0u);
  // A zero timeout checks only that the event is already signalled.
  EXPECT_EQ(finished.Wait(0), platform::kWaitObject0);
  std::string out = ReadReal(log);
  EXPECT_NE(out.find("In CNetRefreshApp::InitInstance"), std::string::npos) << out;
  EXPECT_NE(out.find("Veltrix is up to date!"), std::string::npos) << out;
}

TEST_F(ProgramTest, SecondStartBringsTheFirstToTheFront) {
  std::string first_log = host_.root() + "/first.log", second_log = host_.root() + "/second.log";
  // Manual mode: the first window stays open after its check.
  platform::Process first = Start("", first_log);
  platform::Event channel;
  // The first instance's channel event exists once its SetUp has succeeded, so the second start
  // will find it running.
  ASSERT_TRUE(PumpUntil([&] { return channel.Open(std::string(kNetRefreshChannelKey) + "-Event"); }));
  channel.Close();
  // Even with "#AUTOMATIC", the second start only hands over to the first and exits with code 0.
  platform::Process second = Start("#AUTOMATIC", second_log);
  ASSERT_TRUE(second.WaitForExit(10000));
  uint32_t code = 1;
  EXPECT_TRUE(second.GetExitCode(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_NE(ReadReal(second_log).find("NetRefresh already running"), std::string::npos) << ReadReal(second_log);
  EXPECT_TRUE(PumpUntil([&] { return ReadReal(first_log).find("brought to the front") != std::string::npos; }))
      << ReadReal(first_log);
  // The manual-mode window is still open; it is ended here so that it does not outlive the test.
  EXPECT_FALSE(first.WaitForExit(0));
  first.Terminate(1);
  first.WaitForExit(5000);
}

}  // namespace
}  // namespace netrefresh
