/*
 * Unit tests that run the options page and its helpers inside a temporary host rather than on real
 * machines. They check that each settings toggle goes to the registry at once with a status line,
 * and what happens when the key is missing. They also check that the updater seam fires only in
 * manual mode, and the exact layout of the version list. A fixed clock pins the name of the log
 * ZIP, and a round trip through the external unzip tool checks WriteZipArchive, including refusal
 * when an input file is missing.
 */
#include "VXAdmin/pages/options_page.h"

#include <gtest/gtest.h>
#include <string>

#include "VXAdmin/pages/tests/unzip_tool.h"
#include "VXAdmin/pages/zip_archive.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::pages {
namespace {

// Keeps every status line in order; messages get a "message: " prefix so a test can tell them
// apart from status lines.
class RecordingSink : public StatusSink {
 public:
  void AddStatusLine(const std::string& text) override { lines.push_back(text); }
  void ShowMessage(const std::string& text) override { lines.push_back("message: " + text); }
  std::vector<std::string> lines;
};

// Clock that always reports the same instant, in milliseconds since the Unix epoch.
class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(int64_t ms) : ms_(ms) {}
  int64_t NowUnixMillis() override { return ms_; }

 private:
  int64_t ms_;
};

TEST(OptionsPageTest, SettingsAreWrittenAtOnceAndFailuresReported) {
  platform::testing::TempHost host;
  platform::RegKey key;
  // The settings key must exist first; RegKey calls return 0 on success.
  ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess), 0u);
  RecordingSink sink;
  AppSettings start;
  start.auto_update = true;
  Console console(&sink, start);
  OptionsPage page(console, nullptr, {});
  // With automatic updates on, the manual update button is disabled.
  EXPECT_FALSE(page.IsEnabled(OptionsPage::kUpdateButton)) << "automatic mode has no update button";

  EXPECT_TRUE(page.SetAutoUpdate(false));
  EXPECT_TRUE(page.IsEnabled(OptionsPage::kUpdateButton));
  EXPECT_FALSE(console.settings().auto_update);
  EXPECT_TRUE(page.SetAskPassword(false));
  EXPECT_FALSE(console.settings().ask_password);
  // Starts at 9 so that a read which leaves the value alone cannot pass as zero.
  uint32_t value = 9;
  ASSERT_EQ(key.ReadDword("AutoUpdate", &value), 0u);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(key.ReadDword("AskPassword", &value), 0u);
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(page.SetAutoUpdate(true));
  EXPECT_FALSE(page.IsEnabled(OptionsPage::kUpdateButton));
  ASSERT_EQ(key.ReadDword("AutoUpdate", &value), 0u);
  EXPECT_EQ(value, 1u);
  // One confirmation line per setter, in call order; the wording depends on the new value.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "Manual update status was saved successfully......",
                            "Don't Ask password while connecting to Remote PC option was saved successfully......",
                            "Auto update status was saved successfully......"}));
  sink.lines.clear();

  // Without the key: nothing saved, the ask-password flag changes anyway.
  platform::RegKey machine;
  ASSERT_EQ(machine.Open(platform::RootKey::kLocalMachine, "SOFTWARE", platform::kKeyAllAccess), 0u);
  // Releases the handle to the settings key before the parent key is deleted.
  key = platform::RegKey();
  // With this key removed, every later write to the settings fails.
  ASSERT_EQ(machine.DeleteKey("VXCorporate"), 0u);
  // On failure the ask-password flag still changes, but auto_update below keeps its old value of
  // true.
  EXPECT_FALSE(page.SetAskPassword(true));
  EXPECT_TRUE(console.settings().ask_password);
  EXPECT_FALSE(page.SetAutoUpdate(false));
  EXPECT_TRUE(console.settings().auto_update);
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{"Error occured while reading the registry! Ask password while connecting to "
                                      "Remote PC option was not saved......",
                                      "Error occured while reading the registry! The Manual update status was not "
                                      "saved......"}));
}

TEST(OptionsPageTest, UpdaterSeamOnlyInManualMode) {
  platform::testing::TempHost host;
  RecordingSink sink;
  Console console(&sink, AppSettings{});
  int started = 0;
  OptionsServices services;
  services.start_updater = [&] { ++started; };
  // Supplies the last update date and database version, which the page reads once at construction.
  services.last_net_refresh = [](std::string* date, std::string* version) {
    *date = "12/10/2026";
    *version = "2.0";
  };
  OptionsPage page(console, nullptr, services);
  EXPECT_EQ(page.last_update_text(), "12/10/2026");
  EXPECT_EQ(page.database_version_text(), "2.0");
  page.StartUpdater();
  EXPECT_EQ(started, 1);
  // In automatic mode StartUpdater does nothing, so the counter stays at 1.
  console.SetAutoUpdate(true);
  page.StartUpdater();
  EXPECT_EQ(started, 1);
}

