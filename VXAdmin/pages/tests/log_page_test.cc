/*
 * Tests the scan log page and the parts it is built from. ParseLogEntry turns one scan log pair
 * into a row. LogRows holds, removes, sorts and loads rows from scan log files, and
 * LogButtonRulesFor picks the enabled buttons from period, status and whether rows exist. The
 * LogPage tests run over a fixture store where PC1 has scans 40, 10 and 3 days ago plus two today,
 * and PC2 has one today. They check the rows each period and status filter gives, buttons and
 * check marks, column sorting, the exported report's exact bytes, and both clear options.
 */
#include "VXAdmin/pages/log_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "VXAdmin/pages/tests/store_fixture.h"
#include "common/archive.h"
#include "common/config.h"
#include "common/string_map_file.h"
#include "platform/file.h"

namespace vxadmin::pages {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Item;

const Item kExe{"File", "Alpha", "C:\\WINDOWS\\alpha.exe"};
const Item kFolder{"Folder", "Alpha", "C:\\Program Files\\Alpha"};
// A cookie path is the host, then after '$' the profile folders, each followed by a comma.
const Item kCookie{"Cookie", "Beta", "beta.com$Administrator,user1,"};
const Item kKey{"Registry Key", "Gamma", "HKEY_LOCAL_MACHINE\\Software\\Gamma"};
const Item kData{"Registry Data", "Gamma", "HKEY_CURRENT_USER\\Software\\Start Page"};
// Only kProcess carries its own status, Deleted, which is why Deleted and Detected counts differ
// below.
const Item kProcess{"Process", "Delta", "C:\\Delta\\delta.exe", "Deleted"};

// Keys have the shape " [ <day> <time> ]  - <type> < <name> > <path>#". The threat level follows
// the type: File, Registry Key and Registry Value give "0", Folder and Registry Data give "1", and
// Cookie in either case gives "2". The file extension plays no part. For cookies, the text after
// '$' moves to cookie_path.
TEST(LogRowsTest, APairBecomesARowWithItsThreatLevelAndCookiePath) {
  const DateLocale locale;  // M/d/yyyy
  struct Case {
    const char* key;
    const char* type;
    const char* name;
    const char* worm;
    const char* cookie_path;
    const char* threat;
    const char* date_time;
  } cases[] = {
      {" [ 5 January 2006 09:03:07 ]  - File < Alpha > C:\\WINDOWS\\alpha.EXE#", "File", "Alpha",
       "C:\\WINDOWS\\alpha.EXE", "", "0", "1/5/2006   09:03:07"},
      {" [ 5 January 2006 09:03:07 ]  - File < Alpha > C:\\x\\lib.Dll#", "File", "Alpha", "C:\\x\\lib.Dll", "", "0",
       "1/5/2006   09:03:07"},
      {" [ 5 January 2006 09:03:07 ]  - Folder < Alpha > C:\\Alpha#", "Folder", "Alpha", "C:\\Alpha", "", "1",
       "1/5/2006   09:03:07"},
      {" [ 12 March 2007 23:59:59 ]  - Cookie < Beta > beta.com$Administrator,user1,#", "Cookie", "Beta", "beta.com",
       "Administrator,user1,", "2", "3/12/2007   23:59:59"},
      {" [ 5 January 2006 09:03:07 ]  - cookie < Beta > beta.com#", "cookie", "Beta", "beta.com", "", "2",
       "1/5/2006   09:03:07"},
      {" [ 5 January 2006 09:03:07 ]  - Registry Key < Gamma > HKEY_LOCAL_MACHINE\\Software\\Gamma#", "Registry Key",
       "Gamma", "HKEY_LOCAL_MACHINE\\Software\\Gamma", "", "0", "1/5/2006   09:03:07"},
      {" [ 5 January 2006 09:03:07 ]  - Registry Value < Gamma > HKEY_LOCAL_MACHINE\\Software\\Run\\g#",
       "Registry Value", "Gamma", "HKEY_LOCAL_MACHINE\\Software\\Run\\g", "", "0", "1/5/2006   09:03:07"},
      {" [ 5 January 2006 09:03:07 ]  - Registry Data < Gamma > HKEY_CURRENT_USER\\Start Page#", "Registry Data",
       "Gamma", "HKEY_CURRENT_USER\\Start Page", "", "1", "1/5/2006   09:03:07"},
      // A day that does not convert still shows its time.
      {" [ 45 Smarch 2006 09:03:07 ]  - Folder < Alpha > C:\\Alpha#", "Folder", "Alpha", "C:\\Alpha", "", "1",
       "Invalid DateTime   09:03:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Machine, file and status are copied from the arguments unchanged.
    LogEntry e = ParseLogEntry(locale, "PC1", "C:\\f.txt", c.key, "Detected");
    EXPECT_EQ(e.machine, "PC1");
    EXPECT_EQ(e.file, "C:\\f.txt");
    EXPECT_EQ(e.status, "Detected");
    EXPECT_EQ(e.spy_type, c.type);
    EXPECT_EQ(e.spy_name, c.name);
    EXPECT_EQ(e.worm, c.worm);
    EXPECT_EQ(e.cookie_path, c.cookie_path);
    EXPECT_EQ(e.threat_level, c.threat);
    EXPECT_EQ(e.date_time, c.date_time);
  }
}

// Append keeps every field, and Cell reads them back in column order. A row or column past the end
// gives an empty string.
TEST(LogRowsTest, RowsKeepTheirFieldsAndAreRemovedByIndex) {
  const DateLocale locale;
  LogRows rows;
  for (int i = 0; i < 5; ++i) {
    LogEntry e;
    e.machine = i % 2 ? "PC2" : "PC1";
    e.date_time = "1/" + std::to_string(i + 1) + "/2006   10:00:00";
    e.log_date_time = std::to_string(i + 1) + " January 2006 10:00:00";
    e.spy_type = "File";
    e.threat_level = "1";
    e.spy_name = "Spy" + std::to_string(i);
    e.worm = "C:\\w" + std::to_string(i);
    e.file = "C:\\log" + std::to_string(i % 2) + ".txt";
    e.status = "Detected";
    e.cookie_path = i == 3 ? "a," : "";
    ASSERT_TRUE(rows.Append(e, locale));
  }
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::string> expected = {"PC2", "1", "1/4/2006   10:00:00", "File", "Spy3", "C:\\w3",
                                             "C:\\log1.txt", "Detected", "a,"};
  for (int c = 0; c < kLogColumnCount; ++c) EXPECT_EQ(rows.Cell(3, c), expected[c]) << c;
  EXPECT_EQ(rows.Cell(5, 0), "");
  EXPECT_EQ(rows.Cell(0, kLogColumnCount), "");
  EXPECT_EQ(rows.Entry(3).log_date_time, "4 January 2006 10:00:00");

  rows.SetChecked(1, true);
  EXPECT_EQ(rows.CheckedCount(), 1u);
  rows.SetAllChecked(true);
  EXPECT_EQ(rows.CheckedCount(), 5u);
  // Remove takes indexes in any order, repeats included. {3, 0, 3} drops rows 0 and 3, leaving
  // Spy1, Spy2 and Spy4.
  rows.Remove({3, 0, 3});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.Cell(0, kLogSpyName), "Spy1");
  EXPECT_EQ(rows.Cell(1, kLogSpyName), "Spy2");
  EXPECT_EQ(rows.Cell(2, kLogSpyName), "Spy4");
}

TEST(LogRowsTest, SortsByEachShownColumn) {
  const DateLocale locale;
  auto make = [&] {
    LogRows rows;
    // Byte order and date order differ: "10 ..." sorts before "9 ..." as text.
    const char* keys[] = {
        " [ 9 February 2006 08:00:00 ]  - Folder < beta > C:\\b#",
        " [ 10 January 2006 08:00:00 ]  - File < Alpha > C:\\a.exe#",
        " [ 10 January 2006 07:00:00 ]  - Cookie < alpha > c.com$x,#",
        " [ 45 Smarch 2006 07:00:00 ]  - Registry Data < Zeta > HKEY_USERS\\z#",
    };
    // The machine names differ in letter case to show that text columns sort by bytes: "PC1" <
    // "PC3" < "pc2", just as "Alpha" < "Zeta" < "alpha" < "beta" for names.
    const char* machines[] = {"pc2", "PC1", "PC3", "PC1"};
    for (int i = 0; i < 4; ++i) rows.Append(ParseLogEntry(locale, machines[i], "f", keys[i], "Detected"), locale);
    return rows;
  };
  auto column = [](const LogRows& rows, int c) {
    std::vector<std::string> out;
    for (size_t i = 0; i < rows.size(); ++i) out.emplace_back(rows.Cell(i, c));
    return out;
  };
  struct Case {
    int column;
    bool ascending;
    int shown;  // the column read back
    std::vector<std::string> order;
  } cases[] = {
      {kLogMachine, true, kLogMachine, {"PC1", "PC1", "PC3", "pc2"}},
      {kLogMachine, false, kLogMachine, {"pc2", "PC3", "PC1", "PC1"}},
      // The threat level runs the other way round.
      {kLogThreatLevel, true, kLogThreatLevel, {"2", "1", "1", "0"}},
      {kLogThreatLevel, false, kLogThreatLevel, {"0", "1", "1", "2"}},
      // Dates compare as dates and times; one that does not convert comes first.
      {kLogDateTime, true, kLogWorm, {"HKEY_USERS\\z", "c.com", "C:\\a.exe", "C:\\b"}},
      {kLogDateTime, false, kLogWorm, {"C:\\b", "C:\\a.exe", "c.com", "HKEY_USERS\\z"}},
      {kLogSpyType, true, kLogSpyType, {"Cookie", "File", "Folder", "Registry Data"}},
      {kLogSpyName, true, kLogSpyName, {"Alpha", "Zeta", "alpha", "beta"}},
      {kLogWorm, false, kLogWorm, {"c.com", "HKEY_USERS\\z", "C:\\b", "C:\\a.exe"}},
  };
  // Each case sorts a fresh, unsorted set, so no earlier sort affects it.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << (c.ascending ? " up" : " down"));
    LogRows rows = make();
    ASSERT_TRUE(rows.Sort(c.column, c.ascending));
    EXPECT_EQ(column(rows, c.shown), c.order);
  }
  LogRows rows = make();
  // Hidden columns and -1 refuse to sort, and the rows stay in the order they were appended.
  for (int hidden : {int{kLogFile}, int{kLogStatus}, int{kLogCookiePath}, -1}) EXPECT_FALSE(rows.Sort(hidden, true));
  EXPECT_EQ(column(rows, kLogMachine), (std::vector<std::string>{"pc2", "PC1", "PC3", "PC1"}));
}

