// The "Log Management" tab driven through its widgets over a small store,
// and over a store of 50,000 logged items.
#include "VXAdmin/ui/log_page_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VXAdmin/help/threat_info.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/row_table_model.h"
#include "VXAdmin/ui/tests/store_page_widget_test.h"
#include "VXAdmin/ui/threat_popup.h"
#include "hostd/testing/running_daemon.h"

namespace vxadmin::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace vxadmin::ui::testing;
using pages::testing::Item;

// Four items with four different spy types and three spy names, so sorting by type or name gives
// an order the tests can spell out.
const Item kAlphaExe{"File", "Alpha", "C:\\WINDOWS\\alpha.exe"};
const Item kAlphaFolder{"Folder", "Alpha", "C:\\Program Files\\Alpha"};
const Item kBetaCookie{"Cookie", "Beta", "beta.com$Administrator,"};
const Item kGammaKey{"Registry Key", "Gamma", "HKEY_LOCAL_MACHINE\\Software\\Gamma"};

// Each test gets a fresh store, page and widget from the fixture; lines_ collects the status lines
// the page writes.
class LogWidgetTest : public StorePageWidgetTest<pages::LogPage, LogPageWidget> {
 protected:
  // The help file must be present before any hover, or the popup asks for it instead of showing
  // its panel.
  LogWidgetTest() {
    // The threat popup's pages (a hover without them asks for the file).
    std::filesystem::copy_file(hostd::testing::BinPath("ThreatInfo.chm"), Real("ThreatInfo.chm"));
    // The export's open step is replaced by a recorder, so the report path can be checked and
    // nothing is launched.
    widget_->SetOpener([this](const std::string& path) { opened_.push_back(path); });
  }

  // An empty name selects the first top-level node, the group holding every machine; any other
  // name selects that machine's node.
  void Select(const std::string& machine) {
    ClickTreeLabel(widget_->tree_view(),
                   machine.empty() ? page_.tree().TopLevel()[0] : page_.tree().FindMachine(machine));
  }

  int Rows() const { return widget_->list()->model()->rowCount(); }
  std::vector<std::string> Column(int column) { return ColumnTexts(widget_->list(), column); }

  std::vector<std::string> opened_;
};

// Texts are compared exactly, so the trailing space in "Keep 30 Days " is part of what must stay.
TEST_F(LogWidgetTest, ControlsCarryTheirTextsAndInitialChoices) {
  auto items = [](QComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    return out;
  };
  EXPECT_THAT(items(widget_->period_combo()), ElementsAre("30 Days", "Last", "Week"));
  EXPECT_EQ(widget_->period_combo()->currentText(), "Last");
  EXPECT_THAT(items(widget_->status_combo()), ElementsAre("All", "Deleted", "Detected", "Quarantined", "Recovered"));
  EXPECT_EQ(widget_->status_combo()->currentText(), "Detected");
  EXPECT_THAT(items(widget_->clear_combo()), ElementsAre("Keep 30 Days ", "Keep 7 Days", "Clear All"));
  EXPECT_EQ(widget_->clear_combo()->currentText(), "Keep 30 Days ");

  EXPECT_EQ(widget_->delete_button()->toolTip(), "To delete selected spywares");
  EXPECT_EQ(widget_->recover_button()->toolTip(), "To restore the spywares that have been quarantined");
  EXPECT_EQ(widget_->quarantine_button()->toolTip(), "To quarantine selected spywares");
  EXPECT_EQ(widget_->clear_button()->toolTip(), "To clear log from server according to selected option");
  EXPECT_EQ(widget_->show_button()->toolTip(),
            "To display the latest contents from server in list control \n according to selected option");
  EXPECT_EQ(widget_->export_button()->toolTip(), "To Export log according to selected option");

  // Nine columns; the file, status and cookie path ride hidden.
  QAbstractItemModel* model = widget_->list()->model();
  // Columns from pages::kLogFile onward must be hidden; with "FileName" at that index, exactly the
  // last three titles are hidden.
  const QStringList titles = {"Machine Name", "Threat Level", "Date-Time",  "Spy Type",      "Spy Name",
                              "Worm",         "FileName",     "Status",     "CookieFilePath"};
  ASSERT_EQ(model->columnCount(), titles.size());
  for (int c = 0; c < titles.size(); ++c) {
    EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
    EXPECT_EQ(widget_->list()->isColumnHidden(c), c >= pages::kLogFile) << c;
  }
  EXPECT_TRUE(widget_->list()->hasMouseTracking()) << "rows report the pointer for the threat popup";
}

