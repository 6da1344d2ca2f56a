// The "Scan History" tab driven through its widgets over a small store.
#include "VXAdmin/ui/scan_history_page_widget.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/tests/store_page_widget_test.h"

namespace vxadmin::ui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace vxadmin::ui::testing;

// `Column` returns the texts of one column of the list, in the order the view shows them.
class ScanHistoryWidgetTest : public StorePageWidgetTest<pages::ScanHistoryPage, ScanHistoryPageWidget> {
 protected:
  std::vector<std::string> Column(int column) { return ColumnTexts(widget_->list(), column); }
};

TEST_F(ScanHistoryWidgetTest, ControlsCarryTheirTextsAndInitialChoices) {
  QComboBox* history = widget_->history_combo();
  ASSERT_EQ(history->count(), 3);
  EXPECT_EQ(history->itemText(0), "Only Last Scan History");
  EXPECT_EQ(history->itemText(1), "Last 3 Scans History");
  EXPECT_EQ(history->itemText(2), "Full Scan History");
  // Initially the history combo offers full history and the clear combo keeps 30 days.
  EXPECT_EQ(history->currentText(), "Full Scan History");
  QComboBox* clear = widget_->clear_combo();
  ASSERT_EQ(clear->count(), 3);
  EXPECT_EQ(clear->itemText(0), "Keep 30 Days History");
  EXPECT_EQ(clear->itemText(1), "Keep 7 Days History");
  EXPECT_EQ(clear->itemText(2), "Clear All");
  EXPECT_EQ(clear->currentText(), "Keep 30 Days History");

  EXPECT_EQ(widget_->show_button()->toolTip(),
            "To display the latest contents from server in list control \n according to selected option");
  EXPECT_EQ(widget_->clear_button()->toolTip(),
            "To Clear scan history of selected Remote machine according to the option selected");
  EXPECT_EQ(widget_->export_button()->toolTip(), "To export Scan History according to the option selected");

  const QStringList titles = {"Machine Name", "Date and Time", "Spy Found", "Spy Deleted", "Spy Quarantined",
                              "Spy Recovered"};
  QAbstractItemModel* model = widget_->list()->model();
  // The list has exactly these six headings in this order, and every column is visible.
  ASSERT_EQ(model->columnCount(), titles.size());
  for (int c = 0; c < titles.size(); ++c) {
    EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
    EXPECT_FALSE(widget_->list()->isColumnHidden(c));
  }
}

TEST_F(ScanHistoryWidgetTest, SelectingAGroupListsItsScansNewestFirstAndHeadingsSort) {
  // The second argument orders a machine's scans, with 0 the newest. PC1's scans are listed 0, 1,
  // 2, finding 2, 3 and 1 items.
  AddScan("PC1", 2, "08:00:00", {{"File", "Alpha", "C:\\a.exe"}});
  AddScan("PC1", 1, "09:00:00", {{"File", "Alpha", "C:\\a.exe"}, {"File", "Beta", "C:\\b.exe"},
                                  {"Folder", "Beta", "C:\\b"}});
  AddScan("PC1", 0, "10:00:00", {{"File", "Alpha", "C:\\a.exe"}, {"File", "Beta", "C:\\b.exe"}});
  AddScan("PC2", 0, "11:00:00",
          {{"File", "Gamma", "C:\\g.exe", "Quarantined"}, {"File", "Gamma", "C:\\g.dll", "Deleted"}});

  // A click on the group lists both machines, each newest first.
  ClickTreeLabel(widget_->tree_view(), page_.tree().TopLevel()[0]);
  // Found is 2, 3, 1 for PC1. It is 0 for PC2, whose two items were quarantined and deleted rather
  // than left found.
  EXPECT_THAT(Column(pages::kHistoryMachine), ElementsAre("PC1", "PC1", "PC1", "PC2"));
  EXPECT_THAT(Column(pages::kHistoryFound), ElementsAre("2", "3", "1", "0"));
  EXPECT_THAT(Column(pages::kHistoryQuarantined), ElementsAre("0", "0", "0", "1"));
  EXPECT_THAT(Column(pages::kHistoryRecovered), ElementsAre("0", "0", "0", "0"));
  // No sort arrow shows until a heading is clicked.
  EXPECT_FALSE(widget_->list()->horizontalHeader()->isSortIndicatorShown());

  // "Spy Found" sorts as numbers, ascending, then flips.
  ClickHeading(widget_->list(), pages::kHistoryFound);
  // As numbers the column goes 0, 1, 2, 3. A text sort would give the same order here only because
  // every value is a single digit.
  EXPECT_THAT(Column(pages::kHistoryFound), ElementsAre("0", "1", "2", "3"));
  QHeaderView* header = widget_->list()->horizontalHeader();
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), pages::kHistoryFound);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeading(widget_->list(), pages::kHistoryFound);
  EXPECT_THAT(Column(pages::kHistoryFound), ElementsAre("3", "2", "1", "0"));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // "Spy Recovered" orders nothing; the arrow stays where the order is.
  ClickHeading(widget_->list(), pages::kHistoryRecovered);
  EXPECT_THAT(Column(pages::kHistoryFound), ElementsAre("3", "2", "1", "0"));
  EXPECT_EQ(header->sortIndicatorSection(), pages::kHistoryFound);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // Only the last scan of each machine, through the combo and Show.
  ASSERT_TRUE(ChooseItem(widget_->history_combo(), "Only Last Scan History"));
  EXPECT_EQ(page_.history_option(), pages::HistoryOption::kLastScan);
  widget_->show_button()->click();
  // After Show, each machine keeps only its newest scan: PC1's index-0 scan with 2 finds, and PC2
  // with 0. The reload also clears the sort arrow.
  EXPECT_THAT(Column(pages::kHistoryMachine), ElementsAre("PC1", "PC2"));
  EXPECT_THAT(Column(pages::kHistoryFound), ElementsAre("2", "0"));
  EXPECT_FALSE(header->isSortIndicatorShown());

  // One machine alone.
  ClickTreeLabel(widget_->tree_view(), page_.tree().FindMachine("PC2"));
  EXPECT_THAT(Column(pages::kHistoryMachine), ElementsAre("PC2"));
}