// The filter matches status exactly, case included. "All" takes every pair, "all" matches nothing,
// and "Recovered" matches no stored status.
TEST(LogRowsTest, ThreeFiltersOfOneScanLog) {
  platform::testing::TempHost host;
  common::StringMap log = {
      {" [ 5 January 2006 09:03:07 ]  - File < A > C:\\a.exe#", "Detected"},
      {" [ 5 January 2006 09:03:07 ]  - File < B > C:\\b.exe#", "Deleted"},
      {" [ 5 January 2006 09:03:07 ]  - File < C > C:\\c.exe#", "Quarantined"},
      {" [ 5 January 2006 09:03:07 ]  - File < D > C:\\d.exe#", "Detected"},
  };
  ASSERT_TRUE(common::WriteStringMapFile("C:\\log.txt", log, true));
  const DateLocale locale;
  struct Case {
    const char* filter;
    size_t rows;
  } cases[] = {{"All", 4}, {"Detected", 2}, {"Deleted", 1}, {"Quarantined", 1}, {"Recovered", 0}, {"all", 0}};
  for (const Case& c : cases) {
    LogRows rows;
    // The return value counts the rows added by this call, which here equals size because each
    // case starts empty.
    EXPECT_EQ(rows.LoadScanLogRows(locale, "PC1", "C:\\log.txt", c.filter), c.rows) << c.filter;
    EXPECT_EQ(rows.size(), c.rows);
  }
  LogRows rows;
  // A missing file adds no rows.
  EXPECT_EQ(rows.LoadScanLogRows(locale, "PC1", "C:\\missing.txt", "All"), 0u);
}

