/*
 * Tests the active monitor log page against a store in a temporary host. The first test checks how
 * ParseMonitorEvent cuts an event key into a row. The page tests check listing stored day logs per
 * period for one machine or a group while fetching from the machine fails, sorting on column
 * clicks, reading the misspelt August file name like the correct one, and the keep-seven-days and
 * clear-all options. The fixture writes day logs straight into a machine's live monitor folder,
 * then builds the page over the console and fills its tree with PC1 and PC2.
 */
#include "VXAdmin/pages/active_monitor_log_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "VXAdmin/pages/tests/store_fixture.h"
#include "common/string_map_file.h"
#include "platform/file.h"

namespace vxadmin::pages {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class MonitorPageTest : public testing::StoreTest {
 protected:
  // Writes one day log of `machine` with one event per name.
  void WriteDayLog(const std::string& machine, const std::string& file_day, const std::string& ext,
                   const std::string& key_day, const std::vector<std::string>& names) {
    // The parent live monitor folder is created before the machine folder inside it.
    platform::CreateDirectory(layout_.LiveMonitorLogFolder());
    platform::CreateDirectory(layout_.ClientLiveMonitorFolder(machine));
    common::StringMap map;
    // Each key has the shape "[ <day> 09:03:07]  <name><C:\<name>\run.exe>", which
    // ParseMonitorEvent cuts apart. Files ending ".ps" hold process events and any other extension
    // holds cookie events.
    for (const std::string& n : names)
      map["[ " + key_day + " 09:03:07]  " + n + "<C:\\" + n + "\\run.exe>"] =
          ext == ".ps" ? "Process Terminated" : "Cookie Deleted";
    // An ASSERT inside this void helper ends only the helper, not the calling test.
    ASSERT_TRUE(common::WriteStringMapFile(layout_.ClientLiveMonitorFolder(machine) + "\\" + file_day + ext, map,
                                           true));
  }

  void Show(const std::string& machine, MonitorPeriod period) {
    page_->SetPeriod(period);
    // An empty name picks the first top-level item, which is the group holding both machines.
    page_->OnSelectionChanged(machine.empty() ? page_->tree().TopLevel()[0] : page_->tree().FindMachine(machine));
    // WaitIdle is called so that the rows read next are the ones for this selection and period.
    page_->WaitIdle();
  }

  std::vector<std::string> Column(int c) {
    std::vector<std::string> out;
    for (size_t i = 0; i < page_->RowCount(); ++i) out.push_back(page_->CellText(i, c));
    return out;
  }

  // Lists the machine folder's entries by name, without "." and "..", so a test can check which
  // files a clear left behind.
  std::vector<std::string> Files(const std::string& machine) {
    std::vector<std::string> out;
    platform::FindFile find;
    platform::FindData data;
    for (bool more = find.First(layout_.ClientLiveMonitorFolder(machine) + "\\*.*", &data); more;
         more = find.Next(&data))
      if (data.name != "." && data.name != "..") out.push_back(data.name);
    return out;
  }

  void MakePage() {
    page_ = std::make_unique<ActiveMonitorLogPage>(*console_);
    // The tree is filled after the page is built, so the page starts with just these two machines.
    testing::StoreTest::FillTree(page_->tree(), {"PC1", "PC2"});
  }

