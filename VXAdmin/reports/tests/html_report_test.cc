/*
 * Checks the reports end to end against a sample store built in a temporary host. Each report is
 * produced the way the page does it: WriteReportHead first, then GenerateReport, and the file is
 * read back. The fixture swaps in a recording status sink and an open callback that records paths
 * instead of launching the shell. Further tests cover escaping, period boundaries, progress and
 * status routing, the command-line names, and the two key parsers from report_store.
 */
#include "VXAdmin/reports/html_report.h"

#include <gtest/gtest.h>

#include <mutex>

#include "VXAdmin/reports/report_markup.h"
#include "VXAdmin/reports/report_store.h"
#include "VXAdmin/reports/tests/report_fixture.h"
#include "VXAdmin/shell/status.h"
#include "platform/file.h"

namespace vxadmin::reports {
namespace {

using testing::DataRows;
using testing::HtmlRow;
using testing::kRoot;
using testing::LogKey;
using testing::MachineBlocks;
using testing::ReadReport;
using testing::ScanRecord;
using testing::StoreBuilder;
using Cells = std::vector<std::string>;

// Records each status line in arrival order; the mutex guards lines against concurrent
// AddStatusLine calls.
class RecordingSink : public StatusSink {
 public:
  void AddStatusLine(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(text);
  }
  // Messages land in the same list with a "message: " prefix, so a test can tell them apart from
  // status lines.
  void ShowMessage(const std::string& text) override { AddStatusLine("message: " + text); }
  std::mutex mu;
  std::vector<std::string> lines;
};

// Keeps the last range and every position in call order; a range of -1 means SetRange was never
// called.
class RecordingProgress : public ReportProgress {
 public:
  void SetRange(int upper) override { range = upper; }
  void SetPos(int pos) override {
    positions.push_back(pos);
  }
  int range = -1;
  std::vector<int> positions;
};

// Seconds are always zero, and parts that do not form a valid date fail the current test through
// EXPECT_TRUE.
OleDate Day(int y, int m, int d, int h = 0, int mi = 0) {
  OleDate date;
  EXPECT_TRUE(OleDate::FromParts({y, m, d, h, mi, 0}, &date));
  return date;
}

std::vector<Cells> CellsOf(const std::vector<HtmlRow>& rows) {
  std::vector<Cells> out;
  for (const HtmlRow& r : rows) out.push_back(r.cells);
  return out;
}

std::vector<std::string> BackgroundsOf(const std::vector<HtmlRow>& rows) {
  std::vector<std::string> out;
  for (const HtmlRow& r : rows) out.push_back(r.background);
  return out;
}

class ReportTest : public ::testing::Test {
 protected:
  // Installs sink_ as the process's current sink, so requests with a null status report to it. The
  // destructor resets the sink to null so later tests never write into a destroyed one.
  ReportTest() : store_(host_) { SetStatusSink(&sink_); }
  ~ReportTest() override { SetStatusSink(nullptr); }

  void BuildStore() { testing::AddSampleStore(&store_); }

  // Writes the head and the body, as the page's button and worker do.
  std::string Make(ReportKind kind, OleDate from, OleDate to) {
    // The head must come first, because GenerateReport appends to the file the head began and
    // fails without one.
    ReportRequest r = Request(kind, from, to);
    EXPECT_TRUE(WriteReportHead(r));
    EXPECT_TRUE(GenerateReport(r));
    return ReadReport(host_, kind);
  }

  // Progress and status stay null. open records the path in opened_ instead of opening the file
  // with the shell.
  ReportRequest Request(ReportKind kind, OleDate from, OleDate to) {
    ReportRequest r;
    r.kind = kind;
    r.root = kRoot;
    r.from = from;
    r.to = to;
    r.open = [this](const std::string& path) { opened_.push_back(path); };
    return r;
  }

  platform::testing::TempHost host_;
  StoreBuilder store_;
  RecordingSink sink_;
  std::vector<std::string> opened_;
};

// Covers each of the five escaped characters, text that is already escaped, empty text, and bytes
// passed as they stand.
TEST(ReportMarkupTest, EscapesEveryMarkupCharacter) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"SpyA", "SpyA"},
      {"", ""},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"&amp;", "&amp;amp;"},
      {"say \"hi\" 'there'", "say &quot;hi&quot; &#39;there&#39;"},
      {"C:\\Program Files\\x y.exe", "C:\\Program Files\\x y.exe"},
      {"\xE9t\xE9", "\xE9t\xE9"},  // single-byte text passes unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.text), c.escaped) << c.text;
}

