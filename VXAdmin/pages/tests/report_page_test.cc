/*
 * Tests the report page. Generate finds the installation folder through the InstalledPath value
 * under the settings key, writes the chosen report there as HTML on a worker, hands the file path
 * to the opener, and re-enables every control when it is done. Without that folder nothing starts
 * and the page logs a status line. The From and To pickers keep dates within a fixed range around
 * today.
 */
#include "VXAdmin/pages/report_page.h"

#include <gmock/gmock.h>

#include "VXAdmin/shell/status_list.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::pages {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;

class ReportPageTest : public ::testing::Test {
 protected:
  // Stores InstalledPath in the registry of the temporary host and creates the folder; Generate
  // needs both to write its file.
  void UseInstallationFolder() {
    platform::RegKey key;
    ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess), 0u);
    key.WriteString("InstalledPath", "C:\\Veltrix");
    ASSERT_TRUE(platform::CreateDirectory("C:\\Veltrix"));
  }

  // Declared first so it is built before the status list and the console that use it.
  platform::testing::TempHost host_;
  StatusList status_;
  Console console_{&status_, AppSettings{}};
};

TEST_F(ReportPageTest, AButtonWritesTheReportOnAWorkerAndEnablesThePageAfter) {
  UseInstallationFolder();
  ReportPage page(console_);
  std::string opened;
  page.SetOpener([&](const std::string& path) { opened = path; });
  // Generate returns true once the worker is started; WaitIdle then blocks until the report is
  // written and the opener has been called.
  ASSERT_TRUE(page.Generate(reports::ReportKind::kSpyFoundSummary));
  page.WaitIdle();
  EXPECT_FALSE(page.running());
  for (int c = 0; c < ReportPage::kControlCount; ++c) EXPECT_TRUE(page.IsEnabled(c)) << c;
  // The file name follows the report kind and lands in the installation folder.
  EXPECT_EQ(opened, "C:\\Veltrix\\SpyFoundSummary.htm");
  std::string html;
  ASSERT_TRUE(platform::ReadFileToString(opened, &html));
  EXPECT_EQ(html.rfind("<html><head><title>SPy Found Summary</title></head><body>", 0), 0u);
  EXPECT_THAT(html, EndsWith("</table></td></tr></table></td></tr></table></td></tr></table></body></html>"));
  EXPECT_THAT(status_.Lines(), Contains(EndsWith("Finished generating the report!")));
}

TEST_F(ReportPageTest, NothingStartsWithoutAnInstallationFolderAndPickersKeepTheirRange) {
  ReportPage page(console_);
  EXPECT_FALSE(page.Generate(reports::ReportKind::kTopTenInfectedMachines));
  // The failed start leaves the button of that report kind enabled.
  EXPECT_TRUE(page.IsEnabled(static_cast<int>(reports::ReportKind::kTopTenInfectedMachines)));
  EXPECT_THAT(status_.Lines(), Contains(EndsWith("Installation path not found! Please reinstall the setup!")));

  const OleDate today = OleDate::Now();
  // Thirty days back is the earliest From accepted; 31 days back and a To of tomorrow are refused
  // and leave the stored date unchanged.
  EXPECT_TRUE(page.SetFrom(today.DateOnly().AddDays(-30)));
  EXPECT_FALSE(page.SetFrom(today.DateOnly().AddDays(-31)));
  EXPECT_FALSE(page.SetTo(today.DateOnly().AddDays(1)));
  EXPECT_EQ(page.from(), today.DateOnly().AddDays(-30));
}

}  // namespace
}  // namespace vxadmin::pages
