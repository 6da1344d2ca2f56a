// The console's update check against a real web server, the updater's
// start and wait, and the options page's last-update texts.
#include "VXAdmin/update/console_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "NetRefresh/testing/web_fixture.h"
#include "platform/file.h"
#include "platform/named_object.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::update {
namespace {

// The installation folder stored as InstalledPath in SetUp; the tests write PopNotice.exe and
// NetRefreshVX.exe under it.
constexpr char kInstalled[] = "C:\\Program Files\\Veltrix";

// Keeps each reported message so a test can check exactly which ones appeared; debug output is
// dropped.
struct Recorder : netrefresh::DownloadReporter {
  void Report(const std::string& text) override { lines.push_back(text); }
  void Debug(const std::string&) override {}
  std::vector<std::string> lines;
};

std::string TestPatchBytes() {
  const char* bin = std::getenv("VX_BIN_DIR");
  // Read from VX_BIN_DIR/../tests/testpatch, or from bin/../tests/testpatch under the working
  // directory when the variable is unset; an unreadable file gives empty bytes.
  std::ifstream in(std::string(bin ? bin : "bin") + "/../tests/testpatch", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void SetValue(const char* name, const std::string& value) {
  platform::RegKey key;
  // An ASSERT in a void helper fails the test and leaves only this helper; the caller carries on.
  ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyAllAccess), 0u);
  ASSERT_EQ(key.WriteString(name, value), 0u);
}

// The lines programs started by the tests recorded, once `count` are there.
std::string StartedLog(size_t count) {
  std::string text;
  // Started programs write on their own schedule, so the log is polled up to 500 times every 10
  // ms, about 5 seconds. After that it returns what it last read, even with fewer lines.
  for (int i = 0; i < 500; ++i) {
    text.clear();
    platform::ReadFileToString("C:\\patches.log", &text);
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

TEST(LastNetRefreshTest, TextsOfTheOptionsPage) {
  platform::testing::TempHost host;
  EXPECT_EQ(GetLastNetRefreshDate().date, "");  // no key: both empty
  SetValue("LastNetRefresh", "12/13/2026");
  SetValue("DatabaseVersionNo", "2.5");
  LastNetRefreshTexts texts = GetLastNetRefreshDate();
  EXPECT_EQ(texts.date, "12/13/2026");
  EXPECT_EQ(texts.database_version, "2.5");
  SetValue("LastNetRefresh", "13 Dec 2026");  // read leniently, shown as the locale writes it
  EXPECT_EQ(GetLastNetRefreshDate().date, "12/13/2026");
  SetValue("LastNetRefresh", "not a date");
  EXPECT_EQ(GetLastNetRefreshDate().date, "Invalid DateTime");
  // An empty stored date stays empty rather than becoming "Invalid DateTime".
  SetValue("LastNetRefresh", "");
  EXPECT_EQ(GetLastNetRefreshDate().date, "");
}

TEST(StartupCheckTest, OnlyInManualMode) {
  platform::testing::TempHost host;
  // With no key at all, the check is not due.
  EXPECT_FALSE(StartupCheckDue());
  platform::RegKey key;
  ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyAllAccess), 0u);
  key.WriteString("AutoUpdate", "0");
  EXPECT_FALSE(StartupCheckDue());  // not a REG_DWORD
  key.WriteDword("AutoUpdate", 1);
  EXPECT_FALSE(StartupCheckDue());
  key.WriteDword("AutoUpdate", 0);
  EXPECT_TRUE(StartupCheckDue());
}

class ConsoleUpdateTest : public ::testing::Test {
 protected:
  // One server serves the whole suite; a start failure is kept so that each test fails in SetUp
  // with its message.
  static void SetUpTestSuite() {
    web_ = new netrefresh::testing::WebFixture;
    std::string error;
    if (!web_->Start(&error)) start_error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    delete web_;
    delete start_error_;
    start_error_ = nullptr;
  }
  void SetUp() override {
    // The streamed message is evaluated only on failure, so *start_error_ is never read while it
    // is null.
    ASSERT_EQ(start_error_, nullptr) << *start_error_;
    // Proxy variables are cleared so that settings in the environment cannot route requests away
    // from the local server.
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) ::unsetenv(v);
    SetValue("InstalledPath", kInstalled);
    // Installed versions 5.1 (product) and 2.9 (database) are what the cases below compare
    // against.
    SetValue("ProductVersionNo", "5.1");
    SetValue("DatabaseVersionNo", "2.9");
    // PopNotice.exe stands in as a program that records how it was started.
    host_.WriteFile(std::string(kInstalled) + "\\PopNotice.exe", TestPatchBytes());
    // The test document must read "OK" for the connection test to pass; other content counts as no
    // connection.
    web_->Put("/uploadcorp/test.txt", "OK");
    // The update host is the server's root; the version file put at /uploadcorp/ServerVersion.txt
    // is then found under it.
    source_.update_host = web_->HttpUrl("");
    source_.test_url = web_->HttpUrl("/uploadcorp/test.txt");
  }