// Runs over all seven reports, in the page's button order, against one store.
TEST_F(ReportTest, EachReportsFileTitleAndHead) {
  BuildStore();
  const OleDate from = Day(2026, 12, 10), to = Day(2026, 12, 11);
  for (const ReportInfo& info : AllReports()) {
    const std::string html = Make(info.kind, from, to);
    const std::string head = std::string("<html><head><title>") + info.title + "</title></head><body>\r\n";
    EXPECT_EQ(html.substr(0, head.size()), head) << info.file;
    EXPECT_NE(html.find(std::string("<b>") + info.heading), std::string::npos) << info.file;
    EXPECT_NE(html.find("<img src=\"TopBanner.gif\" width=\"440\" height=\"49\">"), std::string::npos);
    // The From..To text must appear exactly for the reports whose info says they cover a date
    // range.
    const bool has_range = html.find("From:&nbsp;12/10/2026&nbsp;&nbsp;To:&nbsp;12/11/2026") != std::string::npos;
    EXPECT_EQ(has_range, info.date_range) << info.file;
    // The three reports built as one report-wide table end with kReportTableEnd; the others are
    // machine blocks and end with kMachineBlocksEnd.
    const std::string end = info.kind == ReportKind::kSpyFoundSummary ||
                                    info.kind == ReportKind::kSpywaresFoundDetails ||
                                    info.kind == ReportKind::kTopTenInfectedMachines
                                ? kReportTableEnd
                                : kMachineBlocksEnd;
    ASSERT_GE(html.size(), end.size());
    EXPECT_EQ(html.substr(html.size() - end.size()), end) << info.file;
    // Text mode: every line ends in CR LF, no bare LF.
    for (size_t i = html.find('\n'); i != std::string::npos; i = html.find('\n', i + 1))
      ASSERT_EQ(html[i - 1], '\r') << info.file << " at " << i;
  }
  // One open per report; the first is SpyFoundSummary because AllReports lists the button order,
  // not enum order.
  EXPECT_EQ(opened_.size(), 7u);
  EXPECT_EQ(opened_[0], std::string(kRoot) + "\\SpyFoundSummary.htm");
}

TEST_F(ReportTest, SpyFoundSummaryWholeFile) {
  BuildStore();
  const std::string html = Make(ReportKind::kSpyFoundSummary, Day(2026, 12, 10), Day(2026, 12, 11));
  const std::string font = "<font size=\"2\" face=\"Verdana, Arial, Helvetica, sans-serif\">";
  // Only the first row names the machine, with width 85 and kFirstRowColor. Later rows of the same
  // machine leave that cell empty and use kOtherRowColor. The title text "SPy Found Summary" is
  // compared exactly as the report writes it.
  const std::string expected =
      "<html><head><title>SPy Found Summary</title></head><body>\r\n"
      "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"1\"><tr><td bgcolor=\"#6487D8\">\r\n"
      "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"1\">\r\n"
      "<tr><td bgcolor=\"#F3F6FD\"><img src=\"TopBanner.gif\" width=\"440\" height=\"49\"></td></tr>\r\n"
      "<tr><td height=\"50\" align=\"center\" bgcolor=\"#FFFFFF\"><font color=\"#6487D8\" size=\"4\" "
      "face=\"Geneva, Arial, Helvetica, sans-serif\"><b>Spy Found History<font size=\"2\" color=\"#000000\">"
      "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;From:&nbsp;12/10/2026&nbsp;&nbsp;To:&nbsp;12/11/2026</font></b></font></td></tr>\r\n"
      "<tr><td bgcolor=\"#FFFFFF\"> <table width=\"100%\" cellpadding=\"1\"><tr><td bgcolor=\"#FFFFFF\">\r\n"
      "<table width=\"100%\" border=\"0\" cellpadding=\"1\" cellspacing=\"1\" bgcolor=\"#FFFFFF\">\r\n"
      "<tr bgcolor=\"#FB8411\"><td width=\"20\">" + font + "<b>Machine Name</b></font></td>"
      "<td width=\"70%\">" + font + "<b>Spyware</b></font></td></tr>\r\n"
      "<tr><td colspan=\"2\" height=\"1\" bgcolor=\"#000000\"></td></tr>\r\n"
      "<tr bgcolor=\"#C7D3F1\"><td width=\"85\">" + font + "PC1</font></td><td>" + font + "SpyA</font></td></tr>\r\n"
      "<tr bgcolor=\"#E3EAF9\"><td>" + font + "</font></td><td>" + font + "SpyC</font></td></tr>\r\n"
      "<tr bgcolor=\"#E3EAF9\"><td>" + font + "</font></td><td>" + font + "SpyB</font></td></tr>\r\n"
      "</table></td></tr></table></td></tr></table></td></tr></table></body></html>";
  EXPECT_EQ(html, expected);
  // Exactly two status lines, start and finish, with no message in between.
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"Generating report...", "Finished generating the report!"}));
}