// The two scans share Alpha and Delta; only the one added with 0 holds Beta, and only Alpha and
// Beta are Detected. Last/Detected lists Alpha and Beta (2 rows), Week/Detected adds the other
// scan's Alpha (3), and Week/Quarantined lists Delta twice (2).
TEST_F(LogWidgetTest, OperationButtonsFollowPeriodStatusAndRows) {
  AddScan("PC1", 2, "08:00:00", {kAlphaExe, {"File", "Delta", "C:\\d.exe", "Quarantined"}});
  AddScan("PC1", 0, "10:00:00", {kAlphaExe, kBetaCookie, {"File", "Delta", "C:\\d.exe", "Quarantined"}});
  // The expected row count and the enabled state of the four controls after Show, for one period
  // and status.
  struct Case {
    const char* period;
    const char* status;
    int rows;
    bool delete_button, quarantine, recover, select_all;
  } cases[] = {
      {"Last", "Detected", 2, true, true, false, true},
      {"Week", "Detected", 3, false, false, false, false},
      {"30 Days", "Recovered", 0, false, false, false, false},
      {"Last", "Recovered", 0, true, false, false, false},
      {"Week", "Quarantined", 2, true, false, true, true},
      {"Last", "All", 3, false, false, false, false},
  };
  Select("PC1");
  // The cases run in order on the same selection, so each one starts from the previous case's
  // period and status.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.period) + " " + c.status);
    ASSERT_TRUE(ChooseItem(widget_->period_combo(), c.period));
    ASSERT_TRUE(ChooseItem(widget_->status_combo(), c.status));
    widget_->show_button()->click();
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(widget_->delete_button()->isEnabled(), c.delete_button);
    EXPECT_EQ(widget_->quarantine_button()->isEnabled(), c.quarantine);
    EXPECT_EQ(widget_->recover_button()->isEnabled(), c.recover);
    EXPECT_EQ(widget_->select_all()->isEnabled(), c.select_all);
    // Show is enabled again once each click returns.
    EXPECT_TRUE(widget_->show_button()->isEnabled());
  }
}

