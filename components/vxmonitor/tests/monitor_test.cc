// The monitor's pieces on a temporary host: its command line, its rule
// files, its day logs and one sweep of processes and cookies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VXAgent/engine/spy_database.h"
#include "common/rc4.h"
#include "common/string_map_file.h"
#include "components/vxmonitor/active_monitor.h"
#include "components/vxmonitor/monitor_log.h"
#include "components/vxmonitor/monitor_rules.h"
#include "hostd/testing/running_daemon.h"
#include "platform/command_line.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/testing/temp_host.h"

namespace vxmonitor {
namespace {

namespace fs = std::filesystem;

// Each case hands a whole command line to CookieFolderFromCommandLine and expects either the text
// after the dash, with enclosing quotes removed, or no folder. A line with " #FROMDLG", no
// arguments, or a dash followed only by a space gives no folder, so main falls back to the current
// account's own cookie folder.
TEST(MonitorCommandLineTest, CookieFolderIsTheRestAfterTheDash) {
  struct Case {
    const char* line;
    std::optional<std::string> folder;
  };
  const Case kCases[] = {
      // As the agent starts it: application given apart, the line unquoted.
      {" -C:\\Documents and Settings\\alice\\Cookies", "C:\\Documents and Settings\\alice\\Cookies"},
      {"-C:\\x", "C:\\x"},
      {"VXMonitor.exe -C:\\x\\Cookies", "C:\\x\\Cookies"},
      {"\"C:\\Program Files\\VX\\VXMonitor.exe\" -C:\\c d\\Cookies", "C:\\c d\\Cookies"},
      {" -\"C:\\quoted folder\\Cookies\"", "C:\\quoted folder\\Cookies"},
      // The start at logon through the Run value, and no arguments at all.
      {"C:\\WINDOWS\\system32\\VXMonitor.exe #FROMDLG", std::nullopt},
      {" #FROMDLG", std::nullopt},
      {"C:\\WINDOWS\\system32\\VXMonitor.exe", std::nullopt},
      {"", std::nullopt},
      {" - ", std::nullopt},
  };
  // The streamed line names the failing case, which the loop would otherwise hide.
  for (const Case& c : kCases) EXPECT_EQ(CookieFolderFromCommandLine(c.line), c.folder) << c.line;
}

TEST(MonitorRulesTest, TrackingSitesSkipCommentsSectionsAndBlankLines) {
  // A line with '=' gives its value and any other line gives its trimmed text. Comments starting
  // with ';' or '#', section headers (even tab-indented), blank lines and a key with an empty
  // value give nothing.
  EXPECT_EQ(ParseTrackingSites("[Sites]\r\nsite1=www.adsite.com\r\n; a comment\n# another\n\n"
                               "  tracker.net  \nempty=\n\t[More]\nad.co.in"),
            (std::vector<std::string>{"www.adsite.com", "tracker.net", "ad.co.in"}));
  EXPECT_TRUE(ParseTrackingSites("").empty());
  // The list shipped with the monitor reads as sites only.
  std::ifstream in(hostd::testing::BinPath("VXTrackingCookies.ini"));
  ASSERT_TRUE(in);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> shipped = ParseTrackingSites(text);
  // The shipped list must hold exactly five sites, so editing that file means updating this count.
  EXPECT_EQ(shipped.size(), 5u);
  // A leftover '=', '[', ';' or space would show that a key, section, comment or untrimmed text
  // got through the parser.
  for (const std::string& site : shipped) EXPECT_EQ(site.find_first_of("=[; "), std::string::npos) << site;
}

TEST(MonitorLogTest, KeysReadBackTheConsolesWay) {
  platform::LocalTime t;
  t.year = 2006;
  t.month = 1;
  t.day = 5;
  t.hour = 9;
  t.minute = 3;
  t.second = 7;
  const std::string key = EventKey(t, "Spy Runner", "C:\\a b\\x.exe");
  // The day is unpadded with a space before it inside the bracket, the time is zero-padded, two
  // spaces come before the name, and the path sits in angle brackets.
  EXPECT_EQ(key, "[ 5 January 2006 09:03:07]  Spy Runner<C:\\a b\\x.exe>");
  std::optional<LogEntry> e = ParseLogEntry(key, "Process Terminated");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->date_time, "5 January 2006 09:03:07");
  EXPECT_EQ(e->name, "Spy Runner");
  EXPECT_EQ(e->path, "C:\\a b\\x.exe");
  EXPECT_EQ(e->type, "Process Terminated");
  // Each malformed key must be refused rather than partly parsed: an empty key, an unclosed
  // bracket, a name with no path, an unterminated '<', or nothing after the bracket.
  for (const char* bad : {"", "[", "[ 5 January 2006 09:03:07", "[ x]  name without path",
                          "[ x]  name<unterminated", "[ x]"})
    EXPECT_FALSE(ParseLogEntry(bad, "t")) << bad;
}

class MonitorHostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Ends a spy process the test left running so it does not outlive the temporary host; when
    // Terminate fails the wait is skipped.
    if (spy_.IsValid() && spy_.Terminate(1)) spy_.WaitForExit(2000);
  }

  // A sealed ProcessSpy.db of `spies`.
  void WriteDatabase(const engine::SpyMap& spies) {
    // Encodes the archive and then applies Rc4Crypt in place, the sealing the monitor undoes when
    // it reads ProcessSpy.db. A failed seal stops this helper before the file is written.
    std::string bytes = engine::EncodeSpyArchive(spies);
    ASSERT_TRUE(common::Rc4Crypt(&bytes));
    host_.WriteFile("C:\\WINDOWS\\system32\\ProcessSpy.db", bytes);
  }

  static common::StringMap DayLog(const char* extension) {
    common::StringMap map;
    // Looks up the log by the local time at the moment of reading. The read's result is ignored,
    // so a missing log gives an empty map.
    common::ReadStringMapFile(DayLogPath(platform::GetLocalTime(), extension), &map);
    return map;
  }

  platform::testing::TempHost host_;
  platform::Process spy_;
};