// The counts are compared as numbers, not text ("30" before "12" before "9"). The equal counts of
// PC02 and PC06 keep machine order, and zero counts get no row. The zero padding makes the
// directory order match the numeric order.
TEST_F(ReportTest, TopTenWholeFileWithTwelveMachines) {
  // Twelve machines; two last scans detected "0" and one machine has no
  // last scan at all; a machine's earlier scan does not count.
  const char* detected[] = {"5", "12", "0", "7", "3", "12", "1", "9", "0", "2", "4", "30"};
  for (int i = 0; i < 12; ++i) {
    const std::string m = "PC" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
    store_.AddScan(m, {"9 December 2026", "09:00:00", "99", "0", "0", "", {}});
    store_.AddScan(m, {"10 December 2026", "09:00:00", detected[i], "0", "0", "", {}});
  }
  // PC13 has a scan section but no [LASTSCAN], so it gets no row.
  store_.WriteHistoryFile("PC13.ini", "\n[10 December 2026]\nnoofscans=1\n");
  const std::string html = Make(ReportKind::kTopTenInfectedMachines, Day(2026, 12, 10), Day(2026, 12, 10));
  // Exactly ten machines have a non-zero last count here, so every one of them is listed. The 99
  // from each machine's earlier scan shows nowhere.
  EXPECT_EQ(CellsOf(DataRows(html)), (std::vector<Cells>{{"PC12", "30"},
                                                          {"PC02", "12"},
                                                          {"PC06", "12"},
                                                          {"PC08", "9"},
                                                          {"PC04", "7"},
                                                          {"PC01", "5"},
                                                          {"PC11", "4"},
                                                          {"PC05", "3"},
                                                          {"PC10", "2"},
                                                          {"PC07", "1"}}));
  const std::string font = "<font size=\"2\" face=\"Verdana, Arial, Helvetica, sans-serif\">";
  // This report has no date range in its heading, and its header row has height="30". Its first
  // data row already uses #E3EAF9.
  const std::string head =
      "<html><head><title>Top Ten Infected Machines</title></head><body>\r\n"
      "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"1\"><tr><td bgcolor=\"#6487D8\">\r\n"
      "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"1\">\r\n"
      "<tr><td bgcolor=\"#F3F6FD\"><img src=\"TopBanner.gif\" width=\"440\" height=\"49\"></td></tr>\r\n"
      "<tr><td height=\"50\" align=\"center\" bgcolor=\"#FFFFFF\"><font color=\"#6487D8\" size=\"4\" "
      "face=\"Geneva, Arial, Helvetica, sans-serif\"><b>Top Ten Infected Machines ( Last Scan )</b></font></td></tr>\r\n"
      "<tr><td bgcolor=\"#FFFFFF\"> <table width=\"100%\" cellpadding=\"1\"><tr><td bgcolor=\"#FFFFFF\">\r\n"
      "<table width=\"100%\" border=\"0\" cellpadding=\"1\" cellspacing=\"1\" bgcolor=\"#FFFFFF\">\r\n"
      "<tr bgcolor=\"#FB8411\" height=\"30\"><td width=\"30%\">" + font + "<b>Machine Name</b></font></td>"
      "<td width=\"70%\">" + font + "<b>No. of Spy Found</b></font></td></tr>\r\n"
      "<tr><td colspan=\"2\" height=\"1\" bgcolor=\"#000000\"></td></tr>\r\n"
      "<tr bgcolor=\"#E3EAF9\"><td>" + font + "PC12</font></td><td>" + font + "30</font></td></tr>\r\n";
  EXPECT_EQ(html.substr(0, head.size()), head);
  // Every Top Ten row, including the first, uses kOtherRowColor, unlike the first-row colour of
  // the other reports.
  for (const std::string& bg : BackgroundsOf(DataRows(html))) EXPECT_EQ(bg, "#E3EAF9");
}