// Pairs as they stand in a file, in any order.
std::string RawPairs(const std::vector<std::pair<std::string, std::string>>& pairs, uint32_t count) {
  // Writes an archive by hand: a count, then key and value strings in turn. This lets a test store
  // pairs out of key order, repeated, or fewer than the count says.
  std::string out;
  common::StringSink sink(&out);
  {
    common::ArchiveWriter writer(&sink);
    writer.WriteCount(count);
    for (const auto& [k, v] : pairs) {
      writer.WriteString(k);
      writer.WriteString(v);
    }
    writer.Flush();
  }
  return out;
}

TEST(LogRowsTest, AFileOutOfKeyOrderReadsAsAMapAndAShortFileGivesNothing) {
  platform::testing::TempHost host;
  const std::string a = " [ 5 January 2006 09:03:07 ]  - File < A > C:\\a.exe#";
  const std::string b = " [ 5 January 2006 09:03:07 ]  - File < B > C:\\b.exe#";
  // b before a, and a twice: the later "Deleted" wins, rows in key order.
  ASSERT_TRUE(platform::WriteStringToFile("C:\\odd.txt",
                                          RawPairs({{b, "Detected"}, {a, "Detected"}, {a, "Deleted"}}, 3)));
  // The count promises three pairs, two follow.
  ASSERT_TRUE(platform::WriteStringToFile("C:\\short.txt", RawPairs({{a, "Detected"}, {b, "Detected"}}, 3)));
  // Bytes after the counted pairs are never read.
  ASSERT_TRUE(platform::WriteStringToFile("C:\\tail.txt", RawPairs({{a, "Detected"}, {b, "Detected"}}, 1) + "junk"));
  const DateLocale locale;
  LogRows rows;
  // Read into a map, the second pair for a replaces the first, leaving two keys in key order, with
  // a's status now Deleted.
  EXPECT_EQ(rows.LoadScanLogRows(locale, "PC1", "C:\\odd.txt", "All"), 2u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.Cell(0, kLogSpyName), "A");
  EXPECT_EQ(rows.Cell(0, kLogStatus), "Deleted");
  EXPECT_EQ(rows.Cell(1, kLogSpyName), "B");
  // A file holding fewer pairs than its count adds no rows at all, and the rows already loaded
  // stay.
  EXPECT_EQ(rows.LoadScanLogRows(locale, "PC1", "C:\\short.txt", "All"), 0u);
  EXPECT_EQ(rows.size(), 2u);
  // With a count of 1 only the first pair is read and the junk after it is ignored. The new row
  // lands at index 2, after the two already there.
  EXPECT_EQ(rows.LoadScanLogRows(locale, "PC1", "C:\\tail.txt", "All"), 1u);
  EXPECT_EQ(rows.Cell(2, kLogSpyName), "A");
  EXPECT_EQ(rows.Cell(2, kLogDateTime), "1/5/2006   09:03:07");
}

