// The Scheduled Activities, Options and Exclude pages driven through their
// widgets against a lab network: PC1 with the real agent, PC2 without one.
// One lab for the whole walk (a lab costs seconds to bring up): a spy is
// excluded, a weekly schedule reaches PC1's agent with the exclusion list
// and shows image 4, protection is switched on and off, and the schedule
// is removed again.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <memory>

#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/shell/client_list_file.h"
#include "VXAdmin/ui/exclude_page_widget.h"
#include "VXAdmin/ui/main_window.h"
#include "VXAdmin/ui/options_page_widget.h"
#include "VXAdmin/ui/schedule_page_widget.h"
#include "VXAdmin/ui/tests/page_widget_support.h"
#include "VXAdmin/ui/tests/ui_test_support.h"
#include "VXAdmin/ui/tree_icons.h"
#include "common/string_list.h"
#include "common/string_map_file.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace vxadmin::ui {
namespace {

using testing::HasStatus;
using testing::PumpUntil;
using testing::ShowPage;
using testing::ToggleCheck;
using testing::TreeItem;

// Lab operations take seconds, more under load.
constexpr int kLabWaitMs = 60000;

// The accessible description of the machine's tree item, which the tests compare with
// TreeImageMeaning of an image; an empty string when the tree has no such machine.
QString Meaning(ClientTreeView* tree, const std::string& machine) {
  QTreeWidgetItem* item = TreeItem(tree, machine);
  return item ? item->data(0, Qt::AccessibleDescriptionRole).toString() : QString();
}

// One lab with two clients: the client list holds the group "Lab" with PC1 and PC2, and only PC1
// gets the agent.
class PageWidgetsLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 2; }
  void SetUp() override {
    // The QApplication exists before the lab and any widget are made.
    ui::testing::EnsureApplication();
    LabTest::SetUp();
    ASSERT_TRUE(WriteClientList({{kClientListGroup, "Lab", 0}, {0, "PC1", 0}, {0, "PC2", 0}}));
    InstallAgent("PC1");
  }
  void TearDown() override {
    // The window is closed and freed before the core, since it was built on the core's pointer.
    if (window_) window_->close();
    window_.reset();
    core_.reset();
    LabTest::TearDown();
  }

  // The agent's schedule on a lab host, "ScanType OnDetection Day Time";
  // "" when it has none.
  std::string AgentSchedule(const std::string& host) {
    std::string error;
    // The registry key below is opened with the lab host loaded from Root(host) and held by `on`
    // for the rest of the method.
    std::unique_ptr<platform::Host> h = platform::Host::Load(Root(host), &error);
    EXPECT_TRUE(h) << error;
    platform::ScopedHost on(h.get());
    platform::RegKey key;
    if (key.Open(platform::RootKey::kLocalMachine, "Software\\VXCorporate\\Schedule_Info",
                 platform::kKeyRead) != 0)
      return "";
    // Each value starts at 99, so one that is not read shows as 99 in the text.
    uint32_t kind = 99, action = 99, day = 99;
    std::string time;
    key.ReadDword("ScanType", &kind);
    key.ReadDword("OnDetection", &action);
    key.ReadDword("Day", &day);
    key.ReadString("Time", &time);
    // E.g. full scan, quarantine, Monday at 23:30 gives "1 2 2 23:30".
    return std::to_string(kind) + " " + std::to_string(action) + " " + std::to_string(day) + " " +
           time;
  }

  std::unique_ptr<ConsoleCore> core_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(PageWidgetsLabTest, ScheduleProtectionAndExclusionThroughTheWidgets) {
  // The found-spyware file in the installed folder gives the exclude page two rows: SpyA on PC1
  // and SpyB on PC2.
  ASSERT_TRUE(
      common::WriteStringMapFile(std::string(vxadmin::testing::kInstalledPath) + "\\AllSpyFound.db",
                                 {{"SpyA", "PC1"}, {"SpyB", "PC2"}}, true));
  core_ = std::make_unique<ConsoleCore>();
  window_ = std::make_unique<MainWindow>(core_.get());
  window_->show();
  window_->ReloadTrees();

  // SpyB is excluded.
  auto* exclude = window_->findChild<ExcludePageWidget*>();
  ASSERT_TRUE(exclude);
  ShowPage(*window_, exclude);
  QTableView* found = exclude->list(pages::ExcludePage::kLeftList);
  ASSERT_TRUE(PumpUntil([&] { return found->model()->rowCount() == 2; }));
  // SpyB's row is checked through the model's check state rather than by a click.
  found->model()->setData(found->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  QTest::mouseClick(exclude->exclude_button(), Qt::LeftButton);
  ASSERT_EQ(exclude->list(pages::ExcludePage::kRightList)->model()->rowCount(), 1);

  // Weekly on Monday at 23:30, full scan, quarantine, for PC1 and PC2.
  auto* schedule = window_->findChild<SchedulePageWidget*>();
  ASSERT_TRUE(schedule);
  ShowPage(*window_, schedule);
  ClientTreeView* tree = schedule->tree_view();
  // Button 1 of the scan kinds is the full scan, button 2 of the detection actions is quarantine,
  // button 1 of the recurrences is weekly, and weekday row 1 is Monday.
  ToggleCheck(tree, "PC1");
  ToggleCheck(tree, "PC2");
  testing::ClickBox(schedule->scan_kind()->button(1));
  testing::ClickBox(schedule->on_detection()->button(2));
  testing::ClickBox(schedule->recurrence()->button(1));
  schedule->weekdays()->setCurrentRow(1);
  schedule->weekly_time()->setTime(QTime(23, 30));
  QTest::mouseClick(schedule->schedule_button(), Qt::LeftButton);
  // The button is disabled right away, while the run goes on away from the user-interface thread.
  EXPECT_FALSE(schedule->schedule_button()->isEnabled());
  ASSERT_TRUE(PumpUntil(
      [&] {
        // PC1 with its agent succeeds and PC2 without one fails, giving 1 and 1 of 2.
        return schedule->schedule_button()->isEnabled() &&
               schedule->counts_label()->text() == "Succeeded :1  Failed :1  Total :2";
      },
      kLabWaitMs))
      << schedule->counts_label()->text().toStdString();
  EXPECT_EQ(Meaning(tree, "PC1"), TreeImageMeaning(kImageScheduled));
  EXPECT_EQ(Meaning(tree, "PC2"), TreeImageMeaning(kImageFailed));
  EXPECT_TRUE(HasStatus(*core_, "[PC1] Scan has been scheduled successfully!"));
  // Row 1 (Monday) is stored as day 2, with scan type 1, action 2 and time "23:30".
  EXPECT_EQ(AgentSchedule("pc1"), "1 2 2 23:30");
  const std::string description =
      "Scan Time: [23:30:00] on Monday    Scan type: Full Scan    On Detection: Quarantine ";
  // Only the machine that was scheduled successfully is listed.
  QAbstractItemModel* listed = schedule->schedules()->model();
  ASSERT_EQ(listed->rowCount(), 1);
  EXPECT_EQ(listed->index(0, 0).data().toString(), "PC1");
  EXPECT_EQ(listed->index(0, 1).data().toString().toStdString(), description);
  // The exclusion list went along.
  std::string sent;
  // The exclusion list reached PC1 through its ADMIN$ share, encoded as a string list holding SpyB
  // alone.
  ASSERT_TRUE(platform::ReadFileToString("\\\\PC1\\ADMIN$\\System32\\ExcludeDB.db", &sent));
  EXPECT_EQ(sent, common::StringList::Encode({"SpyB"}));

  // Protection on and off for PC1.
  auto* options = window_->findChild<OptionsPageWidget*>();
  ASSERT_TRUE(options);
  ShowPage(*window_, options);
  ToggleCheck(options->tree_view(), "PC1");
  // Only PC1 is checked on this page, so the counts total 1.
  QPushButton* enable = options->operation_button(pages::kOptionsEnableProtection);
  QTest::mouseClick(enable, Qt::LeftButton);
  EXPECT_FALSE(enable->isEnabled());
  ASSERT_TRUE(PumpUntil(
      [&] {
        return enable->isEnabled() &&
               options->counts_label()->text() == "Succeeded :1  Failed :0  Total :1";
      },
      kLabWaitMs))
      << options->counts_label()->text().toStdString();
  EXPECT_TRUE(HasStatus(*core_, "[PC1] Active Protecion enabled successfully."));
  EXPECT_EQ(Meaning(options->tree_view(), "PC1"), TreeImageMeaning(kImageSucceeded));
  QPushButton* disable = options->operation_button(pages::kOptionsDisableProtection);
  QTest::mouseClick(disable, Qt::LeftButton);
  EXPECT_FALSE(disable->isEnabled()) << "an enabled button starts its operation";
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The counts already read 1, 0, 1 from the enable run, so the end of the disable run is
        // found from its status line.
        return disable->isEnabled() &&
               HasStatus(*core_, "[PC1] Active Protecion disabled successfully.");
      },
      kLabWaitMs));
  // The disable run's counts match those of the enable run.
  EXPECT_EQ(options->counts_label()->text(), "Succeeded :1  Failed :0  Total :1");

  // Remove: PC1's agent drops its schedule; PC2 has none.
  ShowPage(*window_, schedule);
  // PC1 and PC2 are still checked on the schedule page from the scheduling step.
  QTest::mouseClick(schedule->remove_button(), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return schedule->remove_button()->isEnabled() &&
               schedule->counts_label()->text() == "Succeeded :1  Failed :1  Total :2";
      },
      kLabWaitMs))
      << schedule->counts_label()->text().toStdString();
  EXPECT_TRUE(HasStatus(*core_, "[PC1] Scan schedule has been successfully removed!"));
  EXPECT_TRUE(HasStatus(*core_, "[PC2] does not have any scan scheduled!"));
  // Removing the schedule brings PC1 back to the idle image, empties the agent's schedule key and
  // clears the listed schedules.
  EXPECT_EQ(Meaning(tree, "PC1"), TreeImageMeaning(kImageIdle));
  EXPECT_EQ(AgentSchedule("pc1"), "");
  EXPECT_EQ(listed->rowCount(), 0);
}

}  // namespace
}  // namespace vxadmin::ui