// Adds scans and monitor days on both sides of the 10 to 11 December range on top of the sample
// store. Each report's rows, backgrounds and machine blocks are then checked.
TEST_F(ReportTest, RowsOfEachReportOverTheStore) {
  BuildStore();
  // Outside the range: a scan and a monitor day of 9 December.
  store_.AddScan("PC2", {"9 December 2026", "10:00:00", "1", "0", "0", "", {
      {LogKey("9 December 2026 10:00:01", "File", "OldSpy", "C:\\old.dll"), "Detected"}}});
  store_.AddMonitorEvent("PC1", "11 December 2026", ".ps", "11 December 2026 07:00:00", "SpyRun",
                         "C:\\run\\spyrun.exe", "Process Terminated");
  store_.AddMonitorEvent("PC1", "11 December 2026", ".cs", "11 December 2026 09:15:00", "spyc.com",
                         "C:\\Documents and Settings\\Administrator\\Cookies\\administrator@spyc[1].txt",
                         "Cookie Deleted");
  store_.AddMonitorEvent("PC1", "11 December 2026", ".ps", "11 December 2026 08:30:00", "SpyRun",
                         "C:\\run\\other.exe", "Process Not Terminated");
  store_.AddMonitorEvent("PC1", "10 December 2026", ".ps", "10 December 2026 23:59:59", "SpyRun",
                         "C:\\run\\spyrun.exe", "Process Terminated");
  store_.AddMonitorEvent("PC1", "9 December 2026", ".ps", "9 December 2026 12:00:00", "Early",
                         "C:\\early.exe", "Process Terminated");
  store_.AddMonitorEvent("PC3", "10 December 2026", ".cs", "10 December 2026 10:00:00", "ads.com",
                         "C:\\c\\ads.txt", "Cookie Not Deleted");

  const OleDate from = Day(2026, 12, 10), to = Day(2026, 12, 11);
  // C and E stand for kFirstRowColor and kOtherRowColor in the expected backgrounds.
  const std::string C = kFirstRowColor, E = kOtherRowColor;
  struct Case {
    ReportKind kind;
    std::vector<std::string> machines;
    std::vector<Cells> rows;
    std::vector<std::string> backgrounds;
  } cases[] = {
      {ReportKind::kInfectedMachineDetails,
       {"PC1", "PC2"},
       {{"11 December 2026", "SpyA", "1"}, {"", "SpyC", "1"}, {"10 December 2026", "SpyA", "2"}, {"", "SpyB", "1"}},
       {C, E, C, E}},
      {ReportKind::kSpywaresFoundDetails, {}, {{"1", "SpyA"}, {"2", "SpyB"}, {"3", "SpyC"}}, {C, E, C}},
      {ReportKind::kMachineHistory,
       {"PC1", "PC2"},
       {{"12/10/2026   09:00:01", "File", "SpyA", "C:\\a\\spya.exe", "Detected"},
        {"12/10/2026   09:00:02", "Registry Key", "SpyB", "HKEY_LOCAL_MACHINE\\Software\\SpyB", "Detected"},
        {"12/10/2026   15:30:01", "File", "SpyA", "C:\\a\\spya.exe", "Deleted"},
        {"12/11/2026   08:00:01", "Process", "SpyA", "C:\\a\\spya.exe", "Quarantined"},
        {"12/11/2026   08:00:05", "Cookie", "SpyC", "spyc.com", "Detected"}},
       {C, E, C, E, C}},
      {ReportKind::kActiveMonitorLogDetails,
       {"PC1", "PC3"},
       {{"11 December 2026", "spyc.com", "Cookie Deleted",
         "C:\\Documents and Settings\\Administrator\\Cookies\\administrator@spyc[1].txt"},
        {"", "SpyRun", "Process Not Terminated", "C:\\run\\other.exe"},
        {"", "SpyRun", "Process Terminated", "C:\\run\\spyrun.exe"},
        {"10 December 2026", "SpyRun", "Process Terminated", "C:\\run\\spyrun.exe"},
        {"10 December 2026", "ads.com", "Cookie Not Deleted", "C:\\c\\ads.txt"}},
       {C, E, E, C, C}},
      {ReportKind::kInfectedMachineSummary,
       {"PC1", "PC2"},
       // Every stored scan, whatever the range, in file order.
       {{"12/10/2026 9:00:00 AM", "2", "0", "0", "0"},
        {"12/10/2026 3:30:00 PM", "1", "1", "0", "0"},
        {"12/11/2026 8:00:00 AM", "3", "0", "1", "1"},
        {"12/11/2026 10:00:00 AM", "0", "0", "0", "0"},
        {"12/9/2026 10:00:00 AM", "1", "0", "0", "0"}},
       {C, E, C, C, E}},
  };
  // Each report is regenerated from scratch, so the head replaces the previous report's file.
  for (const Case& c : cases) {
    const std::string html = Make(c.kind, from, to);
    const std::vector<HtmlRow> rows = DataRows(html);
    EXPECT_EQ(CellsOf(rows), c.rows) << InfoOf(c.kind).file;
    EXPECT_EQ(BackgroundsOf(rows), c.backgrounds) << InfoOf(c.kind).file;
    EXPECT_EQ(MachineBlocks(html), c.machines) << InfoOf(c.kind).file;
  }
}