// 50 files of 1000 pairs each. The day is f % 28 + 1, so file 0 is 1 January and the days wrap
// after 28. Row 49999 comes from the last file. Sorting descending by date puts a 28 January row
// first, and sorting ascending by path puts "C:\spy\0\0.dat" first.
TEST(LogRowsTest, FiftyThousandRowsLoadFromFiftyScanLogs) {
  platform::testing::TempHost host;
  for (int f = 0; f < 50; ++f) {
    common::StringMap log;
    for (int i = 0; i < 1000; ++i)
      log[" [ " + std::to_string(f % 28 + 1) + " January 2006 09:03:07 ]  - File < Spy" + std::to_string(i) +
          " > C:\\spy\\" + std::to_string(f) + "\\" + std::to_string(i) + ".dat#"] = "Detected";
    ASSERT_TRUE(common::WriteStringMapFile("C:\\log" + std::to_string(f) + ".txt", log, true));
  }
  const DateLocale locale;
  LogRows rows;
  for (int f = 0; f < 50; ++f) rows.LoadScanLogRows(locale, "PC1", "C:\\log" + std::to_string(f) + ".txt", "All");
  ASSERT_EQ(rows.size(), 50000u);
  EXPECT_EQ(rows.Cell(49999, kLogFile), "C:\\log49.txt");
  EXPECT_EQ(rows.Cell(0, kLogDateTime), "1/1/2006   09:03:07");
  rows.Sort(kLogDateTime, false);
  EXPECT_EQ(rows.Cell(0, kLogDateTime), "1/28/2006   09:03:07");
  rows.Sort(kLogWorm, true);
  EXPECT_EQ(rows.Cell(0, kLogWorm), "C:\\spy\\0\\0.dat");
}