  std::unique_ptr<ActiveMonitorLogPage> page_;
};

// A row holds the machine, the date as M/d/yyyy with three spaces before the time, the type passed
// in, the name that starts after the two spaces following ']' and runs to '<', and the path inside
// "<...>". In the second case the misspelt month still converts to 8/3/2026.
TEST(MonitorEventTest, KeysAreCutAtTheirDelimiters) {
  const DateLocale locale;
  struct Case {
    const char* key;
    bool ok;
    MonitorRow row;
  } cases[] = {
      {"[ 5 January 2006 09:03:07]  Spy Runner<C:\\Program Files\\runner.exe>", true,
       {"PC1", "1/5/2006   09:03:07", "Process Terminated", "Spy Runner", "C:\\Program Files\\runner.exe"}},
      {"[ 3 Auguast 2026 23:00:01]  site.com<C:\\c\\user@site[1].txt>", true,
       {"PC1", "8/3/2026   23:00:01", "Process Terminated", "site.com", "C:\\c\\user@site[1].txt"}},
      // Name and path are not trimmed.
      {"[ 5 January 2006 09:03:07]   x <y >", true, {"PC1", "1/5/2006   09:03:07", "Process Terminated", " x ", "y "}},
      {"[ 5 January 2006 09:03:07]  no path", false, {}},
      {"[ 5 January 2006 09:03:07  name<path>", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starting from "untouched" shows that a failed parse leaves the row as it was, checked
    // through its first field.
    MonitorRow row{"untouched"};
    EXPECT_EQ(ParseMonitorEvent(locale, "PC1", c.key, "Process Terminated", &row), c.ok);
    if (c.ok)
      EXPECT_EQ(row, c.row);
    else
      EXPECT_EQ(row[0], "untouched");
  }
}

// Day(n) is n days before the fixture's clock. Today gives PC1 three rows. The week adds Day(6)
// but not Day(7), giving 3 + 1 = 4. Thirty days adds Day(7) and Day(29), giving 6.
TEST_F(MonitorPageTest, PeriodsListTheStoredDaysEvenWhenTheShareFails) {
  WriteDayLog("PC1", Day(0), ".ps", Day(0), {"Today1", "Today2"});
  WriteDayLog("PC1", Day(0), ".cs", Day(0), {"cookie.com"});
  WriteDayLog("PC1", Day(6), ".ps", Day(6), {"SixDays"});
  WriteDayLog("PC1", Day(7), ".ps", Day(7), {"SevenDays"});
  WriteDayLog("PC1", Day(29), ".cs", Day(29), {"ThirtyDays"});
  WriteDayLog("PC2", Day(0), ".ps", Day(0), {"Other"});
  MakePage();

  page_->ShowActiveMonitorLog();
  // With nothing selected the page only asks for a computer.
  EXPECT_THAT(lines_.Take(), ElementsAre("Please select computer"));

  Show("PC1", MonitorPeriod::kToday);
  EXPECT_THAT(Column(kMonitorName), ElementsAre("Today1", "Today2", "cookie.com"));
  EXPECT_THAT(Column(kMonitorType), ElementsAre("Process Terminated", "Process Terminated", "Cookie Deleted"));
  // The fetch from PC1 fails in the test host, yet the stored rows are still listed.
  EXPECT_EQ(page_->counts_text(), "Succeeded :0  Failed :1  Total :1");
  // The failed fetch also shows in the machine's tree image.
  EXPECT_EQ(page_->tree().Image(page_->tree().FindMachine("PC1")), kImageFailed);
  EXPECT_THAT(lines_.Take(), Contains("[PC1] Requesting Active Monitor Log..."));
  EXPECT_TRUE(page_->IsEnabled(ActiveMonitorLogPage::kShow));
  EXPECT_EQ(page_->progress().position, 0);

  Show("PC1", MonitorPeriod::kWeek);
  EXPECT_EQ(page_->RowCount(), 4u);
  Show("PC1", MonitorPeriod::k30Days);
  EXPECT_EQ(page_->RowCount(), 6u);
  // The group: both machines, in tree order.
  Show("", MonitorPeriod::kToday);
  // PC1's three rows come before PC2's single row, following tree order.
  EXPECT_THAT(Column(kMonitorMachine), ElementsAre("PC1", "PC1", "PC1", "PC2"));
  // Each machine is counted once, so the group gives two fetches, both failed.
  EXPECT_EQ(page_->counts_text(), "Succeeded :0  Failed :2  Total :2");

  // Sorting: names without case, dates as dates.
  Show("PC1", MonitorPeriod::k30Days);
  page_->ClickColumn(kMonitorName);
  // Names compare without case: "cookie.com" comes first, and "SevenDays" precedes "SixDays"
  // because 'e' sorts before 'i'.
  EXPECT_THAT(Column(kMonitorName),
              ElementsAre("cookie.com", "SevenDays", "SixDays", "ThirtyDays", "Today1", "Today2"));
  page_->ClickColumn(kMonitorDateTime);
  // The first click on the date column sorts ascending, so the 29-day-old event leads. The second
  // click reverses the order and puts it last.
  EXPECT_EQ(Column(kMonitorName).front(), "ThirtyDays");
  page_->ClickColumn(kMonitorDateTime);
  EXPECT_EQ(Column(kMonitorName).back(), "ThirtyDays");
  EXPECT_FALSE(page_->sort_ascending());
}

TEST_F(MonitorPageTest, AugustFilesUnderBothSpellings) {
  testing::FixedClock august(1785758400000);  // 3 August 2026 12:00 UTC
  // Pinning the clock to noon on 3 August makes both spellings of that day count as today.
  platform::SetClockForTesting(&august);
  WriteDayLog("PC1", "3 August 2026", ".ps", "3 August 2026", {"Right"});
  WriteDayLog("PC1", "3 Auguast 2026", ".ps", "3 Auguast 2026", {"Misspelt"});
  WriteDayLog("PC1", "3 Auguast 2026", ".cs", "3 Auguast 2026", {"Cookie"});
  MakePage();
  Show("PC1", MonitorPeriod::kToday);
  EXPECT_THAT(Column(kMonitorName), ElementsAre("Right", "Misspelt", "Cookie"));
  // Both spellings convert to the same date, 8/3/2026.
  for (const std::string& when : Column(kMonitorDateTime)) EXPECT_EQ(when, "8/3/2026   09:03:07");

  // Keep 7 Days keeps both spellings of the kept days.
  WriteDayLog("PC1", "27 July 2026", ".ps", "27 July 2026", {"Old"});
  WriteDayLog("PC1", "28 July 2026", ".ps", "28 July 2026", {"Kept"});
  // At noon on 3 August, seven days back is noon on 27 July. So the 27 July file goes, while 28
  // July and both spellings of 3 August stay.
  ASSERT_TRUE(KeepMonitorDays(layout_, "PC1", 7));
  EXPECT_THAT(Files("PC1"), UnorderedElementsAre("3 August 2026.ps", "3 Auguast 2026.ps", "3 Auguast 2026.cs",
                                                 "28 July 2026.ps"));
  // The fixture's own clock is put back before the test ends.
  platform::SetClockForTesting(&clock_);
}

// Keep 7 Days removes the Day(7) and Day(12) logs, and also everything that is not a day log:
// notes.txt, the ".ps.tmp" copy and the Sub folder with its file.
TEST_F(MonitorPageTest, KeepSevenDaysRemovesOtherFilesInPlaceAndClearAllRemovesTheFolder) {
  for (int d : {0, 3, 6, 7, 12}) WriteDayLog("PC1", Day(d), ".ps", Day(d), {"Spy"});
  WriteDayLog("PC1", Day(6), ".cs", Day(6), {"site"});
  const std::string folder = layout_.ClientLiveMonitorFolder("PC1");
  platform::WriteStringToFile(folder + "\\notes.txt", "x");
  platform::WriteStringToFile(folder + "\\" + Day(3) + ".ps.tmp", "x");
  platform::CreateDirectory(folder + "\\Sub");
  platform::WriteStringToFile(folder + "\\Sub\\" + Day(0) + ".ps", "x");
  // An old file that is read-only is removed all the same.
  platform::SetFileAttributes(folder + "\\" + Day(12) + ".ps", platform::kAttrReadOnly);
  MakePage();
  page_->SetClearOption(MonitorClearOption::kKeep7Days);
  // The click selects PC1, which is what the clear then acts on.
  page_->tree().Click(page_->tree().FindMachine("PC1"), TreeClickPart::kElsewhere);
  ASSERT_TRUE(page_->ClearActiveMonitorLog());
  page_->WaitIdle();
  EXPECT_THAT(Files("PC1"), UnorderedElementsAre(Day(0) + ".ps", Day(3) + ".ps", Day(6) + ".ps", Day(6) + ".cs"));
  EXPECT_THAT(lines_.Take(), Contains("[PC1] active monitor log is cleared."));
  EXPECT_EQ(page_->RowCount(), 1u);  // shown again: today's event
  // Keeping days leaves no Temp folder beside the machine folders.
  EXPECT_FALSE(platform::PathFileExists(layout_.LiveMonitorLogFolder() + "\\Temp"));

  page_->SetClearOption(MonitorClearOption::kClearAll);
  ASSERT_TRUE(page_->ClearActiveMonitorLog());
  page_->WaitIdle();
  // Clear All removes the machine's folder itself, not only its files.
  EXPECT_FALSE(platform::PathFileExists(folder));
  EXPECT_THAT(lines_.Take(), Contains("[PC1] active monitor log is cleared."));
}

}  // namespace
}  // namespace vxadmin::pages