// The range walk is checked through Infected Machine Details alone, using the sample store's two
// days.
TEST_F(ReportTest, PeriodBoundaries) {
  BuildStore();
  struct Case {
    OleDate from, to;
    std::vector<Cells> rows;  // Infected Machine Details
  } cases[] = {
      // From later than To: nothing.
      {Day(2026, 12, 11), Day(2026, 12, 10), {}},
      // One day.
      {Day(2026, 12, 10), Day(2026, 12, 10), {{"10 December 2026", "SpyA", "2"}, {"", "SpyB", "1"}}},
      // The walk starts at To's date and time and steps back whole days
      // while it is not earlier than From: a From later in its day than
      // To's time of day leaves From's day out.
      {Day(2026, 12, 10, 12), Day(2026, 12, 11, 9), {{"11 December 2026", "SpyA", "1"}, {"", "SpyC", "1"}}},
      {Day(2026, 12, 10, 9), Day(2026, 12, 11, 9),
       {{"11 December 2026", "SpyA", "1"}, {"", "SpyC", "1"}, {"10 December 2026", "SpyA", "2"}, {"", "SpyB", "1"}}},
      // A range around the store's days.
      {Day(2026, 11, 1), Day(2027, 1, 1),
       {{"11 December 2026", "SpyA", "1"}, {"", "SpyC", "1"}, {"10 December 2026", "SpyA", "2"}, {"", "SpyB", "1"}}},
      {Day(2026, 12, 12), Day(2026, 12, 31), {}},
  };
  // However many rows a range keeps, the machine blocks come from the store's machine list and do
  // not depend on data.
  for (const Case& c : cases) {
    const std::string html = Make(ReportKind::kInfectedMachineDetails, c.from, c.to);
    EXPECT_EQ(CellsOf(DataRows(html)), c.rows) << StoreDayText(c.from) << " .. " << StoreDayText(c.to);
    // The machine blocks and their closed tables are there either way.
    EXPECT_EQ(MachineBlocks(html), (std::vector<std::string>{"PC1", "PC2"}));
  }
  // From later than To: every date-range report has no data rows but its
  // head, header and closing tags.
  for (const ReportInfo& info : AllReports()) {
    if (!info.date_range) continue;
    const std::string html = Make(info.kind, Day(2026, 12, 11), Day(2026, 12, 10));
    EXPECT_TRUE(DataRows(html).empty()) << info.file;
    // (This store has no monitor folders, so that report has no machine
    // block and no table at all.)
    const bool has_table = info.kind != ReportKind::kActiveMonitorLogDetails;
    // The orange header row appears only where some table is opened.
    EXPECT_EQ(html.find("bgcolor=\"#FB8411\"") != std::string::npos, has_table) << info.file;
    EXPECT_NE(html.find("</body></html>"), std::string::npos) << info.file;
  }
}

