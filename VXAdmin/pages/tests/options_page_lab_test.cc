// The options page against a lab network: PC1 with the real agent, PC2
// without one.
#include "VXAdmin/pages/options_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/pages/schedule_scan_page.h"
#include "VXAdmin/pages/store_services.h"
#include "VXAdmin/pages/tests/unzip_tool.h"
#include "VXAdmin/shell/status_list.h"
#include "common/string_list.h"
#include "common/string_map_file.h"
#include "platform/file.h"

namespace vxadmin::pages {
namespace {

using vxadmin::testing::kInstalledPath;

// Matches whole lines only: a status line that merely contains the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fixture for a two-client lab in which only PC1 runs the agent, so every test can expect PC1 and
// PC2 to behave differently.
class OptionsPageLabTest : public vxadmin::testing::LabTest {
 protected:
  // Tells the lab base how many client machines to provide; PC1 and PC2 below are those two.
  int Clients() const override { return 2; }
  void SetUp() override {
    LabTest::SetUp();
    // Client list with a group entry marked by kClientListGroup and the two machines beneath it,
    // which ReloadTree later turns into the page's tree.
    ASSERT_TRUE(WriteClientList({{kClientListGroup, "Lab", 0}, {0, "PC1", 0}, {0, "PC2", 0}}));
    // Only PC1 gets the agent; PC2 stays bare, which is why its checks, enables and uninstalls
    // take the "not installed" paths.
    InstallAgent("PC1");
  }
  // Checks the machines and leaves the others unchecked.
  void CheckOnly(OptionsPage& page, const std::vector<std::string>& hosts) {
    // Visits every machine in the tree and sets its check from membership in hosts, so an empty
    // list unchecks them all.
    for (const std::string& h : page.tree().MachineNames())
      page.tree().SetChecked(page.tree().FindMachine(h),
                             std::find(hosts.begin(), hosts.end(), h) != hosts.end());
  }
  // Status image the page's tree shows for the host, such as kImageSucceeded or kImageFailed.
  int Image(OptionsPage& page, const std::string& host) { return page.tree().Image(page.tree().FindMachine(host)); }
};

TEST_F(OptionsPageLabTest, ProtectionCheckEnableAndDisable) {
  Console console(&sink_, Settings());
  // The one entry here is what later lands in PC1's ExcludeDB.db after enabling protection.
  ExcludeList excluded;
  excluded.Append("SpyA");
  OptionsPage page(console, &excluded, {});
  page.ReloadTree();

  CheckOnly(page, {"PC1", "PC2"});
  // While the check runs its own button is disabled and a second start is refused.
  ASSERT_TRUE(page.StartOperation(kOptionsCheckProtection));
  EXPECT_FALSE(page.IsEnabled(kOptionsCheckProtection));
  EXPECT_FALSE(page.StartOperation(kOptionsCheckProtection)) << "operations do not overlap";
  // WaitIdle blocks until the run ends; Take then drains the sink so each later block sees only
  // its own run's lines.
  page.WaitIdle();
  std::vector<std::string> lines = sink_.Take();
  EXPECT_TRUE(Contains(lines, "PC1 is a protected node!"));
  EXPECT_TRUE(Contains(lines, "[PC2] is an Unprotected node!"));
  EXPECT_TRUE(Contains(lines, "[PC1] Checking connection!"));
  // PC1 with the agent succeeds and bare PC2 fails, giving 1 + 1 of 2.
  EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :1  Total :2");
  EXPECT_EQ(Image(page, "PC1"), kImageSucceeded);
  EXPECT_EQ(Image(page, "PC2"), kImageFailed);
  EXPECT_TRUE(page.IsEnabled(kOptionsCheckProtection));
  // The progress bar returns to zero once the run is over.
  EXPECT_EQ(page.progress().position, 0);

  // Enabling on a client without the agent gives the set-up's own line.
  ASSERT_TRUE(page.StartOperation(kOptionsEnableProtection));
  page.WaitIdle();
  lines = sink_.Take();
  EXPECT_TRUE(Contains(lines, "[PC1] Active Protecion enabled successfully.")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Contains(lines, "[PC2] does not have client service installed! Use 'Install/Update Client' button in "
                              "Scan tab to install client service!"));
  EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :1  Total :2");
  // The agent's own words mean the exclusion list goes to the client.
  std::string sent;
  // The exclusion list arrives on PC1's admin share under System32.
  ASSERT_TRUE(platform::ReadFileToString("\\\\PC1\\ADMIN$\\System32\\ExcludeDB.db", &sent));
  // The file holds the list in StringList's encoded form, not as plain text.
  EXPECT_EQ(sent, common::StringList::Encode({"SpyA"}));

  CheckOnly(page, {"PC1"});
  ASSERT_TRUE(page.StartOperation(kOptionsDisableProtection));
  page.WaitIdle();
  lines = sink_.Take();
  EXPECT_TRUE(Contains(lines, "[PC1] Active Protecion disabled successfully.")) << ::testing::PrintToString(lines);
  // Only PC1 was checked, so the total counts one machine.
  EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :0  Total :1");

  // Nothing checked: nothing starts.
  CheckOnly(page, {});
  // With no machine checked the start is refused and nothing runs.
  EXPECT_FALSE(page.StartOperation(kOptionsDisableProtection));
}

TEST_F(OptionsPageLabTest, VersionInformationGoesIntoOneZip) {
  StatusList status_list;
  // Each status line reaches sink_ with its first 11 characters removed, so the expectations below
  // compare only the text after that prefix.
  status_list.SetLineObserver([&](const std::string& line) { sink_.AddStatusLine(line.substr(11)); });
  Console console(&status_list, Settings());
  OptionsServices services;
  // The page saves the console's status list through this seam; the result shows up in the ZIP as
  // LogFromUI.txt.
  services.save_status_list = [&](const std::string& path) { return status_list.Save(path); };
  // No exclusion list is passed; collecting version information does not use one.
  OptionsPage page(console, nullptr, services);
  page.ReloadTree();
  // The console's trace and signatures travel along; so does PC1's
  // schedule log and the store's history of PC1.
  std::filesystem::create_directories(Installed("ScanHistory"));
  // Console-side schedule trace and the store's history of PC1, both expected as ScheduleLog.txt
  // and PC1.ini in the archive.
  ASSERT_TRUE(platform::WriteStringToFile(std::string(kInstalledPath) + "\\ScheduleLog.txt", "trace\r\n"));
  ASSERT_TRUE(platform::WriteStringToFile(std::string(kInstalledPath) + "\\ScanHistory\\PC1.ini", "[LASTSCAN]\r\n"));
  // PC1's own schedule log, expected in the ZIP as PC1_SchLog.txt.
  ASSERT_TRUE(platform::WriteStringToFile("\\\\PC1\\ADMIN$\\System32\\VXCEScheduleLog.txt", "agent schedule\r\n"));
  status_list.AddStatusLine("a line before the collection");

  CheckOnly(page, {"PC1", "PC2"});
  ASSERT_TRUE(page.StartOperation(kOptionsVersionInfo));
  page.WaitIdle();
  std::vector<std::string> lines = sink_.Take();
  EXPECT_EQ(lines.back(), "Getting Version Information from selected clients finished!");
  EXPECT_EQ(page.counts_text(), "Succeeded :2  Failed :0  Total :2");
  // Collected files are staged in ClientsLog, which is gone once the ZIP is written.
  EXPECT_FALSE(std::filesystem::exists(Installed("ClientsLog"))) << "emptied and removed after the ZIP";

  const std::string zip_name = page.last_zip();
  ASSERT_FALSE(zip_name.empty());
  // rfind with position 0 tests only for a prefix: the ZIP must sit directly in ClientsZipLog
  // under the install path.
  ASSERT_EQ(zip_name.rfind(std::string(kInstalledPath) + "\\ClientsZipLog\\", 0), 0u) << zip_name;
  // The file name after the last backslash is mapped back into the test's real ClientsZipLog
  // folder.
  const std::string zip = Installed("ClientsZipLog/" + zip_name.substr(zip_name.rfind('\\') + 1));
  using vxadmin::testing::Unzip;
  std::string out;
  ASSERT_TRUE(Unzip({"-tq", zip}, &out)) << out;
  // Seven entries: server and per-client version lists, PC1's history and schedule log, the
  // console trace and the saved status list.
  EXPECT_EQ(vxadmin::testing::ZipNames(zip),
            (std::vector<std::string>{"LogFromUI.txt", "PC1.ini", "PC1_SchLog.txt", "PC1_VersionInfo.txt",
                                      "PC2_VersionInfo.txt", "ScheduleLog.txt", "ServerVersionInfo.txt"}));
  ASSERT_TRUE(Unzip({"-p", zip, "PC1_VersionInfo.txt"}, &out));
  // PC1's block starts with its name followed by "::" and a tab.
  EXPECT_NE(out.find("\n\n\t\tPC1::\t"), std::string::npos);
  EXPECT_NE(out.find("VXAgent.exe\t"), std::string::npos);
  // Because PC1 has the agent, its VXAgent.exe line shows a time instead of "File Not Found".
  EXPECT_EQ(out.find("VXAgent.exe\t\tFile Not Found"), std::string::npos) << "PC1 has the agent";
  ASSERT_TRUE(Unzip({"-p", zip, "PC2_VersionInfo.txt"}, &out));
  EXPECT_NE(out.find("VXAgent.exe\t\tFile Not Found"), std::string::npos);
  ASSERT_TRUE(Unzip({"-p", zip, "PC1_SchLog.txt"}, &out));
  // The agent's schedule thread appends its own lines whenever it waits for
  // its pipe again (under load, after the line above was written).
  EXPECT_EQ(out.rfind("agent schedule\r\n", 0), 0u) << out;
  ASSERT_TRUE(Unzip({"-p", zip, "LogFromUI.txt"}, &out));
  EXPECT_NE(out.find("a line before the collection"), std::string::npos);
}

TEST_F(OptionsPageLabTest, LogCollectionAndUninstallRun) {
  // Installs the console-side files that log collection and uninstall depend on.
  StageInstallation();
  Console console(&sink_, Settings());
  store::AllSpyFoundMap found;
  // The store services record every spy found in collected logs into found, keyed by spy name.
  OptionsPage page(console, nullptr, StoreOptionsServices(console, &found));
  // The schedule page of the same console hears of the uninstall.
  ScheduleScanPage schedules(console, nullptr);
  page.ReloadTree();
  schedules.ReloadTree();

  // What the agent leaves after a scan: its history and the scan's log.
  const std::string system = "\\\\PC1\\ADMIN$\\System32";
  // A history with one scan on one day and a LASTSCAN entry pointing at it.
  ASSERT_TRUE(platform::WriteStringToFile(system + "\\ScanHistory.ini",
                                          "\n[10 December 2026]\nnoofscans=1\n\n[10 December 2026#1]\nTIME=10:00:00\n"
                                          "Detected=1\nDeleted=0\nQuarantined=0\n\n[LASTSCAN]\nDate=10 December 2026#1\n"));
  platform::CreateDirectory(system + "\\LogFolder");
  // One detection line for SpyOne, named after the scan's date entry, as the agent would leave it.
  ASSERT_TRUE(common::WriteStringMapFile(system + "\\LogFolder\\10 December 2026#1.txt",
                                         {{" [ 10 December 2026 10:00:00 ]  - File < SpyOne > C:\\one.exe#", "Detected"}},
                                         true));
  CheckOnly(page, {"PC1", "PC2"});
  ASSERT_TRUE(page.StartOperation(kOptionsCollectLogs));
  page.WaitIdle();
  // The closing line comes last, after every per-client line.
  EXPECT_EQ(sink_.Take().back(), "Getting Log and Scan History from selected clients finished!");
  EXPECT_TRUE(page.IsEnabled(kOptionsCollectLogs));
  EXPECT_EQ(page.counts_text(), "Succeeded :2  Failed :0  Total :2");
  // Moved into the store, the client's copies gone, the spy recorded.
  const std::string root = kInstalledPath;
  EXPECT_TRUE(platform::PathFileExists(root + "\\ScanHistory\\PC1.ini"));
  // Logs are filed per host under the console's LogFolder, along with a SpyFound.txt for that
  // host.
  EXPECT_TRUE(platform::PathFileExists(root + "\\LogFolder\\PC1\\10 December 2026#1.txt"));
  EXPECT_TRUE(platform::PathFileExists(root + "\\LogFolder\\PC1\\SpyFound.txt"));
  // Collection moves the files: the copies left on the client are deleted.
  EXPECT_FALSE(platform::PathFileExists(system + "\\ScanHistory.ini"));
  EXPECT_FALSE(platform::PathFileExists(system + "\\LogFolder\\10 December 2026#1.txt"));
  // SpyOne, the name inside the log key's angle brackets, is recorded as found on PC1.
  EXPECT_EQ(found.HostOf("SpyOne"), "PC1");

  // A schedule for PC1, then the uninstall run: PC2 has nothing to remove,
  // PC1's agent goes and so does its schedule.
  schedules.tree().SetChecked(schedules.tree().FindMachine("PC1"), true);
  ASSERT_TRUE(schedules.ScheduleSelected());
  schedules.WaitIdle();
  // Exactly one schedule for PC1 exists before the uninstall runs.
  ASSERT_EQ(schedules.schedule_list().count("PC1"), 1u);
  // Drops the schedule page's lines so the next Take holds only uninstall output.
  sink_.Take();
  ASSERT_TRUE(page.StartOperation(kOptionsUninstall));
  page.WaitIdle();
  std::vector<std::string> lines = sink_.Take();
  EXPECT_TRUE(Contains(lines, "[PC1] Checking connection!"));
  EXPECT_TRUE(Contains(lines, "[PC1] Finished Uninstallation")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Contains(lines, "[PC2] Client service is currently not installed."));
  // PC2 counts as failed, yet the next lines expect both tree images to show success.
  EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :1  Total :2");
  EXPECT_EQ(Image(page, "PC1"), kImageSucceeded);
  EXPECT_EQ(Image(page, "PC2"), kImageSucceeded);
  EXPECT_FALSE(platform::PathFileExists(system + "\\VXAgent.exe"));
  // The uninstall also removes PC1's schedule and puts it back to idle on the schedule page.
  EXPECT_TRUE(schedules.schedule_list().empty());
  EXPECT_EQ(schedules.tree().Image(schedules.tree().FindMachine("PC1")), kImageIdle);
  EXPECT_TRUE(page.IsEnabled(kOptionsUninstall));

  // A client busy with another operation is skipped without a count.
  page.tree().SetImage(page.tree().FindMachine("PC1"), kImageScanning);
  CheckOnly(page, {"PC1"});
  ASSERT_TRUE(page.StartOperation(kOptionsUninstall));
  page.WaitIdle();
  EXPECT_TRUE(sink_.Take().empty());
  // The busy machine counts in the total but neither succeeds nor fails, prints nothing and keeps
  // its scanning image.
  EXPECT_EQ(page.counts_text(), "Succeeded :0  Failed :0  Total :1");
  EXPECT_EQ(Image(page, "PC1"), kImageScanning);
}

}  // namespace
}  // namespace vxadmin::pages