TEST_F(ScanHistoryWidgetTest, ExportOpensTheFileAndClearAllEmptiesTheStore) {
  AddScan("PC1", 0, "10:00:00", {{"File", "Alpha", "C:\\a.exe"}});
  // A second, older PC1 scan is added, so the list shows two rows while the export must write one.
  AddScan("PC1", 3, "10:00:00", {{"File", "Alpha", "C:\\a.exe"}});
  std::vector<std::string> opened;
  // The opener here is set on the widget. It is called before `click()` returns, which is why the
  // vector is checked right after the click with no pumping.
  widget_->SetOpener([&](const std::string& path) { opened.push_back(path); });
  ClickTreeLabel(widget_->tree_view(), page_.tree().FindMachine("PC1"));
  ASSERT_EQ(widget_->list()->model()->rowCount(), 2);

  ASSERT_TRUE(ChooseItem(widget_->history_combo(), "Only Last Scan History"));
  widget_->export_button()->click();
  ASSERT_THAT(opened, ElementsAre(std::string(pages::testing::kRoot) + "\\ExportScanHistory.txt"));
  std::ifstream in(Real("ExportScanHistory.txt"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_THAT(bytes.str(), HasSubstr("SCAN HISTORY OF SPYWARES"));
  // The file holds the header plus exactly one line, built from `rows()[0]`. The export follows
  // the combo's "Only Last Scan History", not the two rows in the list.
  EXPECT_EQ(bytes.str().size(),
            pages::ScanHistoryPage::ExportHeader().size() + pages::ScanHistoryPage::ExportLine(page_.rows()[0]).size())
      << "one scan exported";
  EXPECT_EQ(widget_->list()->model()->rowCount(), 2) << "the export leaves the list as it is";

  ASSERT_TRUE(ChooseItem(widget_->clear_combo(), "Clear All"));
  EXPECT_EQ(page_.clear_option(), pages::HistoryClearOption::kClearAll);
  // Drains earlier status lines, so only those produced by the clear are compared.
  lines_.Take();
  widget_->clear_button()->click();
  EXPECT_EQ(widget_->list()->model()->rowCount(), 0);
  // Clearing everything empties the list. Two status lines follow: one for PC1's history being
  // cleared, then one saying no history is left to show.
  EXPECT_THAT(lines_.Take(), ElementsAre("[PC1] Scan History is cleared.", "Scan History not available"));
}

}  // namespace
}  // namespace vxadmin::ui