// Checks that machine names come from cutting the history file names, and that a name whose data
// files are missing still gets a block.
TEST_F(ReportTest, MachineNamesComeFromTheStoredHistoryFileNames) {
  BuildStore();
  // The host pc.corp: its history file pc.corp.ini is reported as "pc"
  // (whose own files do not exist, so it has no data).
  store_.WriteHistoryFile("pc.corp.ini", "\n[LASTSCAN]\nDate=10 December 2026#1\n\n[10 December 2026#1]\nDetected=4\n");
  const std::string html = Make(ReportKind::kMachineHistory, Day(2026, 12, 10), Day(2026, 12, 11));
  // The same list comes out of the report and of ListStoredMachines directly, so both use one
  // cutting rule.
  EXPECT_EQ(MachineBlocks(html), (std::vector<std::string>{"pc", "PC1", "PC2"}));
  EXPECT_EQ(ListStoredMachines(store::StoreLayout(kRoot), false), (std::vector<std::string>{"pc", "PC1", "PC2"}));
  // Top Ten opens pc.ini, which does not exist: no row for it.
  const std::string top = Make(ReportKind::kTopTenInfectedMachines, Day(2026, 12, 10), Day(2026, 12, 11));
  EXPECT_EQ(CellsOf(DataRows(top)), (std::vector<Cells>{{"PC1", "3"}}));
}

// Puts markup characters into every stored field a report can show, including the detected count,
// the day counts, the log keys and values, and the monitor events.
TEST_F(ReportTest, StoreTextNeverBecomesMarkup) {
  const std::string evil_spy = "<script>alert('spy')</script>";
  const std::string evil_item = "C:\\a&b\\\"quoted\"\\<i>x.exe";
  store_.AddScan("PC1", {"10 December 2026", "09:00:00", "<b>7</b>", "0", "0", "", {
      {LogKey("10 December 2026 09:00:01", "File", "Spy&Co", evil_item), "<u>Detected</u>"}}});
  store_.WriteDayCounts("PC1", "10 December 2026", {{evil_spy, "1$x"}, {"Spy&Co", "<i>2</i>$y"}});
  store_.AddMonitorEvent("PC1", "10 December 2026", ".ps", "10 December 2026 10:00:00", "\"Quoted\" & Co",
                         "C:\\x\\y.exe", "<img src=x onerror=alert(1)>");
  const OleDate day = Day(2026, 12, 10);
  for (const ReportInfo& info : AllReports()) {
    const std::string html = Make(info.kind, day, day);
    // "Spy&Co" and "\"Quoted\"" must appear only in escaped form, so even a raw "&" or quote
    // counts as a failure.
    for (const char* injected : {"<script", "<b>7", "<u>", "<i>", "<img src=x", "Spy&Co", "\"Quoted\""})
      EXPECT_EQ(html.find(injected), std::string::npos) << info.file << " holds " << injected;
  }
  const std::string summary = Make(ReportKind::kSpyFoundSummary, day, day);
  // The spy name taken from the day-count file shows up escaped in the summary.
  EXPECT_NE(summary.find("&lt;script&gt;alert(&#39;spy&#39;)&lt;/script&gt;"), std::string::npos);
  const std::string monitor = Make(ReportKind::kActiveMonitorLogDetails, day, day);
  EXPECT_EQ(CellsOf(DataRows(monitor)),
            (std::vector<Cells>{{"10 December 2026", "&quot;Quoted&quot; &amp; Co",
                                 "&lt;img src=x onerror=alert(1)&gt;", "C:\\x\\y.exe"}}));
  const std::string top = Make(ReportKind::kTopTenInfectedMachines, day, day);
  // The last-scan count is shown as text, not parsed as a number, so the markup around 7 appears
  // escaped.
  EXPECT_EQ(CellsOf(DataRows(top)), (std::vector<Cells>{{"PC1", "&lt;b&gt;7&lt;/b&gt;"}}));
}