  static netrefresh::testing::WebFixture* web_;
  static std::string* start_error_;
  platform::testing::TempHost host_;
  netrefresh::UpdateSource source_;
  Recorder rec_;
};

netrefresh::testing::WebFixture* ConsoleUpdateTest::web_ = nullptr;
std::string* ConsoleUpdateTest::start_error_ = nullptr;

TEST_F(ConsoleUpdateTest, NoticeOnlyWhenSomethingIsNewer) {
  struct Case {
    std::string database, product;
    CheckResult result;
  };
  // Traced against 5.1 and 2.9: with "2.9" and "5.05", neither is newer, since 2.9 is not above
  // 2.9 and 5.05 is below 5.1. "2.91" beats 2.9 and "5.2" beats 5.1, and each alone starts a
  // notice.
  const Case cases[] = {
      {"2.10", "5.1", CheckResult::kUpToDate},  // 2.10 reads as 2.1, older than 2.9
      {"2.9", "5.05", CheckResult::kUpToDate},
      {"2.91", "5.1", CheckResult::kNoticeShown},
      {"2.9", "5.2", CheckResult::kNoticeShown},
  };
  // Two cases start PopNotice.exe, so the log must hold exactly two identical lines.
  size_t shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database + " / " + c.product);
    web_->Put("/uploadcorp/ServerVersion.txt", "[ProductDetails]\r\nVersionNo=" + c.product +
                                                    "\r\n[DataBaseDetails]\r\nVersionNo=" + c.database + "\r\n");
    EXPECT_EQ(CheckForUpdates(source_, &rec_), c.result);
    if (c.result == CheckResult::kNoticeShown) ++shown;
  }
  EXPECT_TRUE(rec_.lines.empty());
  std::string log = StartedLog(shown);
  std::string line = "PopNotice.exe " + PopNoticeParameters(kInstalled) + "\n";
  EXPECT_EQ(log, line + line);
  EXPECT_EQ(PopNoticeParameters(kInstalled),
            "-VXEE;C:\\Program Files\\Veltrix\\NetRefreshVX.exe;HYPERLINKTRUE");
}

TEST_F(ConsoleUpdateTest, FailuresShowOnlyTheConnectionMessage) {
  // A server that answers, but whose test document is not "OK", gives kNoConnection and exactly
  // one reporter message.
  web_->Put("/uploadcorp/test.txt", "<html>Please log on</html>");
  EXPECT_EQ(CheckForUpdates(source_, &rec_), CheckResult::kNoConnection);
  EXPECT_EQ(rec_.lines, std::vector<std::string>{
                            "Could not connect to the internet! Please check your internet connection and try again!"});
  rec_.lines.clear();
  web_->Put("/uploadcorp/test.txt", "OK");
  // The test document is still OK, but the version file is looked for under a path with nothing
  // there; this failure adds no message.
  source_.update_host = web_->HttpUrl("/nothing-here");
  EXPECT_EQ(CheckForUpdates(source_, &rec_), CheckResult::kNoVersionFile);
  EXPECT_TRUE(rec_.lines.empty());
}

TEST_F(ConsoleUpdateTest, StartUpdaterRefreshesWhenTheUpdaterSignals) {
  // The updater's place is taken by a program that records its start; the
  // test then does what the updater and its patches do.
  host_.WriteFile(std::string(kInstalled) + "\\NetRefreshVX.exe", TestPatchBytes());
  std::mutex mu;
  std::condition_variable cv;
  bool refreshed = false;
  LastNetRefreshTexts texts;
  UpdaterLauncher launcher;
  ASSERT_TRUE(launcher.StartUpdater(kInstalled, [&](const LastNetRefreshTexts& t) {
    std::lock_guard<std::mutex> lock(mu);
    texts = t;
    refreshed = true;
    cv.notify_all();
  }));
  // The updater is started with no arguments.
  EXPECT_EQ(StartedLog(1), "NetRefreshVX.exe\n");
  // These values are written before the event is set, so texts that match them must come from the
  // re-read after the signal.
  SetValue("LastNetRefresh", "12/13/2026");
  SetValue("DatabaseVersionNo", "3.0");
  {
    std::unique_lock<std::mutex> lock(mu);
    // Until the event is set, no callback may arrive within the 50 ms waited here.
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return refreshed; }));
  }
  platform::Event finished;
  // The test opens the event by name and sets it, which the waiter treats as the updater having
  // finished.
  ASSERT_TRUE(finished.Open(kUpdaterFinishedEvent));
  finished.Set();
  std::unique_lock<std::mutex> lock(mu);
  // Up to 5 seconds for the waiter thread to wake and call back.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return refreshed; }));
  EXPECT_EQ(texts.date, "12/13/2026");
  EXPECT_EQ(texts.database_version, "3.0");
}

TEST_F(ConsoleUpdateTest, StartUpdaterWithoutTheProgramStartsNoWait) {
  UpdaterLauncher launcher;
  // C:\Nowhere holds no NetRefreshVX.exe, so the start fails before any thread exists, and the
  // null callback is never called.
  EXPECT_FALSE(launcher.StartUpdater("C:\\Nowhere", nullptr));
}

}  // namespace
}  // namespace vxadmin::update