// Quarantined enables delete and recover in every period. Detected enables delete and quarantine,
// and Recovered only delete, and both only for the last scan. Deleted and All enable nothing.
// Select all also needs rows.
TEST(LogButtonRulesTest, OperationsFollowPeriodAndStatus) {
  struct Case {
    LogPeriod period;
    const char* status;
    bool rows;
    LogButtonRules want;  // delete, quarantine, recover, select all
  } cases[] = {
      {LogPeriod::kLast, "Detected", true, {true, true, false, true}},
      {LogPeriod::kLast, "Detected", false, {true, true, false, false}},
      {LogPeriod::kWeek, "Detected", true, {false, false, false, false}},
      {LogPeriod::k30Days, "Detected", true, {false, false, false, false}},
      {LogPeriod::kLast, "Recovered", true, {true, false, false, true}},
      {LogPeriod::kWeek, "Recovered", true, {false, false, false, false}},
      {LogPeriod::kLast, "Deleted", true, {false, false, false, false}},
      {LogPeriod::kLast, "All", true, {false, false, false, false}},
      {LogPeriod::k30Days, "All", true, {false, false, false, false}},
      {LogPeriod::kLast, "Quarantined", true, {true, false, true, true}},
      {LogPeriod::kWeek, "Quarantined", true, {true, false, true, true}},
      {LogPeriod::k30Days, "Quarantined", false, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.period) << " " << c.status << " " << c.rows);
    LogButtonRules r = LogButtonRulesFor(c.period, c.status, c.rows);
    EXPECT_EQ(r.delete_button, c.want.delete_button);
    EXPECT_EQ(r.quarantine, c.want.quarantine);
    EXPECT_EQ(r.recover, c.want.recover);
    EXPECT_EQ(r.select_all, c.want.select_all);
  }
}

class LogPageTest : public testing::StoreTest {
 protected:
  // AddScan returns each scan's id. old_ is the scan from 10 days ago and last_ is the later of
  // today's two scans.
  LogPageTest() {
    // PC1: scans 40, 10 and 3 days ago and two today; PC2: one today.
    AddScan("PC1", 40, "08:00:00", {kFolder});
    old_ = AddScan("PC1", 10, "08:00:00", {kExe});
    AddScan("PC1", 3, "08:00:00", {kKey, kProcess});
    AddScan("PC1", 0, "08:00:00", {kData});
    last_ = AddScan("PC1", 0, "09:30:00", {kExe, kCookie, kProcess});
    AddScan("PC2", 0, "10:00:00", {kFolder});
    // The page is built after the scans are written, so it sees all of them.
    page_ = std::make_unique<LogPage>(*console_);
    testing::StoreTest::FillTree(page_->tree(), {"PC1", "PC2"});
  }

