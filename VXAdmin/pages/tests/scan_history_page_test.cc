/*
 * Tests the scan history page on a store that the fixture fills with scans per machine. Selecting
 * a tree item lists the scans of the machines under it, filtered by the history option, one row
 * per scan with the stored counts. Column clicks sort the rows, Export writes the shown scans to a
 * text file in the installation root, and Clear trims or deletes a machine's history and then
 * lists again. A machine without history adds a "Scan History not available" status line.
 */
#include "VXAdmin/pages/scan_history_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "VXAdmin/pages/tests/store_fixture.h"
#include "common/config.h"
#include "platform/file.h"

namespace vxadmin::pages {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Item;

// An item without a status counts as detected; items with "Deleted" count in the Deleted column.
const Item kExe{"File", "Alpha", "C:\\WINDOWS\\alpha.exe"};
const Item kGone{"Folder", "Beta", "C:\\Beta", "Deleted"};
const Item kGone2{"Folder", "Beta", "C:\\Beta2", "Deleted"};

class ScanHistoryPageTest : public testing::StoreTest {
 protected:
  ScanHistoryPageTest() {
    // PC1 gets scans 40, 10 and 3 days ago and two today, at 08:00 and 09:30; PC2 gets one
    // yesterday; PC3 has none and serves the no-history cases.
    AddScan("PC1", 40, "08:00:00", {kExe});
    AddScan("PC1", 10, "08:00:00", {kExe, kGone});
    AddScan("PC1", 3, "08:00:00", {kExe});
    AddScan("PC1", 0, "08:00:00", {});
    AddScan("PC1", 0, "09:30:00", {kExe, kGone, kGone2});
    AddScan("PC2", 1, "23:00:00", {kGone});
    page_ = std::make_unique<ScanHistoryPage>(*console_);
    testing::StoreTest::FillTree(page_->tree(), {"PC1", "PC2", "PC3"});
  }

  void Select(const std::string& name) {
    // An empty name selects the top-level item, which lists every machine under it.
    page_->OnSelectionChanged(name.empty() ? page_->tree().TopLevel()[0] : page_->tree().FindMachine(name));
  }

  std::vector<std::string> Column(int c) {
    std::vector<std::string> out;
    for (size_t i = 0; i < page_->RowCount(); ++i) out.push_back(page_->CellText(i, c));
    return out;
  }

  // Builds the expected date-time cell with the same formatter and locale the page uses.
  static std::string Shown(int days_ago, const std::string& time) {
    return ScanDateTimeText(DateLocale(), Day(days_ago), time);
  }