// Of the three events, "Typo" has the latest time but an unreadable month. Sorting puts it after
// "Late" and "Early", which sort by time.
TEST_F(ReportTest, MonitorRowsThatDoNotConvertGoLast) {
  // A month spelled "Auguast" inside an entry does not convert: the row is
  // still shown, after the rows whose dates convert.
  store_.AddMonitorEvent("PC1", "3 August 2026", ".ps", "3 Auguast 2026 08:00:00", "Typo", "C:\\t.exe",
                         "Process Terminated");
  store_.AddMonitorEvent("PC1", "3 August 2026", ".ps", "3 August 2026 07:00:00", "Early", "C:\\e.exe",
                         "Process Terminated");
  store_.AddMonitorEvent("PC1", "3 August 2026", ".cs", "3 August 2026 09:00:00", "Late", "C:\\l.txt",
                         "Cookie Deleted");
  const std::string html = Make(ReportKind::kActiveMonitorLogDetails, Day(2026, 8, 3), Day(2026, 8, 3));
  EXPECT_EQ(CellsOf(DataRows(html)), (std::vector<Cells>{{"3 August 2026", "Late", "Cookie Deleted", "C:\\l.txt"},
                                                          {"", "Early", "Process Terminated", "C:\\e.exe"},
                                                          {"", "Typo", "Process Terminated", "C:\\t.exe"}}));
}

TEST_F(ReportTest, AHeadIsReplacedAndTheBodyNeedsIt) {
  BuildStore();
  // A large old file checks that the head truncates it and does not overwrite only its beginning.
  host_.WriteFile(ReportPath(kRoot, ReportKind::kTopTenInfectedMachines), std::string(100000, 'x'));
  ReportRequest r = Request(ReportKind::kTopTenInfectedMachines, Day(2026, 12, 10), Day(2026, 12, 11));
  ASSERT_TRUE(WriteReportHead(r));
  const std::string head = ReadReport(host_, r.kind);
  EXPECT_EQ(head.find('x'), std::string::npos) << "the old file is replaced, not overwritten";
  EXPECT_EQ(head.substr(head.size() - 2), "\r\n");

  // No head file: the worker ends without its finishing line and opens nothing.
  ASSERT_TRUE(platform::DeleteFile(ReportPath(kRoot, r.kind)));
  EXPECT_FALSE(GenerateReport(r));
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"Generating report..."}));
  EXPECT_TRUE(opened_.empty());

  // No installation folder: no file, no line.
  sink_.lines.clear();
  // An empty root stops both stages before any status line or file write.
  r.root = "";
  EXPECT_FALSE(WriteReportHead(r));
  EXPECT_FALSE(GenerateReport(r));
  EXPECT_TRUE(sink_.lines.empty());
  EXPECT_FALSE(platform::PathFileExists(ReportPath(kRoot, r.kind)));
}

TEST_F(ReportTest, ProgressEndsAtZero) {
  BuildStore();
  RecordingProgress progress;
  ReportRequest r = Request(ReportKind::kSpyFoundSummary, Day(2026, 12, 10), Day(2026, 12, 11));
  r.progress = &progress;
  ASSERT_TRUE(WriteReportHead(r));
  ASSERT_TRUE(GenerateReport(r));
  // Here the range is machines times days in the range: 2 × 2 gives 4. Each step moves the bar by
  // one, and it is reset to 0 at the end.
  EXPECT_EQ(progress.range, 4);  // two machines, two days
  EXPECT_EQ(progress.positions, (std::vector<int>{1, 2, 3, 4, 0}));
}

// A request's own sink takes both lines, and the process sink set by the fixture receives nothing.
TEST_F(ReportTest, StatusLinesGoToTheRequestsSink) {
  BuildStore();
  RecordingSink page_sink;
  ReportRequest r = Request(ReportKind::kSpywaresFoundDetails, Day(2026, 12, 10), Day(2026, 12, 11));
  r.status = &page_sink;
  ASSERT_TRUE(WriteReportHead(r));
  ASSERT_TRUE(GenerateReport(r));
  EXPECT_EQ(page_sink.lines, (std::vector<std::string>{"Generating report...", "Finished generating the report!"}));
  EXPECT_TRUE(sink_.lines.empty());
}

