// The schedule page against a lab network: PC1 with the real agent, PC2
// without one.
#include "VXAdmin/pages/schedule_scan_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "VXAdmin/client/tests/lab_fixture.h"
#include "common/string_list.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace vxadmin::pages {
namespace {

using vxadmin::testing::kInstalledPath;

// Whole-line match, unlike the substring checks in the other lab test.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ScheduleScanPageLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 2; }
  void SetUp() override {
    LabTest::SetUp();
    // A group entry named Lab followed by PC1 and PC2; ReloadTree builds the page's tree from this
    // list.
    ASSERT_TRUE(WriteClientList({{kClientListGroup, "Lab", 0}, {0, "PC1", 0}, {0, "PC2", 0}}));
  }

  // The agent's schedule on a lab host, as "ScanType OnDetection Day Time";
  // "" when it has none.
  std::string AgentSchedule(const std::string& host) {
    std::string error;
    // Loads the lab host's registry root, and ScopedHost points the RegKey calls below at that
    // host.
    std::unique_ptr<platform::Host> h = platform::Host::Load(Root(host), &error);
    EXPECT_TRUE(h) << error;
    platform::ScopedHost on(h.get());
    platform::RegKey key;
    if (key.Open(platform::RootKey::kLocalMachine, "Software\\VXCorporate\\Schedule_Info", platform::kKeyRead) != 0)
      return "";
    // A value the key lacks keeps its starting 99, so a partly written schedule is visible in the
    // result.
    uint32_t kind = 99, action = 99, day = 99;
    std::string time;
    key.ReadDword("ScanType", &kind);
    key.ReadDword("OnDetection", &action);
    key.ReadDword("Day", &day);
    key.ReadString("Time", &time);
    return std::to_string(kind) + " " + std::to_string(action) + " " + std::to_string(day) + " " + time;
  }