TEST(OptionsPageTest, VersionListLayoutAndZipName) {
  platform::testing::TempHost host;
  ASSERT_TRUE(platform::CreateDirectory("C:\\Veltrix"));
  ASSERT_TRUE(platform::WriteStringToFile("C:\\Veltrix\\VXAgent.exe", "agent"));
  platform::FileTimes times;
  {
    // The scope closes the handle after the last-write time is set, before VersionInfoText reads
    // the folder.
    platform::File f;
    ASSERT_TRUE(f.Open("C:\\Veltrix\\VXAgent.exe", platform::kGenericWrite, platform::kShareAll,
                       platform::kOpenExisting));
    platform::LocalTime t{2026, 12, 10, 14, 5, 9};
    times.last_write = platform::FileTimeFromUnix(platform::FromLocalTime(t));
    ASSERT_TRUE(f.SetTimes(times));
  }
  // The first argument appears as the computer name in the heading row.
  const std::string text = VersionInfoText("ProductVersion", "C:\\Veltrix");
  // Title, column headings and a rule of 66 '=' characters come before the name line ending in
  // "::" and a tab.
  const std::string head = "\n\t\t\t\t Version Information \r\n\r\n\n\n\n\t\t Computer Name\t\tFileName\t\t  Modified\r\n\t\t" +
                           std::string(66, '=') + "\r\n\n\n\t\tProductVersion::\t";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Each of the seven file names is right-aligned; a found file shows its last-write time as
  // MM/DD/YY HH:MM:SS, here 12/10/26 14:05:09, and a missing one shows "File Not Found" after two
  // tabs.
  EXPECT_EQ(text.substr(head.size()),
            "\n\t\t\t              VXAgent.exe\t        12/10/26 14:05:09"
            "\n\t\t\t           VXCESpylist.db\t\tFile Not Found"
            "\n\t\t\t            ProcessSpy.db\t\tFile Not Found"
            "\n\t\t\t    VXTrackingCookies.ini\t\tFile Not Found"
            "\n\t\t\t            VXMonitor.exe\t\tFile Not Found"
            "\n\t\t\t         ProcGuardLib.dll\t\tFile Not Found"
            "\n\t\t\t            Imprinter.dll\t\tFile Not Found");

  platform::LocalTime t{2026, 12, 10, 14, 5, 9};
  // Seconds are multiplied by 1000 because the clock reports milliseconds.
  FixedClock clock(platform::FromLocalTime(t) * 1000);
  platform::SetClockForTesting(&clock);
  // Day, full month name, year and time with hyphens instead of colons, followed by "Log.zip".
  EXPECT_EQ(ClientsZipName(), "10 December 2026 14-05-09Log.zip");
  // Restores the real clock so later tests do not see the fixed time.
  platform::SetClockForTesting(nullptr);
}

TEST(ZipArchiveTest, UnzipReadsEveryFileBack) {
  platform::testing::TempHost host;
  ASSERT_TRUE(platform::CreateDirectory("C:\\Logs"));
  std::string binary;
  // 70000 bytes of i*7 mod 256: since 7 and 256 share no factor, every byte value occurs, and the
  // size is above 65535.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
  ASSERT_TRUE(platform::WriteStringToFile("C:\\Logs\\ServerVersionInfo.txt", "server\r\n"));
  ASSERT_TRUE(platform::WriteStringToFile("C:\\Logs\\PC1.ini", binary));
  ASSERT_TRUE(platform::WriteStringToFile("C:\\Logs\\empty.txt", ""));
  ASSERT_TRUE(WriteZipArchive("C:\\Logs.zip", {{"ServerVersionInfo.txt", "C:\\Logs\\ServerVersionInfo.txt"},
                                               {"PC1.ini", "C:\\Logs\\PC1.ini"},
                                               {"empty.txt", "C:\\Logs\\empty.txt"}}));
  // The external unzip tool needs the real path behind the temporary host's C: path.
  const std::string zip = host.Real("C:\\Logs.zip");
  using vxadmin::testing::Unzip;
  std::string out;
  ASSERT_TRUE(Unzip({"-tq", zip}, &out)) << out;
  // -Z1 lists one name per line; the order must match the order given to WriteZipArchive.
  ASSERT_TRUE(Unzip({"-Z1", zip}, &out)) << out;
  EXPECT_EQ(out, "ServerVersionInfo.txt\nPC1.ini\nempty.txt\n");
  ASSERT_TRUE(Unzip({"-p", zip, "PC1.ini"}, &out));
  EXPECT_EQ(out, binary);
  ASSERT_TRUE(Unzip({"-p", zip, "ServerVersionInfo.txt"}, &out));
  EXPECT_EQ(out, "server\r\n");

  // A file that cannot be read: no archive at all.
  EXPECT_FALSE(WriteZipArchive("C:\\Other.zip", {{"missing.txt", "C:\\Logs\\missing.txt"}}));
  EXPECT_FALSE(platform::PathFileExists("C:\\Other.zip"));
}

}  // namespace
}  // namespace vxadmin::pages