  void Select(const std::string& name) {
    // An empty name selects the first top-level item, which is the group.
    page_->OnSelectionChanged(name.empty() ? page_->tree().TopLevel()[0] : page_->tree().FindMachine(name));
  }

  std::vector<std::string> Column(int c) {
    std::vector<std::string> out;
    for (size_t i = 0; i < page_->RowCount(); ++i) out.push_back(page_->CellText(i, c));
    return out;
  }

  std::string old_, last_;
  std::unique_ptr<LogPage> page_;
};

TEST_F(LogPageTest, PeriodsAndStatusFiltersChooseTheRows) {
  page_->ShowLog();
  EXPECT_THAT(lines_.Take(), ElementsAre("Please select the machine to see the log !"));

  struct Case {
    LogPeriod period;
    const char* status;
    const char* machine;  // "" the group
    size_t rows;
  } cases[] = {
      {LogPeriod::kLast, "Detected", "PC1", 2},  // the last scan's detected items
      {LogPeriod::kLast, "All", "PC1", 3},
      {LogPeriod::kLast, "Deleted", "PC1", 1},
      {LogPeriod::kWeek, "All", "PC1", 6},      // today's two scans and the one 3 days ago
      {LogPeriod::k30Days, "All", "PC1", 7},    // and the one 10 days ago
      {LogPeriod::k30Days, "Detected", "PC1", 5},
      {LogPeriod::kLast, "All", "", 4},         // the group: PC1's and PC2's last scans
      {LogPeriod::kWeek, "Quarantined", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.period) << " " << c.status << " " << c.machine);
    page_->SetPeriod(c.period);
    // Only the exact filter names are accepted, so "detected" is refused below.
    ASSERT_TRUE(page_->SetStatusFilter(c.status));
    Select(c.machine);
    EXPECT_EQ(page_->RowCount(), c.rows);
    const Progress p = page_->progress();
    // After loading, the progress bar is back at 0.
    EXPECT_EQ(p.position, 0);
  }
  EXPECT_FALSE(page_->SetStatusFilter("detected"));
  // None of these selections adds a status line.
  EXPECT_THAT(lines_.Take(), IsEmpty());

  // The group shows PC1's rows before PC2's, each with its own file.
  page_->SetPeriod(LogPeriod::kLast);
  page_->SetStatusFilter("All");
  Select("");
  EXPECT_THAT(Column(kLogMachine), ElementsAre("PC1", "PC1", "PC1", "PC2"));
  // Each row names its own scan log file, and PC1's first row comes from last_.
  EXPECT_EQ(page_->CellText(0, kLogFile), layout_.ScanLogFile("PC1", last_));
  // A cookie row carries its profile folders in the hidden column.
  bool cookie = false;
  for (size_t i = 0; i < page_->RowCount(); ++i)
    if (page_->CellText(i, kLogSpyType) == "Cookie") {
      cookie = true;
      // The worm stops at '$', and the profile folders move to the hidden column.
      EXPECT_EQ(page_->CellText(i, kLogWorm), "beta.com");
      EXPECT_EQ(page_->CellText(i, kLogCookiePath), "Administrator,user1,");
      EXPECT_EQ(page_->CellText(i, kLogThreatLevel), "2");
    }
  EXPECT_TRUE(cookie);
}

