// The "Active monitor log" tab driven through its widgets over a small
// store (no client answers here: every fetch fails and the stored logs are
// listed).
#include "VXAdmin/ui/monitor_log_page_widget.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/tests/store_page_widget_test.h"
#include "common/string_map_file.h"
#include "platform/file.h"

namespace vxadmin::ui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using namespace vxadmin::ui::testing;

// Fixture for the active monitor log page and its widget on top of StorePageWidgetTest, which
// supplies the layout_, widget_, page_ and lines_ used below; the helpers write day logs into the
// store and read the listed rows back.
class MonitorWidgetTest : public StorePageWidgetTest<pages::ActiveMonitorLogPage, MonitorLogPageWidget> {
 protected:
  // One day log of `machine` with one event per name.
  void WriteDayLog(const std::string& machine, int days_ago, const std::string& ext,
                   const std::vector<std::string>& names) {
    // Both the common live monitor folder and the machine's own folder are created before the file
    // is written into the machine's folder.
    platform::CreateDirectory(layout_.LiveMonitorLogFolder());
    platform::CreateDirectory(layout_.ClientLiveMonitorFolder(machine));
    common::StringMap map;
    // Each key is a time-stamped event line, e.g. days_ago 0 and name "Today1" give "[ <today>
    // 09:03:07]  Today1<C:\Today1\run.exe>"; ".ps" files get the type "Process Terminated", any
    // other extension "Cookie Deleted".
    for (const std::string& n : names)
      map["[ " + Day(days_ago) + " 09:03:07]  " + n + "<C:\\" + n + "\\run.exe>"] =
          ext == ".ps" ? "Process Terminated" : "Cookie Deleted";
    // The file is named after the day plus the extension, e.g. Day(3) + ".ps" for a process log
    // from three days ago.
    ASSERT_TRUE(common::WriteStringMapFile(layout_.ClientLiveMonitorFolder(machine) + "\\" + Day(days_ago) + ext,
                                           map, true));
  }

  // Waits until the fetch workers have ended and the rows are listed.
  bool Listed() {
    // The show button is enabled again and the progress bar is back at 0 only once the fetch has
    // ended and the list is filled; PumpUntil runs the event loop until that holds or it gives up.
    return PumpUntil([&] { return widget_->show_button()->isEnabled() && widget_->progress_bar()->value() == 0; });
  }

  // Top to bottom, so checks on it follow whatever sort the heading clicks set.
  std::vector<std::string> Column(int column) { return ColumnTexts(widget_->list(), column); }
};