TEST_F(LogWidgetTest, ChecksSelectAllSortingAndExport) {
  AddScan("PC1", 0, "10:00:00", {kAlphaExe, kAlphaFolder, kBetaCookie});
  AddScan("PC2", 0, "11:00:00", {kGammaKey});
  // The group lists every machine's rows, PC1's three before PC2's one.
  Select("");  // the group: both machines
  ASSERT_EQ(Rows(), 4);
  EXPECT_THAT(Column(pages::kLogMachine), ElementsAre("PC1", "PC1", "PC1", "PC2"));

  // Nothing checked: the operation says so and sends nothing.
  lines_.Take();
  // With no row checked, the page writes one prompt line and sends no request.
  widget_->quarantine_button()->click();
  EXPECT_THAT(lines_.Take(), ElementsAre("Please select the spyware you want to Quarantine!"));

  // A row's box, then Select All and back.
  ClickRowCheck(widget_->list(), 1);
  EXPECT_TRUE(page_.RowChecked(1));
  EXPECT_EQ(widget_->list()->model()->data(widget_->list()->model()->index(1, 0), Qt::CheckStateRole).toInt(),
            Qt::Checked);
  ClickRowCheck(widget_->list(), 1);
  EXPECT_FALSE(page_.RowChecked(1));
  // Select All toggles: the first click checks every row and the second clears them all.
  widget_->select_all()->click();
  for (int r = 0; r < Rows(); ++r) EXPECT_TRUE(page_.RowChecked(r)) << r;
  widget_->select_all()->click();
  for (int r = 0; r < Rows(); ++r) EXPECT_FALSE(page_.RowChecked(r)) << r;

  // Headings sort through the page; the threat level runs the other way.
  QHeaderView* header = widget_->list()->horizontalHeader();
  // Clicking the same heading twice flips the order, and the header's arrow follows each flip.
  ClickHeading(widget_->list(), pages::kLogSpyType);
  EXPECT_THAT(Column(pages::kLogSpyType), ElementsAre("Cookie", "File", "Folder", "Registry Key"));
  EXPECT_EQ(header->sortIndicatorSection(), pages::kLogSpyType);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeading(widget_->list(), pages::kLogSpyType);
  EXPECT_THAT(Column(pages::kLogSpyType), ElementsAre("Registry Key", "Folder", "File", "Cookie"));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // For the threat level the page sorts ascending while the rows read 2, 1, 0, 0, so the arrow
  // shows descending; it follows the rows' order, not the page's flag.
  ClickHeading(widget_->list(), pages::kLogThreatLevel);
  EXPECT_THAT(Column(pages::kLogThreatLevel), ElementsAre("2", "1", "0", "0"));
  EXPECT_EQ(header->sortIndicatorSection(), pages::kLogThreatLevel);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder) << "the arrow shows the rows' order";
  EXPECT_EQ(page_.sort_ascending(), true);

  // The export of the listed rows, opened as the shell would.
  widget_->export_button()->click();
  ASSERT_THAT(opened_, ElementsAre(std::string(pages::testing::kRoot) + "\\LogReport.txt"));
  std::ifstream in(Real("LogReport.txt"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_THAT(bytes.str(), HasSubstr("LOG OF SPYWARES"));
  EXPECT_THAT(bytes.str(), HasSubstr("PC2\t"));
  // Each row ends in its status, a tab before it, and a CRLF line end.
  EXPECT_THAT(bytes.str(), HasSubstr("HKEY_LOCAL_MACHINE\\Software\\Gamma\tDetected\r\n"));

  // Clear All on the group: both machines' logs go, the list is empty.
  ASSERT_TRUE(ChooseItem(widget_->clear_combo(), "Clear All"));
  lines_.Take();
  widget_->clear_button()->click();
  EXPECT_EQ(Rows(), 0);
  EXPECT_THAT(lines_.Take(), ElementsAre("[PC1] Log is cleared.", "[PC2] Log is cleared."));
  EXPECT_FALSE(header->isSortIndicatorShown());
}

// The popup is made on the first hover, and a new rowHovered signal comes only when the pointer
// reaches another row.
TEST_F(LogWidgetTest, HoveredRowsShowTheThreatPopupOverTheTreeUntilThePointerLeaves) {
  AddScan("PC1", 0, "10:00:00", {kAlphaExe, kAlphaFolder, kBetaCookie});
  Select("PC1");
  ASSERT_EQ(Rows(), 3);
  // Sorting by name fixes the row order, so row 2 is the Beta row.
  ClickHeading(widget_->list(), pages::kLogSpyName);  // Alpha, Alpha, Beta
  ASSERT_THAT(Column(pages::kLogSpyName), ElementsAre("Alpha", "Alpha", "Beta"));
  QSignalSpy hovered(widget_, &LogPageWidget::rowHovered);
  QSignalSpy left(widget_, &LogPageWidget::pointerLeftList);
  // One recorded hover as "row name", e.g. "2 Beta".
  auto hover = [&](int i) {
    return std::to_string(hovered.at(i).at(0).toInt()) + " " + hovered.at(i).at(1).toString().toStdString();
  };

  EXPECT_EQ(widget_->threat_popup(), nullptr) << "made on the first hover";
  MoveOverCell(widget_->list(), 0, pages::kLogWorm);
  ThreatPopup* popup = widget_->threat_popup();
  ASSERT_TRUE(popup && popup->panel());
  EXPECT_TRUE(popup->panel()->isVisible());
  EXPECT_EQ(popup->model().name_on_display(), "Alpha");
  // A spy name with no help page selects help::kNoHelpPage instead of leaving the browser empty.
  EXPECT_EQ(popup->browser()->current().page, help::kNoHelpPage) << "no page for a made-up spy";
  // Over the client tree, as high as it.
  const QRect tree = widget_->tree_view()->contentsRect();
  // The panel covers the tree's contents: same top-left corner, mapped into the panel's parent,
  // and same height.
  EXPECT_EQ(popup->panel()->geometry().topLeft(),
            widget_->tree_view()->mapTo(popup->panel()->parentWidget(), tree.topLeft()));
  EXPECT_EQ(popup->panel()->height(), tree.height());
  // Moving to another column of row 0 sends no signal, so three rows give exactly three signals.
  MoveOverCell(widget_->list(), 0, pages::kLogMachine);  // the same row
  MoveOverCell(widget_->list(), 1, pages::kLogMachine);
  MoveOverCell(widget_->list(), 2, pages::kLogMachine);
  ASSERT_EQ(hovered.count(), 3);
  EXPECT_EQ(hover(0), "0 Alpha");
  EXPECT_EQ(hover(1), "1 Alpha");
  EXPECT_EQ(hover(2), "2 Beta");
  EXPECT_EQ(left.count(), 0);

  // Out of the list (over the tree), then back over the same row.
  MoveTo(widget_->tree_view()->viewport(), QPoint(20, 20));
  EXPECT_EQ(left.count(), 1);
  EXPECT_FALSE(popup->panel()->isVisible());
  MoveOverCell(widget_->list(), 2, pages::kLogMachine);
  ASSERT_EQ(hovered.count(), 4);
  EXPECT_EQ(hover(3), "2 Beta");
  EXPECT_TRUE(popup->panel()->isVisible());
  EXPECT_EQ(popup->model().name_on_display(), "Beta");
}

#if !defined(__SANITIZE_ADDRESS__)
// Heap in use now (small blocks and mapped ones).
size_t HeapInUse() {
  // In glibc, uordblks counts bytes in allocated heap chunks and hblkhd bytes in mmap'd blocks;
  // their sum is the heap in use.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
#endif

// Spy names repeat every 97 rows while each path is unique.
TEST_F(LogWidgetTest, FiftyThousandRowsAreDrawnWithoutAnItemEach) {
  constexpr int kRows = 50000;
  std::vector<Item> items;
  items.reserve(kRows);
  for (int i = 0; i < kRows; ++i)
    items.push_back({"File", "Spy" + std::to_string(i % 97), "C:\\Windows\\spy" + std::to_string(i) + ".dll"});
  AddScan("PC1", 0, "10:00:00", items);
  Select("PC1");
  ASSERT_EQ(Rows(), kRows);
  EXPECT_EQ(page_.RowCount(), static_cast<size_t>(kRows));
  // The last row is there when scrolled to.
  widget_->list()->scrollToBottom();
  Pump(20);
  EXPECT_THAT(CellText(widget_->list(), kRows - 1, pages::kLogWorm).toStdString(), HasSubstr("C:\\Windows\\spy"));

#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer the heap check is skipped and only the checks above run.
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap statistics";
#else
  // The same rows drawn again from an empty list: what the Qt side holds
  // for them. An item a row (a QStandardItemModel) would take tens of
  // bytes a row; the list only asks the page for the cells it draws.
  // Unseen by the widget, the page lists nothing, the widget draws that,
  // then the page lists the rows again.
  widget_->Detach();
  ASSERT_TRUE(page_.SetStatusFilter("Recovered"));
  page_.ShowLog();
  widget_->rows()->Reset();
  widget_->list()->scrollToTop();
  Pump(20);
  ASSERT_EQ(Rows(), 0);
  ASSERT_TRUE(page_.SetStatusFilter("Detected"));
  page_.ShowLog();
  ASSERT_EQ(page_.RowCount(), static_cast<size_t>(kRows));
  Pump(20);
  // Measured after the relisting, so the page's own rows are left out and only what the Qt side
  // adds is counted.
  const size_t before = HeapInUse();
  widget_->Attach();
  Pump(20);
  ASSERT_EQ(Rows(), kRows);
  widget_->list()->scrollToBottom();
  Pump(20);
  const size_t after = HeapInUse();
  // A signed difference, so a shrinking heap reads as negative instead of wrapping.
  const long long grown = static_cast<long long>(after) - static_cast<long long>(before);
  // 256 KiB over 50,000 rows is about 5 bytes a row, below what one item per row would take.
  EXPECT_LT(grown, 256 * 1024) << "the Qt side grew by " << grown << " bytes for " << kRows << " rows";
#endif
}

}  // namespace
}  // namespace vxadmin::ui
