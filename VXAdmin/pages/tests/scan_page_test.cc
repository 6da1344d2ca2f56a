// The scan page without a network: what it does before any worker runs.
#include "VXAdmin/pages/scan_page.h"

#include <gmock/gmock.h>

#include "VXAdmin/shell/status_list.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::pages {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::Not;

class ScanPageTest : public ::testing::Test {
 protected:
  platform::testing::TempHost host_;
  StatusList status_;
  Console console_{&status_, AppSettings{}};
  // Built without a found-spy map or an exclusion list.
  ScanPage page_{console_, nullptr, nullptr};
};

TEST_F(ScanPageTest, BusyClientsAreCountedAsFailedAndARunWithoutWorkersStillEnds) {
  page_.tree().Fill({{1, "Lab", 0}, {0, "pc1", 0}, {0, "pc2", 0}});
  for (const char* pc : {"pc1", "pc2"}) page_.tree().SetChecked(page_.tree().FindMachine(pc), true);
  // A client already shown as scheduled or busy is not scanned: it counts as failed, keeps its
  // image, and no worker starts for it.
  page_.tree().SetImage(page_.tree().FindMachine("pc1"), kImageScheduled);
  page_.tree().SetImage(page_.tree().FindMachine("pc2"), kImageBusy);
  ASSERT_TRUE(page_.StartScan());
  // With no worker started, the run still ends and the page goes back to idle.
  page_.WaitIdle();
  EXPECT_EQ(page_.state(), ScanPage::State::kIdle);
  EXPECT_EQ(page_.counts_text(), "Succeeded :0  Failed :2  Total :2");
  EXPECT_EQ(page_.tree().Image(page_.tree().FindMachine("pc1")), kImageScheduled);
  EXPECT_EQ(page_.tree().Image(page_.tree().FindMachine("pc2")), kImageBusy);
  EXPECT_TRUE(page_.IsEnabled(ScanPage::kScanButton));
  EXPECT_TRUE(page_.IsEnabled(ScanPage::kInstallButton));
  EXPECT_FALSE(page_.IsEnabled(ScanPage::kStopButton));
  EXPECT_EQ(page_.progress().position, 0);
  // No "Initiating scan" line shows that no client was contacted.
  EXPECT_THAT(status_.Lines(), Not(Contains(EndsWith("Initiating scan... "))));
}

TEST_F(ScanPageTest, NothingStartsWithoutCheckedMachines) {
  // With an empty tree, both starts are refused and each adds a status line.
  EXPECT_FALSE(page_.StartScan());
  EXPECT_FALSE(page_.StartInstallUpdate());
  page_.tree().Fill({{1, "Lab", 0}, {0, "pc1", 0}});
  // Once the tree has a machine but nothing is checked, the refusal gives a different, third line.
  EXPECT_FALSE(page_.StartScan());
  std::vector<std::string> lines = status_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith("No machines available in the tree! Please use the 'Select Clients' button in "
                                 "the 'Options' tab to select client machines!"));
  EXPECT_THAT(lines[2], EndsWith("Please select the machine(s) , using the check box in the tree!"));
  EXPECT_EQ(page_.state(), ScanPage::State::kIdle);
  EXPECT_TRUE(page_.IsEnabled(ScanPage::kScanButton));
  EXPECT_FALSE(page_.IsEnabled(ScanPage::kStopButton));
}

}  // namespace
}  // namespace vxadmin::pages