  std::unique_ptr<ScanHistoryPage> page_;
};

TEST_F(ScanHistoryPageTest, TheThreeOptionsListTheNewestScansPerMachine) {
  struct Case {
    HistoryOption option;
    std::vector<std::string> machines;
    std::vector<std::string> times;
  } cases[] = {
      {HistoryOption::kLastScan, {"PC1", "PC2"}, {Shown(0, "09:30:00"), Shown(1, "23:00:00")}},
      {HistoryOption::kLast3Scans,
       {"PC1", "PC1", "PC1", "PC2"},
       {Shown(0, "09:30:00"), Shown(0, "08:00:00"), Shown(3, "08:00:00"), Shown(1, "23:00:00")}},
      {HistoryOption::kFull,
       {"PC1", "PC1", "PC1", "PC1", "PC1", "PC2"},
       {Shown(0, "09:30:00"), Shown(0, "08:00:00"), Shown(3, "08:00:00"), Shown(10, "08:00:00"),
        Shown(40, "08:00:00"), Shown(1, "23:00:00")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    page_->SetHistoryOption(c.option);
    Select("");
    EXPECT_EQ(Column(kHistoryMachine), c.machines);
    EXPECT_EQ(Column(kHistoryDateTime), c.times);
  }
  // Counts as stored; no "Recovered" key shows 0.
  EXPECT_THAT(page_->rows()[0], ElementsAre("PC1", Shown(0, "09:30:00"), "1", "2", "0", "0"));
  // Pins the cell format: the locale's date text, a space, and the time in 12-hour form with
  // AM/PM.
  EXPECT_EQ(Shown(0, "09:30:00"), DateLocale().VarBstrFromDate(OleDate::Now().DateOnly(), kVarDateValueOnly) +
                                      " 9:30:00 AM");
  EXPECT_THAT(lines_.Take(), IsEmpty());

  Select("PC3");
  EXPECT_EQ(page_->RowCount(), 0u);
  // The empty list comes with exactly one status line.
  EXPECT_THAT(lines_.Take(), ElementsAre("Scan History not available"));
}

TEST_F(ScanHistoryPageTest, AMisspeltAugustAndMissingCountsShowAsStored) {
  common::CConfig history;
  history.SetEncryptOnSave(false);
  history.SetDecryptOnLoad(false);
  // Written unencrypted, so the page has to read a plain file.
  history.SetFileName(layout_.ScanHistoryFile("PC3"));
  history.SetInt("noofscans", 1, "", "5 Auguast 2026");
  history.SetValue("TIME", "07:08:09", "", "5 Auguast 2026#1");
  history.SetValue("Deleted", "4", "", "5 Auguast 2026#1");
  history.SetValue("Recovered", "2", "", "5 Auguast 2026#1");
  history.SetValue("TIME", "07:08:09", "", "5 Smarch 2026#1");
  ASSERT_TRUE(history.Save());
  // Both "#1" sections become rows, though noofscans is written only for the first date.
  Select("PC3");
  ASSERT_EQ(page_->RowCount(), 2u);
  // The misspelt month is still read as August; Detected and Quarantined have no key and stay
  // empty.
  EXPECT_THAT(page_->rows()[0], ElementsAre("PC3", "8/5/2026 7:08:09 AM", "", "4", "", "2"));
  // A month that cannot be read gives "Invalid DateTime"; a missing Recovered shows 0 while the
  // other missing counts stay empty.
  EXPECT_THAT(page_->rows()[1], ElementsAre("PC3", "Invalid DateTime 7:08:09 AM", "", "", "", "0"));
}

TEST_F(ScanHistoryPageTest, ColumnClicksSortByTextNumberAndDate) {
  // The default option lists all six stored scans.
  Select("");
  page_->ClickColumn(kHistoryDeleted);
  // Deleted counts per row are 0 (40 days), 1 (10 days), 0 (3 days), 0 (08:00 today), 2 (09:30
  // today) and 1 (PC2), so ascending order gives 0,0,0,1,1,2.
  EXPECT_EQ(Column(kHistoryDeleted), (std::vector<std::string>{"0", "0", "0", "1", "1", "2"}));
  // A second click on the same column flips the order to descending.
  page_->ClickColumn(kHistoryDeleted);
  EXPECT_FALSE(page_->sort_ascending());
  EXPECT_EQ(Column(kHistoryDeleted), (std::vector<std::string>{"2", "1", "1", "0", "0", "0"}));
  page_->ClickColumn(kHistoryDateTime);
  // Clicking a different column starts again at ascending.
  EXPECT_TRUE(page_->sort_ascending());
  // Dates sort by their value, not their text: the 40-day-old scan comes first.
  EXPECT_EQ(Column(kHistoryDateTime).front(), Shown(40, "08:00:00"));
  EXPECT_EQ(Column(kHistoryDateTime).back(), Shown(0, "09:30:00"));
  page_->ClickColumn(kHistoryMachine);
  page_->ClickColumn(kHistoryMachine);
  // Two clicks on Machine give descending order, so PC2 comes first.
  EXPECT_EQ(Column(kHistoryMachine).front(), "PC2");
  // "Spy Recovered" changes no order but is remembered.
  const auto before = page_->rows();
  // The Recovered column leaves the rows as they are but still becomes the sort column.
  page_->ClickColumn(kHistoryRecovered);
  EXPECT_EQ(page_->rows(), before);
  EXPECT_EQ(page_->sort_column(), kHistoryRecovered);
}

// Reads the real file with std::ifstream, bypassing the platform file layer, so the test sees the
// exact bytes on disk.
std::string ReadReal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(ScanHistoryPageTest, ExportWritesTheHeaderOnceAndAtMostThreeScansPerMachine) {
  page_->SetHistoryOption(HistoryOption::kLast3Scans);
  // A longer stale file already exists; the exact comparison below shows that Export replaces its
  // contents rather than appending.
  platform::WriteStringToFile(std::string(testing::kRoot) + "\\ExportScanHistory.txt", std::string(9000, 'x'));
  Select("");
  const size_t shown = page_->RowCount();
  // Export returns the path it wrote and keeps the list on screen.
  EXPECT_EQ(page_->Export(false), std::string(testing::kRoot) + "\\ExportScanHistory.txt");
  EXPECT_EQ(page_->RowCount(), shown);  // the list stays
  // Header lines end in "\r\r\n" and data lines in "\r\n"; the comparison pins both endings.
  std::string expected =
      "\t\t\t\t SCAN HISTORY OF SPYWARES\r\r\n\r\r\n"
      "Computer Name\tScan DateTime\t\tDetected in Last Scan  Deleted   Quarantined    Recovered\r\r\n" +
      std::string(96, '=') + "\r\r\n";
  auto line = [](const std::string& m, const std::string& when, const char* counts) {
    return m + "    \t" + when + "    \t" + counts + "\r\n";
  };
  // Each count is right-aligned in 13 characters; with kLast3Scans PC1 contributes its three
  // newest scans and PC2 its one.
  expected += line("PC1", Shown(0, "09:30:00"), "            1            2            0            0");
  expected += line("PC1", Shown(0, "08:00:00"), "            0            0            0            0");
  expected += line("PC1", Shown(3, "08:00:00"), "            1            0            0            0");
  expected += line("PC2", Shown(1, "23:00:00"), "            0            1            0            0");
  EXPECT_EQ(ReadReal(Real("ExportScanHistory.txt")), expected);

  Select("PC3");
  // PC3 has nothing to export: Export returns an empty path and adds a second status line after
  // the one from Select.
  EXPECT_EQ(page_->Export(false), "");
  EXPECT_THAT(lines_.Take(), ElementsAre("Scan History not available", "Scan History not available"));
}

TEST_F(ScanHistoryPageTest, ClearKeepsSevenDaysThenClearsAll) {
  page_->SetClearOption(HistoryClearOption::kKeep7Days);
  Select("");
  // Kept scans are those of the last 7 days: PC1 loses the 10- and 40-day scans, PC2 keeps
  // yesterday's.
  page_->Clear();
  EXPECT_THAT(lines_.Take(), ElementsAre("[PC1] Scan History is cleared except last 7 Days.",
                                         "[PC2] Scan History is cleared except last 7 Days."));
  EXPECT_EQ(page_->RowCount(), 4u);  // shown again: PC1's three newest, PC2's one
  // The log file of the removed 10-day scan is deleted.
  EXPECT_FALSE(platform::PathFileExists(layout_.ScanLogFile("PC1", Day(10) + "#1")));
  common::CConfig history;
  history.SetDecryptOnLoad(false);
  ASSERT_TRUE(history.Load(layout_.ScanHistoryFile("PC1")));
  // The noofscans entry under the 40-day date still reads 1 after the clear.
  EXPECT_EQ(history.GetInt("noofscans", Day(40)), 1);

  page_->SetClearOption(HistoryClearOption::kClearAll);
  Select("PC2");
  // With kClearAll the machine's history file and log folder are deleted, so the following listing
  // of PC2 reports no history; PC1's file stays.
  page_->Clear();
  EXPECT_THAT(lines_.Take(), ElementsAre("[PC2] Scan History is cleared.", "Scan History not available"));
  EXPECT_FALSE(platform::PathFileExists(layout_.ScanHistoryFile("PC2")));
  EXPECT_FALSE(platform::PathFileExists(layout_.ClientLogFolder("PC2")));
  EXPECT_TRUE(platform::PathFileExists(layout_.ScanHistoryFile("PC1")));
}

}  // namespace
}  // namespace vxadmin::pages