TEST_F(MonitorHostTest, DayLogsCollectEventsInTheNamedFiles) {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 8;
  t.day = 3;
  t.hour = 23;
  // The file is named after the day with an unpadded day number and the extension appended as
  // given, inside LiveMonitorLogFolder under system32.
  EXPECT_EQ(DayLogPath(t, ".cs"), "C:\\WINDOWS\\system32\\LiveMonitorLogFolder\\3 August 2026.cs");
  ASSERT_TRUE(AppendEvent(t, ".cs", "a.com", "C:\\c\\u@a[1].txt", kCookieDeleted));
  t.second = 1;
  ASSERT_TRUE(AppendEvent(t, ".cs", "b.com", "C:\\c\\u@b[1].txt", kCookieNotDeleted));
  common::StringMap map;
  ASSERT_TRUE(common::ReadStringMapFile(DayLogPath(t, ".cs"), &map));
  // Two events one second apart become two keys of the same file, each valued with its event text.
  EXPECT_EQ(map, (common::StringMap{{"[ 3 August 2026 23:00:00]  a.com<C:\\c\\u@a[1].txt>", "Cookie Deleted"},
                                    {"[ 3 August 2026 23:00:01]  b.com<C:\\c\\u@b[1].txt>", "Cookie Not Deleted"}}));
  // Only ".cs" was written, so the ".ps" log of the same day must not exist: each extension is a
  // separate file.
  EXPECT_FALSE(platform::PathFileExists(DayLogPath(t, ".ps")));
}

TEST_F(MonitorHostTest, RulesComeFromTheSealedDatabaseAndTheSiteList) {
  auto spy = std::make_shared<engine::CSpy>();
  spy->processes = {"%WINDIR%\\spymon.exe"};
  spy->files = {"C:\\spy\\spy.exe", "C:\\spy\\spy.dll", "C:\\spy\\run.BAT"};
  // The entry with a null spy must contribute no executables.
  WriteDatabase({{"Spy One", spy}, {"Nothing", nullptr}});
  host_.WriteFile("C:\\WINDOWS\\system32\\VXTrackingCookies.ini", "site=www.adsite.com\n");
  ActiveMonitor monitor("C:\\Documents and Settings\\Administrator\\Cookies");
  monitor.RefreshRules();
  std::vector<std::string> images;
  for (const auto& e : monitor.executables()) {
    EXPECT_EQ(e.spy, "Spy One");
    images.push_back(e.image);
  }
  // The process path comes first, with %WINDIR% expanded to C:\WINDOWS. The listed files follow in
  // order, keeping the .exe and the upper-case .BAT but not the .dll.
  EXPECT_EQ(images, (std::vector<std::string>{"C:\\WINDOWS\\spymon.exe", "C:\\spy\\spy.exe", "C:\\spy\\run.BAT"}));
  EXPECT_EQ(monitor.sites(), (std::vector<std::string>{"ADSITE"}));

  // A changed list is read again; a damaged database keeps the old rules.
  host_.WriteFile("C:\\WINDOWS\\system32\\VXTrackingCookies.ini", "tracker.net\nother.org\n");
  host_.WriteFile("C:\\WINDOWS\\system32\\ProcessSpy.db", "not a database");
  // The changed site list replaces the sites, but the unreadable database leaves the three old
  // executables in place, since each file is judged separately.
  monitor.RefreshRules();
  EXPECT_EQ(monitor.sites(), (std::vector<std::string>{"TRACKER.NET", "OTHER.ORG"}));
  EXPECT_EQ(monitor.executables().size(), 3u);
  // Files that are gone take their rules with them.
  platform::DeleteFile("C:\\WINDOWS\\system32\\ProcessSpy.db");
  platform::DeleteFile("C:\\WINDOWS\\system32\\VXTrackingCookies.ini");
  monitor.RefreshRules();
  EXPECT_TRUE(monitor.executables().empty());
  EXPECT_TRUE(monitor.sites().empty());
}

