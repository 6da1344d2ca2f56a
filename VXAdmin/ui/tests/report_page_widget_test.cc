// The "Report" tab driven through its widgets over a small store, and the
// four store pages in their places in the window's sheet.
#include "VXAdmin/ui/report_page_widget.h"

#include <QDateTimeEdit>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "VXAdmin/ui/log_page_widget.h"
#include "VXAdmin/ui/main_window.h"
#include "VXAdmin/ui/monitor_log_page_widget.h"
#include "VXAdmin/ui/scan_history_page_widget.h"
#include "VXAdmin/ui/tests/store_page_widget_test.h"

namespace vxadmin::ui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace vxadmin::ui::testing;
using reports::ReportKind;

class ReportWidgetTest : public StorePageWidgetTest<pages::ReportPage, ReportPageWidget> {
 protected:
  ReportWidgetTest() {
    // The opener is set on the page model rather than the widget, and the page's worker calls it
    // off the GUI thread. So the path is pushed under `mu_`, and the test reads it back through
    // `Opened()`.
    page_.SetOpener([this](const std::string& path) {
      std::lock_guard<std::mutex> lock(mu_);
      opened_.push_back(path);
    });
  }

  // The opener below goes first: the worker that calls it ends before.
  ~ReportWidgetTest() override {
    // Closing the gate first releases a worker that is still reporting to the widgets, so
    // `WaitIdle` can return. Both run before `mu_` and `opened_` are destroyed, which happens
    // after this body and before the base's destructor.
    gate_.Close();
    page_.WaitIdle();
  }

  // Returns a copy taken under the lock, so a polling predicate can read it while the worker may
  // still push.
  std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }

  std::mutex mu_;
  std::vector<std::string> opened_;
};

TEST_F(ReportWidgetTest, ButtonsInTheirGroupsAndPickersWithinTheLastThirtyDays) {
  struct Case {
    ReportKind kind;
    const char* caption;
    const char* tooltip;
    const char* group;
  } cases[] = {
      {ReportKind::kSpyFoundSummary, "Spy Found Summary",
       "Displays spywares found on entire network according to machine", "Log"},
      {ReportKind::kInfectedMachineDetails, "Infected Machine Details",
       "To generate report of how many times \n spyware is detected on network accoeding to date", "Log"},
      {ReportKind::kSpywaresFoundDetails, "Spywares Found Details",
       "Displays types of spywares that have affected the network", "Log"},
      {ReportKind::kMachineHistory, "Machine History",
       "To give complete details about spywares found on entire network", "Log"},
      {ReportKind::kActiveMonitorLogDetails, "Active Monitor Log Details",
       "Displays spyware log found by Active monitor protection", "Log"},
      {ReportKind::kInfectedMachineSummary, "Infected Machine Summary",
       "Report aboout scanning details on entire network", "Scan History "},
      {ReportKind::kTopTenInfectedMachines, "Top Ten Infected Machines",
       "Reports summary about top ten infected machines in the network (Last Scan)", "Scan History "},
  };
  // Each button must carry its caption and tooltip, sit directly inside a group box of the
  // expected title, and start enabled. The group title is compared exactly as listed, trailing
  // space included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QPushButton* button = widget_->button(c.kind);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), c.caption);
    EXPECT_EQ(button->toolTip(), c.tooltip);
    auto* group = qobject_cast<QGroupBox*>(button->parentWidget());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), c.group);
    EXPECT_TRUE(button->isEnabled());
  }

  // Both pickers start at the current date and time and reach back 30 days.
  const OleDate now = OleDate::Now();
  // The minimum is the start of the day 30 days back, while the value keeps the current time. For
  // example, at 14:30 on day D, the minimum is D-30 at 00:00 and the value is D at 14:30.
  const QDateTime first = ToPickerTime(now.DateOnly().AddDays(-30));
  for (QDateTimeEdit* picker : {widget_->from_picker(), widget_->to_picker()}) {
    EXPECT_EQ(picker->dateTime(), ToPickerTime(now));
    EXPECT_EQ(picker->minimumDateTime(), first);
    // Only the maximum's date is compared, not its time of day.
    EXPECT_EQ(picker->maximumDateTime().date(), ToPickerTime(now).date());
  }
  widget_->from_picker()->setDateTime(ToPickerTime(now.DateOnly().AddDays(-5)));
  // Changing the picker reaches the page model, whose `from()` holds the same point as an
  // `OleDate`.
  EXPECT_EQ(page_.from(), now.DateOnly().AddDays(-5));
  // Earlier than the range: the picker stops at its first day.
  widget_->from_picker()->setDateTime(ToPickerTime(now.DateOnly().AddDays(-45)));
  // `QDateTimeEdit` clamps a value below its minimum to the minimum, so asking for 45 days back
  // yields the first day of the range, 30 days back.
  EXPECT_EQ(page_.from(), now.DateOnly().AddDays(-30));
  widget_->to_picker()->setDateTime(ToPickerTime(now.DateOnly().AddDays(-1)));
  EXPECT_EQ(page_.to(), now.DateOnly().AddDays(-1));
}