// Names match without regard to case, either by the command name or by the file name. A prefix
// such as "top" and an empty name match nothing.
TEST(ReportKindsTest, NamesOfTheCommandLine) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: unknown
  } cases[] = {
      {"spy-found-summary", "SpyFoundSummary.htm"},
      {"TOP-TEN", "TopTenInfectedMachines.htm"},
      {"MachineHistory", "MachineHistory.htm"},
      {"activemonitorlog.htm", "ActiveMonitorLog.htm"},
      {"infected-machine-summary", "InfectedMachineSummary.htm"},
      {"top", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const ReportInfo* info = FindReport(c.name);
    if (!c.file) {
      EXPECT_EQ(info, nullptr) << c.name;
    } else {
      ASSERT_NE(info, nullptr) << c.name;
      EXPECT_STREQ(info->file, c.file);
    }
  }
}

// Each case is checked as the seven fields in ScanLogRow order.
TEST(ReportStoreTest, ScanLogPairsAsTheLogPageCutsThem) {
  const DateLocale locale;
  struct Case {
    std::string key, value;
    Cells fields;  // date-time, type, threat, name, worm, cookie path, status
  } cases[] = {
      {LogKey("5 January 2006 09:03:07", "File", "SpyA", "C:\\a\\b.EXE"), "Deleted",
       {"1/5/2006   09:03:07", "File", "0", "SpyA", "C:\\a\\b.EXE", "", "Deleted"}},
      {LogKey("5 January 2006 09:03:07", "Folder", "SpyA", "C:\\a"), "Detected",
       {"1/5/2006   09:03:07", "Folder", "1", "SpyA", "C:\\a", "", "Detected"}},
      {LogKey("5 January 2006 09:03:07", "Registry Value", "SpyB", "HKLM\\x\\y"), "Detected",
       {"1/5/2006   09:03:07", "Registry Value", "0", "SpyB", "HKLM\\x\\y", "", "Detected"}},
      {LogKey("5 January 2006 09:03:07", "Cookie", "SpyC", "spyc.com$Administrator,Guest,"), "Detected",
       {"1/5/2006   09:03:07", "Cookie", "2", "SpyC", "spyc.com", "Administrator,Guest,", "Detected"}},
      {LogKey("5 Auguast 2006 09:03:07", "Process", "SpyD", "C:\\d.dll"), "Quarantined",
       {"Invalid DateTime   09:03:07", "Process", "0", "SpyD", "C:\\d.dll", "", "Quarantined"}},
      {"garbage", "Detected", {"Invalid DateTime   ", "", "1", "", "", "", "Detected"}},
  };
  for (const Case& c : cases) {
    const ScanLogRow row = ParseScanLogPair(locale, c.key, c.value);
    EXPECT_EQ((Cells{row.date_time, row.spy_type, row.threat_level, row.spy_name, row.worm, row.cookie_path,
                     row.status}),
              c.fields)
        << c.key;
  }
}

TEST(ReportStoreTest, MonitorPairs) {
  MonitorEvent e;
  // The name keeps its inner space, and the path keeps its spaces up to ">".
  ASSERT_TRUE(ParseMonitorPair("[ 5 January 2006 09:03:07]  Spy Runner<C:\\Program Files\\x.exe>", "Process Terminated", &e));
  EXPECT_EQ(e.date_time, "5 January 2006 09:03:07");
  EXPECT_EQ(e.name, "Spy Runner");
  EXPECT_EQ(e.path, "C:\\Program Files\\x.exe");
  EXPECT_EQ(e.type, "Process Terminated");
  // The keys "", "[" and the bracket-less key lack "]". The last key has "]" but no "<", so all
  // four return false and the event keeps "kept".
  for (const char* bad : {"", "[", "[ no bracket <x>", "[ 5 January 2006]  no path"}) {
    MonitorEvent untouched;
    untouched.name = "kept";
    EXPECT_FALSE(ParseMonitorPair(bad, "v", &untouched)) << bad;
    EXPECT_EQ(untouched.name, "kept");
  }
}

}  // namespace
}  // namespace vxadmin::reports