TEST_F(LogPageTest, EnablingFollowsTheFilterAndSelectAllChecksEveryRow) {
  // Week with Detected leaves delete, quarantine and select all off. Switching to the last scan
  // turns them on, as LogButtonRulesFor gives.
  page_->SetPeriod(LogPeriod::kWeek);
  page_->SetStatusFilter("Detected");
  Select("PC1");
  EXPECT_TRUE(page_->IsEnabled(LogPage::kShow));
  EXPECT_FALSE(page_->IsEnabled(LogPage::kDelete));
  EXPECT_FALSE(page_->IsEnabled(LogPage::kQuarantine));
  EXPECT_FALSE(page_->IsEnabled(LogPage::kSelectAll));

  page_->SetPeriod(LogPeriod::kLast);
  page_->ShowLog();
  EXPECT_TRUE(page_->IsEnabled(LogPage::kDelete));
  EXPECT_TRUE(page_->IsEnabled(LogPage::kQuarantine));
  EXPECT_FALSE(page_->IsEnabled(LogPage::kRecover));
  EXPECT_TRUE(page_->IsEnabled(LogPage::kSelectAll));

  page_->SetSelectAll(true);
  for (size_t i = 0; i < page_->RowCount(); ++i) EXPECT_TRUE(page_->RowChecked(i));
  page_->ToggleRowCheck(0);
  EXPECT_FALSE(page_->RowChecked(0));
  // Enabling again clears the box (rows keep their marks).
  page_->EnableButtons(true);
  EXPECT_FALSE(page_->select_all());
  EXPECT_TRUE(page_->RowChecked(1));

  // Nothing checked: nothing is sent.
  page_->SetSelectAll(false);
  EXPECT_FALSE(page_->Quarantine());
  EXPECT_FALSE(page_->Delete());
  EXPECT_THAT(lines_.Take(), ElementsAre("Please select the spyware you want to Quarantine!",
                                         "Please select the spyware you want to Delete!"));
  // Buttons without rows do nothing at all.
  page_->SetStatusFilter("Recovered");
  page_->ShowLog();
  EXPECT_FALSE(page_->Recover());
  EXPECT_THAT(lines_.Take(), IsEmpty());
}

TEST_F(LogPageTest, ColumnClicksFlipTheDirection) {
  page_->SetPeriod(LogPeriod::k30Days);
  page_->SetStatusFilter("All");
  Select("PC1");
  ASSERT_EQ(page_->RowCount(), 7u);
  // The first click on a new column sorts ascending. The oldest row within 30 days is the
  // 10-day-old scan at 08:00, because the 40-day scan falls outside the period.
  EXPECT_TRUE(page_->ClickColumn(kLogDateTime));
  EXPECT_TRUE(page_->sort_ascending());
  EXPECT_EQ(page_->CellText(0, kLogWorm), "C:\\WINDOWS\\alpha.exe");  // 10 days ago
  EXPECT_EQ(page_->CellText(0, kLogDateTime),
            DateLocale().VarBstrFromDate(OleDate::Now().DateOnly().AddDays(-10), kVarDateValueOnly) + "   08:00:00");
  EXPECT_TRUE(page_->ClickColumn(kLogDateTime));
  EXPECT_FALSE(page_->sort_ascending());
  // Descending puts today's 09:30 scan first, and the last 8 characters of the cell are its time.
  EXPECT_EQ(page_->CellText(0, kLogDateTime).substr(page_->CellText(0, kLogDateTime).size() - 8), "09:30:00");
  EXPECT_TRUE(page_->ClickColumn(kLogSpyName));
  EXPECT_TRUE(page_->sort_ascending());
  EXPECT_EQ(page_->sort_column(), kLogSpyName);
  EXPECT_EQ(page_->CellText(0, kLogSpyName), "Alpha");
  // Clicking a hidden column returns false and keeps the current sort column.
  EXPECT_FALSE(page_->ClickColumn(kLogStatus));
  EXPECT_EQ(page_->sort_column(), kLogSpyName);
}