TEST_F(MonitorHostTest, OneSweepEndsSpyProcessesAndDeletesListedCookies) {
  const std::string runner = "C:\\spy\\runner.exe";
  fs::create_directories(fs::path(host_.Real(runner)).parent_path());
  fs::copy_file(hostd::testing::BinPath("explorer.exe"), host_.Real(runner));
  auto spy = std::make_shared<engine::CSpy>();
  spy->files = {runner};
  WriteDatabase({{"Runner", spy}});
  host_.WriteFile("C:\\WINDOWS\\system32\\VXTrackingCookies.ini", "www.adsite.com\n");
  const std::string cookies = "C:\\Documents and Settings\\Administrator\\Cookies";
  host_.WriteFile(cookies + "\\administrator@adsite[1].txt", "t");
  host_.WriteFile(cookies + "\\administrator@adsite[2].txt", "t");
  // A read-only cookie must still be deleted.
  platform::SetFileAttributes(cookies + "\\administrator@adsite[2].txt", platform::kAttrReadOnly);
  // An unlisted site, index.dat (which has no site) and a directory named like a cookie must all
  // survive the sweep.
  host_.WriteFile(cookies + "\\administrator@goodsite[1].txt", "keep");
  host_.WriteFile(cookies + "\\index.dat", "keep");
  platform::CreateDirectory(cookies + "\\folder@adsite[3].txt");

  platform::LaunchOptions options;
  ASSERT_TRUE(platform::CreateProcess(runner, platform::QuoteArgument(runner), options, &spy_));

  // The folder is given with a trailing backslash, and its files must still be found.
  ActiveMonitor monitor(cookies + "\\");
  monitor.RefreshRules();
  EXPECT_EQ(monitor.SweepCookies(), 2);
  EXPECT_FALSE(platform::PathFileExists(cookies + "\\administrator@adsite[1].txt"));
  EXPECT_FALSE(platform::PathFileExists(cookies + "\\administrator@adsite[2].txt")) << "read-only too";
  EXPECT_TRUE(platform::PathFileExists(cookies + "\\administrator@goodsite[1].txt"));
  EXPECT_TRUE(platform::PathFileExists(cookies + "\\index.dat"));
  EXPECT_TRUE(platform::PathIsDirectory(cookies + "\\folder@adsite[3].txt"));
  // A second sweep finds nothing left to delete.
  EXPECT_EQ(monitor.SweepCookies(), 0);

  EXPECT_EQ(monitor.SweepProcesses(), 1);
  EXPECT_TRUE(spy_.WaitForExit(5000));
  // The ended process may stay listed for a while, so the test polls until a sweep finds no spy
  // process.
  EXPECT_TRUE(hostd::testing::WaitUntil([&] { return monitor.SweepProcesses() == 0; }));

  const common::StringMap ps = DayLog(".ps");
  // Exactly one entry shows that the polling sweeps logged nothing more.
  ASSERT_EQ(ps.size(), 1u);
  std::optional<LogEntry> e = ParseLogEntry(ps.begin()->first, ps.begin()->second);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "Runner");
  // Compared ignoring case, because the reported image path may differ in case from the launch
  // path.
  EXPECT_TRUE(platform::EqualsIgnoreCase(e->path, runner)) << e->path;
  EXPECT_EQ(e->type, kProcessTerminated);
  // One ".cs" entry is expected for each deleted cookie.
  EXPECT_EQ(DayLog(".cs").size(), 2u);
}

}  // namespace
}  // namespace vxmonitor
