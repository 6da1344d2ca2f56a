// The log, scan history and active monitor log pages over a store that real
// collections filled: agents on lab clients scanned planted spyware, the
// console collected, and the pages show, change and export what was found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/pages/active_monitor_log_page.h"
#include "VXAdmin/pages/log_page.h"
#include "VXAdmin/pages/scan_history_page.h"
#include "VXAdmin/store/client_log_store.h"
#include "VXAgent/pipes/records.h"
#include "common/config.h"
#include "common/string_map_file.h"
#include "hostd/testing/running_daemon.h"
#include "platform/strings.h"

namespace vxadmin::pages {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
namespace rec = vxagent::records;

class StorePagesLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 2; }

  void SetUp() override {
    LabTest::SetUp();
    if (HasFatalFailure()) return;
    StageInstallation();
    ASSERT_NO_FATAL_FAILURE(InstallAgentsWithPlantedSpyware({"PC1", "PC2"}));
    console_ctx_ = std::make_unique<Console>(&sink_, Settings());
  }

  // A log-only scan ordered over the scan pipe, up to "Finish", then the
  // collection the scan page runs after it.
  void ScanAndCollect(const std::string& host) {
    ASSERT_NO_FATAL_FAILURE(ScanOverPipe(host));
    store::ClientLogStore collect(layout_, nullptr, store::CollectionOptions{0});
    collect.GetScanHistoryFromRemotePC(host);
    sink_.Take();
  }

  common::CConfig& History(const std::string& host) {
    history_ = std::make_unique<common::CConfig>();
    history_->SetDecryptOnLoad(false);
    history_->SetEncryptOnSave(false);
    EXPECT_TRUE(history_->Load(layout_.ScanHistoryFile(host)));
    history_->ClearDirty();
    return *history_;
  }

  static void Select(PageModel& page, const std::string& machine) {
    page.tree().Fill({{0, "Office", 0}, {0, "PC1", 0}, {0, "PC2", 0}, {0, "PC9", 0}});
    const TreeItemId item = machine.empty() ? page.tree().TopLevel()[0] : page.tree().FindMachine(machine);
    page.tree().Click(item, TreeClickPart::kElsewhere);
  }

  std::string ReadInstalled(const std::string& file) {
    std::ifstream in(Installed(file), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  store::StoreLayout layout_{vxadmin::testing::kInstalledPath};
  std::unique_ptr<Console> console_ctx_;
  std::unique_ptr<common::CConfig> history_;
};

TEST_F(StorePagesLabTest, QuarantineAndRecoverFromTheLogPageChangeTheAgentsAndTheStore) {
  ASSERT_NO_FATAL_FAILURE(ScanAndCollect("PC1"));
  ASSERT_NO_FATAL_FAILURE(ScanAndCollect("PC2"));
  LogPage page(*console_ctx_);
  Select(page, "");
  page.SetPeriod(LogPeriod::kLast);
  page.SetStatusFilter("Detected");
  page.ShowLog();
  const size_t all = page.RowCount();
  size_t pc1 = 0, processes = 0;
  for (size_t i = 0; i < all; ++i) {
    pc1 += page.CellText(i, kLogMachine) == "PC1";
    if (page.CellText(i, kLogMachine) == "PC1") processes += page.CellText(i, kLogSpyType) == "Process";
  }
  ASSERT_GE(pc1, 3u);
  ASSERT_GT(all, pc1);  // PC2 has rows too
  ASSERT_GE(processes, 1u);
  EXPECT_TRUE(page.IsEnabled(LogPage::kQuarantine));
  const std::string pc1_last = History("PC1").GetValue("Date", "LASTSCAN");
  const std::string pc2_log = layout_.ScanLogFile("PC2", History("PC2").GetValue("Date", "LASTSCAN"));

  // Every row of PC1 checked, none of PC2: both machines are asked, only
  // PC1 gets records and a result line.
  for (size_t i = 0; i < all; ++i)
    if (page.CellText(i, kLogMachine) == "PC1") page.ToggleRowCheck(i);
  ASSERT_TRUE(page.Quarantine());
  EXPECT_FALSE(page.IsEnabled(LogPage::kShow));  // disabled while the worker runs
  page.WaitIdle();
  const std::vector<std::string> lines = sink_.Take();
  EXPECT_THAT(lines, Contains(AllOf(HasSubstr("[PC1] " + std::to_string(pc1) + " spywares Quarantined successfully"))))
      << ::testing::PrintToString(lines);
  for (const std::string& l : lines) EXPECT_THAT(l, ::testing::Not(HasSubstr("[PC2]")));
  EXPECT_TRUE(page.IsEnabled(LogPage::kShow));
  EXPECT_EQ(page.RowCount(), all - pc1);  // done rows leave the list
  for (size_t i = 0; i < page.RowCount(); ++i) EXPECT_EQ(page.CellText(i, kLogMachine), "PC2");

  // The store: processes deleted, everything else quarantined, counted once
  // on the last scan; PC2's log untouched.
  common::StringMap log;
  ASSERT_TRUE(common::ReadStringMapFile(layout_.ScanLogFile("PC1", pc1_last), &log));
  for (const auto& [key, status] : log)
    EXPECT_EQ(status, key.find("- Process <") != std::string::npos ? "Deleted" : "Quarantined") << key;
  EXPECT_EQ(History("PC1").GetInt("Quarantined", pc1_last), static_cast<int>(pc1));
  common::StringMap pc2;
  ASSERT_TRUE(common::ReadStringMapFile(pc2_log, &pc2));
  for (const auto& [key, status] : pc2) EXPECT_EQ(status, "Detected") << key;

  // The quarantined items of PC1, recovered from the week's list.
  page.SetPeriod(LogPeriod::kWeek);
  page.SetStatusFilter("Quarantined");
  Select(page, "PC1");
  page.ShowLog();
  const size_t quarantined = page.RowCount();
  ASSERT_EQ(quarantined, pc1 - processes);
  EXPECT_TRUE(page.IsEnabled(LogPage::kRecover));
  EXPECT_FALSE(page.IsEnabled(LogPage::kQuarantine));
  page.SetSelectAll(true);
  ASSERT_TRUE(page.Recover());
  page.WaitIdle();
  EXPECT_THAT(sink_.Take(), Contains(HasSubstr("[PC1] " + std::to_string(quarantined) +
                                               " spywares Recovered successfully")));
  EXPECT_EQ(page.RowCount(), 0u);
  EXPECT_EQ(History("PC1").GetInt("Recovered", pc1_last), static_cast<int>(quarantined));
  page.SetStatusFilter("Recovered");
  page.ShowLog();
  EXPECT_EQ(page.RowCount(), quarantined);

  // The export of what is listed, one line per row.
  const std::string path = page.ExportLog(false);
  ASSERT_FALSE(path.empty());
  const std::string bytes = ReadInstalled("LogReport.txt");
  size_t dashes = 0;
  for (size_t at = bytes.find(std::string(107, '-')); at != std::string::npos;
       at = bytes.find(std::string(107, '-'), at + 1))
    ++dashes;
  EXPECT_EQ(dashes, quarantined);
  EXPECT_THAT(bytes, HasSubstr("\tRecovered\r\n"));
}

TEST_F(StorePagesLabTest, HistoryAndMonitorPagesAfterCollection) {
  ASSERT_NO_FATAL_FAILURE(ScanAndCollect("PC1"));
  ASSERT_NO_FATAL_FAILURE(ScanAndCollect("PC1"));

  ScanHistoryPage history(*console_ctx_);
  Select(history, "");
  history.SetHistoryOption(HistoryOption::kFull);
  history.Show();
  ASSERT_EQ(history.RowCount(), 2u);  // two scans of PC1; PC2 and PC9 have none
  EXPECT_EQ(history.CellText(0, kHistoryMachine), "PC1");
  EXPECT_NE(history.CellText(0, kHistoryFound), "0");
  EXPECT_EQ(history.CellText(0, kHistoryRecovered), "0");
  history.SetHistoryOption(HistoryOption::kLastScan);
  const std::string exported = history.Export(false);
  ASSERT_FALSE(exported.empty());
  const std::string bytes = ReadInstalled("ExportScanHistory.txt");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 5);  // four header lines and PC1's last scan
  EXPECT_THAT(bytes, HasSubstr("PC1    \t" + history.CellText(0, kHistoryDateTime) + "    \t"));

  // The monitor: PC1's client has two day logs; PC9 cannot be reached.
  const std::string today = StoreDayText(OleDate::Now());
  const std::string client = Root("pc1") + "/C/WINDOWS/system32/LiveMonitorLogFolder";
  fs::create_directories(client);
  std::ofstream(client + "/" + today + ".ps", std::ios::binary)
      << common::StringMapFile::Encode({{"[ " + today + " 09:03:07]  Spy Runner<C:\\Spy\\runner.exe>",
                                         "Process Terminated"}});
  std::ofstream(client + "/" + today + ".cs", std::ios::binary)
      << common::StringMapFile::Encode({{"[ " + today + " 09:04:00]  site.com<C:\\c\\a@site[1].txt>",
                                         "Cookie Deleted"}});
  ActiveMonitorLogPage monitor(*console_ctx_);
  Select(monitor, "");
  ASSERT_TRUE(monitor.ShowActiveMonitorLog());
  monitor.WaitIdle();
  EXPECT_EQ(monitor.counts_text(), "Succeeded :2  Failed :1  Total :3");
  ASSERT_EQ(monitor.RowCount(), 2u);
  EXPECT_EQ(monitor.CellText(0, kMonitorName), "Spy Runner");
  EXPECT_EQ(monitor.CellText(1, kMonitorType), "Cookie Deleted");
  EXPECT_TRUE(fs::is_empty(client));  // moved into the store
  EXPECT_EQ(monitor.tree().Image(monitor.tree().FindMachine("PC9")), kImageFailed);
  EXPECT_EQ(monitor.tree().Image(monitor.tree().FindMachine("PC1")), kImageSucceeded);

  // Clear All on the store, and the next Show finds nothing new.
  monitor.SetClearOption(MonitorClearOption::kClearAll);
  ASSERT_TRUE(monitor.ClearActiveMonitorLog());
  monitor.WaitIdle();
  EXPECT_EQ(monitor.RowCount(), 0u);
}

}  // namespace
}  // namespace vxadmin::pages