std::string ReadReal(const std::string& path) {
  // Reads the file's raw bytes through the standard library, from the real path that Real gives
  // for a store file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(LogPageTest, ExportWritesTheListByteForByte) {
  // Header lines end in "\r\r\n" and the rule under them is 96 '='. Writing 5000 'x' bytes first
  // shows that the export replaces the whole file rather than overwriting its start.
  const std::string header =
      "\t\t\t\t LOG OF SPYWARES\r\r\n\r\r\n"
      "Computer Name\tDateTime\t\tType\t\tSpy Name\tWorm\t\tStatus\r\r\n" +
      std::string(96, '=') + "\r\r\n";
  // An empty list: the three header lines only.
  platform::WriteStringToFile(std::string(testing::kRoot) + "\\LogReport.txt", std::string(5000, 'x'));
  // ExportLog returns the report's path under the install root.
  EXPECT_EQ(page_->ExportLog(false), std::string(testing::kRoot) + "\\LogReport.txt");
  EXPECT_EQ(ReadReal(Real("LogReport.txt")), header);

  page_->SetStatusFilter("All");
  Select("PC2");
  ASSERT_EQ(page_->RowCount(), 1u);
  page_->ExportLog(false);
  const std::string date = page_->CellText(0, kLogDateTime);
  // A row's fields are tab-separated, with two tabs after the type. The row ends in "\r\n" and is
  // followed by a 107 '-' rule ending "\r\r\n".
  EXPECT_EQ(ReadReal(Real("LogReport.txt")),
            header + "PC2\t" + date + "\tFolder\t\tAlpha\tC:\\Program Files\\Alpha\tDetected\r\n" +
                std::string(107, '-') + "\r\r\n");
  EXPECT_TRUE(page_->IsEnabled(LogPage::kExport));
}

TEST_F(LogPageTest, KeepSevenDaysAndClearAll) {
  page_->SetClearOption(LogClearOption::kKeep7Days);
  Select("PC1");
  // Keep 7 Days removes the scans 10 and 40 days ago along with their logs, and keeps the scan 3
  // days ago.
  page_->Clear();
  EXPECT_THAT(lines_.Take(), ElementsAre("[PC1] Log is cleared except last 7 Days."));
  common::CConfig history;
  history.SetDecryptOnLoad(false);
  ASSERT_TRUE(history.Load(layout_.ScanHistoryFile("PC1")));
  EXPECT_EQ(history.GetSection(old_), nullptr);
  EXPECT_EQ(history.GetSection(Day(40) + "#1"), nullptr);
  EXPECT_NE(history.GetSection(Day(3) + "#1"), nullptr);
  EXPECT_EQ(history.GetInt("noofscans", Day(10)), 1);  // day sections stay
  // LASTSCAN still names today's later scan.
  EXPECT_EQ(history.GetValue("Date", "LASTSCAN"), last_);
  EXPECT_FALSE(platform::PathFileExists(layout_.ScanLogFile("PC1", old_)));
  EXPECT_TRUE(platform::PathFileExists(layout_.ScanLogFile("PC1", Day(3) + "#1")));

  // The group's Clear All takes every machine; a machine without history is left alone.
  page_->SetClearOption(LogClearOption::kClearAll);
  // Refilling the tree adds PC3, which has no stored history, so the group's clear gives it no
  // line.
  testing::StoreTest::FillTree(page_->tree(), {"PC1", "PC2", "PC3"});
  Select("");
  page_->Clear();
  EXPECT_THAT(lines_.Take(), ElementsAre("[PC1] Log is cleared.", "[PC2] Log is cleared."));
  EXPECT_FALSE(platform::PathFileExists(layout_.ScanHistoryFile("PC1")));
  EXPECT_FALSE(platform::PathFileExists(layout_.ClientLogFolder("PC1")));
  EXPECT_FALSE(platform::PathFileExists(layout_.ClientLogFolder("PC2")));
  // After the clear the shown list is empty.
  EXPECT_EQ(page_->RowCount(), 0u);
}

}  // namespace
}  // namespace vxadmin::pages