  std::string ReadConsoleFile(const std::string& file) {
    std::ifstream in(Installed(file), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TreeItemId Check(ScheduleScanPage& page, const std::string& host) {
    TreeItemId item = page.tree().FindMachine(host);
    EXPECT_NE(item, kNoItem);
    page.tree().SetChecked(item, true);
    return item;
  }

  // Today's date at the given local hour and minute with seconds at zero, as a platform time.
  static int64_t LocalToday(int hour, int minute) {
    platform::LocalTime t = platform::GetLocalTime();
    t.hour = hour;
    t.minute = minute;
    t.second = 0;
    return platform::FromLocalTime(t);
  }
};

TEST_F(ScheduleScanPageLabTest, ScheduleRemoveAndTheListAcrossConsoleRuns) {
  InstallAgent("PC1");
  ExcludeList excluded;
  excluded.Append("SpyA");
  Console console(&sink_, Settings());
  const int64_t two_am = LocalToday(2, 0);
  const std::string daily = "Scan Time: [02:00:00] on Daily    Scan type: Quick Scan    On Detection: Log Only ";
  {
    ScheduleScanPage page(console, &excluded);
    page.ReloadTree();
    TreeItemId pc1 = Check(page, "PC1");
    TreeItemId pc2 = Check(page, "PC2");
    ScheduleForm form;
    // The form's defaults are used, which gives a daily, quick, log-only scan; weekly_time only
    // matters once weekly is set.
    form.daily_time = two_am;
    form.weekly_time = LocalToday(23, 30);
    page.SetForm(form);
    ASSERT_TRUE(page.ScheduleSelected());
    EXPECT_FALSE(page.IsEnabled(ScheduleScanPage::kSchedule));
    page.WaitIdle();

    EXPECT_TRUE(page.IsEnabled(ScheduleScanPage::kSchedule));
    EXPECT_TRUE(page.IsEnabled(ScheduleScanPage::kRemove));
    EXPECT_EQ(page.tree().Image(pc1), kImageScheduled);
    EXPECT_EQ(page.tree().Image(pc2), kImageFailed);
    EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :1  Total :2");
    EXPECT_EQ(page.progress().position, 0);
    std::vector<std::string> lines = sink_.Take();
    EXPECT_TRUE(Contains(lines, "[PC1] Scan has been scheduled successfully!"));
    EXPECT_TRUE(Contains(lines, "[PC2] does not have client service installed! Use 'Install/Update Client' button "
                                "in Scan tab to install client service!"));
    // The daily form at 02:00 is stored on the agent as "0 0 8 2:0", with the time read back
    // without zero padding.
    EXPECT_EQ(AgentSchedule("pc1"), "0 0 8 2:0");
    EXPECT_EQ(page.schedule_list(), (common::StringMap{{"PC1", daily}}));

    // The exclusion list was saved and sent along.
    std::string sent;
    // The exclusion list was written to PC1's System32 folder as the StringList encoding of its
    // one entry.
    ASSERT_TRUE(platform::ReadFileToString("\\\\PC1\\ADMIN$\\System32\\ExcludeDB.db", &sent));
    EXPECT_EQ(sent, common::StringList::Encode({"SpyA"}));

    // The trace of the run, every line whole.
    std::istringstream trace(ReadConsoleFile("ScheduleLog.txt"));
    std::vector<std::string> messages;
    for (std::string line; std::getline(trace, line);) {
      // Each line was written with "\r\n"; getline removes only the "\n", so a whole line ends in
      // '\r'.
      ASSERT_TRUE(line.size() > 2 && line.back() == '\r') << line;
      ASSERT_EQ(line.rfind(" On [ ", 0), 0u) << line;
      size_t dash = line.find(" ] - ");
      ASSERT_NE(dash, std::string::npos) << line;
      // The message starts 5 characters after " ] - " and stops before the '\r'; for " On [ T ] -
      // Msg\r", dash is 7, so the text taken starts at 12 and has 15 - 7 - 6 = 2 characters, "Ms".
      messages.push_back(line.substr(dash + 5, line.size() - dash - 6));
    }
    for (const char* m : {"In GetItemCheckForBranchData", "Creating thread for PC1", "Before CreateThread for PC2",
                          "before EstablishAllConnections for PC1", "EstablishAllConnections failed for PC2",
                          "before CopyFileToRemoteMachine for PC1", "before WriteinPipe OperCmd for PC1",
                          "After WriteinPipe ScheduleInfo for PC1", "SUCCESS Message for  PC1"})
      EXPECT_TRUE(Contains(messages, m)) << m;

    page.OnSelectionChanged(pc1);
    // Selecting PC1 logs its schedule description, with one more space; selecting PC2, which has
    // none, logs nothing.
    page.OnSelectionChanged(pc2);
    EXPECT_EQ(sink_.Take(), (std::vector<std::string>{"[PC1] Scheduled details :: " + daily + " "}));

    // Weekly on the first weekday replaces PC1's description.
    page.tree().SetChecked(pc2, false);
    form.weekly = true;
    form.weekday_index = 0;
    form.scan_kind = 1;
    form.action = 2;
    page.SetForm(form);
    ASSERT_TRUE(page.ScheduleSelected());
    page.WaitIdle();
    // Weekday index 0, scan kind 1 and action 2 are stored on the agent as "1 2 1 23:30" and
    // described as Sunday, Full Scan, Quarantine.
    EXPECT_EQ(AgentSchedule("pc1"), "1 2 1 23:30");
    EXPECT_EQ(page.schedule_list().at("PC1"),
              "Scan Time: [23:30:00] on Sunday    Scan type: Full Scan    On Detection: Quarantine ");
    EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :0  Total :1");
  }
  // Saved when the page went; a new console run shows PC1 scheduled.
  common::StringMap saved;
  // The schedule list is saved to Schedule_Info.ini by the time the page is destroyed.
  ASSERT_TRUE(common::ReadStringMapFile(std::string(kInstalledPath) + "\\Schedule_Info.ini", &saved));
  EXPECT_EQ(saved.count("PC1"), 1u);
  sink_.Take();

  ScheduleScanPage page(console, &excluded);
  page.ReloadTree();
  TreeItemId pc1 = page.tree().FindMachine("PC1");
  TreeItemId pc2 = page.tree().FindMachine("PC2");
  EXPECT_EQ(page.tree().Image(pc1), kImageScheduled);
  // PC2 is not in the saved list, so the new page shows it as idle.
  EXPECT_EQ(page.tree().Image(pc2), kImageIdle);

  // Remove: PC2 (image 0) is not contacted, PC1's schedule goes.
  page.tree().SetChecked(pc1, true);
  page.tree().SetChecked(pc2, true);
  // PC2 shows the idle image, so it is not contacted: it gets "does not have any scan scheduled"
  // and counts as failed.
  ASSERT_TRUE(page.RemoveSelected());
  page.WaitIdle();
  std::vector<std::string> lines = sink_.Take();
  EXPECT_TRUE(Contains(lines, "[PC2] does not have any scan scheduled!"));
  EXPECT_TRUE(Contains(lines, "[PC1] Scan schedule has been successfully removed!"));
  EXPECT_FALSE(Contains(lines, "[PC2] does not have client service installed! Use 'Install/Update Client' button "
                               "in Scan tab to install client service!"));
  EXPECT_EQ(page.tree().Image(pc1), kImageIdle);
  EXPECT_EQ(AgentSchedule("pc1"), "");
  EXPECT_TRUE(page.schedule_list().empty());
  EXPECT_EQ(page.counts_text(), "Succeeded :1  Failed :1  Total :2");

  // An agent without a schedule refuses the removal: failed, not "working".
  page.tree().SetImage(pc1, kImageScheduled);
  page.tree().SetChecked(pc2, false);
  ASSERT_TRUE(page.RemoveSelected());
  page.WaitIdle();
  EXPECT_EQ(sink_.Take(), (std::vector<std::string>{"[PC1] does not have any scan scheduled!"}));
  EXPECT_EQ(page.tree().Image(pc1), kImageFailed);
}

TEST_F(ScheduleScanPageLabTest, AnUninstalledAgentLeavesTheList) {
  InstallAgent("PC1");
  Console console(&sink_, Settings());
  ScheduleScanPage page(console, nullptr);
  page.ReloadTree();
  TreeItemId pc1 = Check(page, "PC1");
  ASSERT_TRUE(page.ScheduleSelected());
  page.WaitIdle();
  ASSERT_EQ(page.tree().Image(pc1), kImageScheduled);
  EXPECT_FALSE(page.schedule_list().empty());
  // The notice removes PC1 from the list and resets its image without starting a run.
  console.NotifyAgentUninstalled("PC1");
  EXPECT_TRUE(page.schedule_list().empty());
  EXPECT_EQ(page.tree().Image(pc1), kImageIdle);

  // Nothing checked: no run.
  page.tree().SetChecked(pc1, false);
  sink_.Take();
  // With nothing checked, both Schedule and Remove are refused and the Schedule control stays
  // enabled.
  EXPECT_FALSE(page.ScheduleSelected());
  EXPECT_FALSE(page.RemoveSelected());
  EXPECT_TRUE(page.IsEnabled(ScheduleScanPage::kSchedule));
}

}  // namespace
}  // namespace vxadmin::pages