TEST_F(ReportWidgetTest, AButtonWritesTheReportAndOpensItWhileThePageWaits) {
  // PC1's scan finds two items and PC2's scan finds one, which gives the report a definite order
  // to check later.
  AddScan("PC1", 0, "10:00:00", {{"File", "Alpha", "C:\\a.exe"}, {"File", "Beta", "C:\\b.exe"}});
  AddScan("PC2", 0, "11:00:00", {{"File", "Gamma", "C:\\g.exe"}});
  QPushButton* top_ten = widget_->button(ReportKind::kTopTenInfectedMachines);
  // The click starts the report worker and disables the page at once, before any event is pumped.
  top_ten->click();
  // The page waits for the worker: every button and both pickers.
  // (The worker's end reaches the widgets only through this thread.)
  for (int kind = 0; kind < reports::kReportKindCount; ++kind)
    EXPECT_FALSE(widget_->button(static_cast<ReportKind>(kind))->isEnabled()) << kind;
  EXPECT_FALSE(widget_->from_picker()->isEnabled());
  EXPECT_FALSE(widget_->to_picker()->isEnabled());
  // The worker's end enables the page again, every button and both pickers.
  auto page_enabled = [&] {
    for (int kind = 0; kind < reports::kReportKindCount; ++kind)
      if (!widget_->button(static_cast<ReportKind>(kind))->isEnabled()) return false;
    return widget_->from_picker()->isEnabled() && widget_->to_picker()->isEnabled();
  };
  // `PumpUntil` runs the event loop, so the worker's end, handed to this thread, can re-enable the
  // widgets. It waits for both the opener call and a fully enabled page.
  ASSERT_TRUE(PumpUntil([&] { return !Opened().empty() && page_enabled(); }));
  // The opener receives the path in the store's form under `kRoot`, while `Real` maps the same
  // name to the file on this host.
  EXPECT_THAT(Opened(), ElementsAre(std::string(pages::testing::kRoot) + "\\TopTenInfectedMachines.htm"));
  // After the run ends, the progress bar is back at 0.
  EXPECT_EQ(widget_->progress_bar()->value(), 0);
  std::ifstream in(Real("TopTenInfectedMachines.htm"), std::ios::binary);
  std::stringstream html;
  html << in.rdbuf();
  EXPECT_THAT(html.str(), HasSubstr("Top Ten Infected Machines ( Last Scan )"));
  // PC1, with two finds, must appear in the HTML before PC2, with one.
  EXPECT_LT(html.str().find(">PC1<"), html.str().find(">PC2<")) << "two found before one";
  // `Take` returns the status lines gathered so far.
  EXPECT_THAT(lines_.Take(), Contains("Finished generating the report!"));
}

TEST_F(ReportWidgetTest, TheStorePagesTakeTheirPlacesInTheSheet) {
  ConsoleCore core;
  MainWindow window(&core);
  QTabWidget* sheet = window.sheet();
  std::vector<std::pair<std::string, QWidget*>> tabs;
  // Records each tab's title and widget in sheet order.
  for (int i = 0; i < sheet->count(); ++i) tabs.push_back({sheet->tabText(i).toStdString(), sheet->widget(i)});
  // Returns the index of the first tab with this exact title, or -1 if no tab has it.
  auto at = [&](const std::string& title) {
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].first == title) return static_cast<int>(i);
    return -1;
  };
  const int history = at("Scan History"), log = at("Log Management"), report = at("Report"),
            monitor = at("Active monitor log");
  ASSERT_GE(history, 0);
  EXPECT_EQ(at("Scan"), 0);
  EXPECT_LT(history, log);
  EXPECT_LT(log, report);
  // The monitor log tab must be the last one, "Scan" the first, with history, log and report in
  // that order between them.
  EXPECT_EQ(monitor, static_cast<int>(tabs.size()) - 1);
  EXPECT_LT(report, monitor);
  // `qobject_cast` returns null unless the tab's widget is of that page widget class, so each
  // check confirms the tab holds the right page.
  EXPECT_TRUE(qobject_cast<ScanHistoryPageWidget*>(tabs[history].second));
  EXPECT_TRUE(qobject_cast<LogPageWidget*>(tabs[log].second));
  EXPECT_TRUE(qobject_cast<ReportPageWidget*>(tabs[report].second));
  EXPECT_TRUE(qobject_cast<MonitorLogPageWidget*>(tabs[monitor].second));
  window.close();
}

}  // namespace
}  // namespace vxadmin::ui