// The clear combo's first text ends in a space, and the comparison is exact.
TEST_F(MonitorWidgetTest, ControlsCarryTheirTextsAndInitialChoices) {
  QComboBox* period = widget_->period_combo();
  ASSERT_EQ(period->count(), 3);
  EXPECT_EQ(period->itemText(0), "Today");
  EXPECT_EQ(period->itemText(1), "Week");
  EXPECT_EQ(period->itemText(2), "30 Days");
  EXPECT_EQ(period->currentText(), "Today");
  QComboBox* clear = widget_->clear_combo();
  ASSERT_EQ(clear->count(), 3);
  EXPECT_EQ(clear->itemText(0), "Keep 30 Days ");
  EXPECT_EQ(clear->itemText(2), "Clear All");
  EXPECT_EQ(clear->currentText(), "Keep 30 Days ");
  EXPECT_EQ(widget_->show_button()->toolTip(),
            "To display the latest contents from server in list control \n according to selected option");
  EXPECT_EQ(widget_->clear_button()->toolTip(), "To clear log from server according to selected option");
  const QStringList titles = {"Machine Name", "Date-Time", "Type", "Name", "Path"};
  ASSERT_EQ(widget_->list()->model()->columnCount(), titles.size());
  for (int c = 0; c < titles.size(); ++c)
    EXPECT_EQ(widget_->list()->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
}

// Four logs: PC1 today with two processes and one cookie, PC1 three days ago, and PC2 today.
TEST_F(MonitorWidgetTest, SelectingFetchesThenListsTheStoredDaysAndHeadingsSort) {
  WriteDayLog("PC1", 0, ".ps", {"Today1", "today2"});
  WriteDayLog("PC1", 0, ".cs", {"cookie.com"});
  WriteDayLog("PC1", 3, ".ps", {"ThreeDays"});
  WriteDayLog("PC2", 0, ".ps", {"Other"});

  // Selecting a machine fetches from it at once (the share fails here),
  // then lists today's logs.
  ClickTreeLabel(widget_->tree_view(), page_.tree().FindMachine("PC1"));
  // With "Today" chosen only PC1's three rows from today are listed; the single failed fetch from
  // PC1 gives Failed :1 of Total :1 and the failed image.
  ASSERT_TRUE(Listed());
  EXPECT_THAT(Column(pages::kMonitorName), ElementsAre("Today1", "today2", "cookie.com"));
  EXPECT_EQ(widget_->counts_label()->text(), "Succeeded :0  Failed :1  Total :1");
  EXPECT_EQ(page_.tree().Image(page_.tree().FindMachine("PC1")), kImageFailed);
  EXPECT_THAT(lines_.Take(), Contains("[PC1] Requesting Active Monitor Log..."));

  ASSERT_TRUE(ChooseItem(widget_->period_combo(), "Week"));
  widget_->show_button()->click();
  // The clear button stays disabled while the page's fetch is running.
  EXPECT_FALSE(widget_->clear_button()->isEnabled()) << "the page waits for its fetch";
  ASSERT_TRUE(Listed());
  // "Week" adds the three-day-old entry: 3 + 1 = 4 rows.
  ASSERT_EQ(widget_->list()->model()->rowCount(), 4);

  ClickHeading(widget_->list(), pages::kMonitorName);
  // The expected order puts "cookie.com" before "ThreeDays", so names are compared without regard
  // to case.
  EXPECT_THAT(Column(pages::kMonitorName), ElementsAre("cookie.com", "ThreeDays", "Today1", "today2"));
  QHeaderView* header = widget_->list()->horizontalHeader();
  EXPECT_EQ(header->sortIndicatorSection(), pages::kMonitorName);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  // The first click's order is not checked; after the second, the order is descending and the
  // three-day-old row is last.
  ClickHeading(widget_->list(), pages::kMonitorDateTime);
  ClickHeading(widget_->list(), pages::kMonitorDateTime);
  EXPECT_EQ(Column(pages::kMonitorName).back(), "ThreeDays") << "newest first";
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // The group: both machines in tree order.
  ClickTreeLabel(widget_->tree_view(), page_.tree().TopLevel()[0]);
  ASSERT_TRUE(Listed());
  // The period is still "Week": PC1's four rows come first, then PC2's one, and each machine adds
  // one failed fetch.
  EXPECT_THAT(Column(pages::kMonitorMachine), ElementsAre("PC1", "PC1", "PC1", "PC1", "PC2"));
  EXPECT_EQ(widget_->counts_label()->text(), "Succeeded :0  Failed :2  Total :2");
  // A new listing drops the sort indicator that the heading clicks set.
  EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(MonitorWidgetTest, ClearAllEmptiesTheStoredLogsOfTheSelection) {
  WriteDayLog("PC1", 0, ".ps", {"Today1"});
  WriteDayLog("PC2", 0, ".ps", {"Other"});
  ClickTreeLabel(widget_->tree_view(), page_.tree().FindMachine("PC1"));
  ASSERT_TRUE(Listed());
  ASSERT_EQ(widget_->list()->model()->rowCount(), 1);
  ASSERT_TRUE(ChooseItem(widget_->clear_combo(), "Clear All"));
  // Takes the earlier lines so that the next Take holds only what the clear wrote.
  lines_.Take();
  widget_->clear_button()->click();
  ASSERT_TRUE(Listed());
  EXPECT_EQ(widget_->list()->model()->rowCount(), 0);
  EXPECT_THAT(lines_.Take(), Contains("[PC1] active monitor log is cleared."));
  // Only the selected machine's folder goes; PC2's stays.
  EXPECT_FALSE(platform::PathIsDirectory(layout_.ClientLiveMonitorFolder("PC1")));
  EXPECT_TRUE(platform::PathIsDirectory(layout_.ClientLiveMonitorFolder("PC2")));
}

}  // namespace
}  // namespace vxadmin::ui
