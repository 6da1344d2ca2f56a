// The "Log Management" tab against a lab of two clients: items that real
// scans found and the console collected are quarantined through the page's
// widgets, and the request reaches the agent of the checked row only.
#include <QPushButton>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/store/client_log_store.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/log_page_widget.h"
#include "VXAdmin/ui/tests/page_widget_testing.h"
#include "VXAgent/pipes/records.h"
#include "common/string_map_file.h"
#include "hostd/testing/running_daemon.h"
#include "platform/strings.h"

namespace vxadmin::ui {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace vxadmin::ui::testing;
namespace rec = vxagent::records;

class LogWidgetLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 2; }

  void SetUp() override {
    LabTest::SetUp();
    if (HasFatalFailure()) return;
    StageInstallation();
    // The threat popup's pages (a row under the pointer shows one).
    std::filesystem::copy_file(hostd::testing::BinPath("ThreatInfo.chm"), Installed("ThreatInfo.chm"));
    ASSERT_NO_FATAL_FAILURE(InstallAgentsWithPlantedSpyware({"PC1", "PC2"}));
    for (const char* host : {"PC1", "PC2"}) ASSERT_NO_FATAL_FAILURE(ScanAndCollect(host));
    sink_.Take();
    App();
    console_ctx_ = std::make_unique<Console>(&sink_, Settings());
    page_ = std::make_unique<pages::LogPage>(*console_ctx_);
    page_->tree().Fill({{1, "Lab", 0}, {0, "PC1", 0}, {0, "PC2", 0}});
    frame_ = std::make_unique<QWidget>();
    gate_ = std::make_unique<UiGate>(frame_.get());
    widget_ = new LogPageWidget(gate_.get(), page_.get(), frame_.get());
    widget_->Attach();
    frame_->resize(1100, 650);
    widget_->resize(1100, 650);
    frame_->show();
    Pump(20);
  }

  void TearDown() override {
    if (gate_) gate_->Close();
    frame_.reset();
    page_.reset();
    gate_.reset();
    LabTest::TearDown();
  }

  // A log-only quick scan over the scan pipe up to "Finish", then the
  // collection that follows a scan.
  void ScanAndCollect(const std::string& host) {
    ASSERT_NO_FATAL_FAILURE(ScanOverPipe(host));
    store::ClientLogStore collect(store::StoreLayout(vxadmin::testing::kInstalledPath), nullptr,
                                  store::CollectionOptions{0});
    collect.GetScanHistoryFromRemotePC(host);
  }

  // The real path of a Windows path of a lab client.
  std::string ClientPath(const std::string& host, const std::string& windows_path) {
    std::string out;
    hostd::testing::RunProgram({hostd::testing::BinPath("vxhost"), "--root", Root(host), "path", windows_path}, {},
                               &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  std::unique_ptr<Console> console_ctx_;
  std::unique_ptr<pages::LogPage> page_;
  std::unique_ptr<QWidget> frame_;
  std::unique_ptr<UiGate> gate_;
  LogPageWidget* widget_ = nullptr;
};

TEST_F(LogWidgetLabTest, QuarantineOfACheckedRowReachesItsAgentOnly) {
  ClickTreeLabel(widget_->tree_view(), page_->tree().TopLevel()[0]);  // both machines, last scans
  QTableView* list = widget_->list();
  const int rows = list->model()->rowCount();
  int file_row = -1;
  bool pc2_rows = false;
  for (int r = 0; r < rows; ++r) {
    const QString machine = CellText(list, r, pages::kLogMachine);
    pc2_rows |= machine == "PC2";
    if (file_row < 0 && machine == "PC1" && CellText(list, r, pages::kLogSpyType) == "File") file_row = r;
  }
  ASSERT_GE(file_row, 0) << "the scan of PC1 found a file";
  ASSERT_TRUE(pc2_rows);
  const std::string worm = CellText(list, file_row, pages::kLogWorm).toStdString();
  const std::string planted = ClientPath("pc1", worm);
  ASSERT_TRUE(std::filesystem::exists(planted)) << planted;
  const std::string log_file = CellText(list, file_row, pages::kLogFile).toStdString();

  ClickRowCheck(list, file_row);
  ASSERT_TRUE(widget_->quarantine_button()->isEnabled());
  widget_->quarantine_button()->click();
  EXPECT_FALSE(widget_->show_button()->isEnabled()) << "the page waits for its worker";
  ASSERT_TRUE(PumpUntil([&] { return widget_->show_button()->isEnabled(); }, 30000));

  const std::vector<std::string> lines = sink_.Take();
  EXPECT_THAT(lines, Contains(HasSubstr("[PC1] 1 spywares Quarantined successfully"))) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines, Not(Contains(HasSubstr("[PC2] ")))) << "PC2 had no checked row";
  EXPECT_EQ(list->model()->rowCount(), rows - 1) << "the quarantined row leaves the list";
  for (int r = 0; r < list->model()->rowCount(); ++r)
    if (CellText(list, r, pages::kLogMachine) == "PC1") {
      EXPECT_NE(CellText(list, r, pages::kLogWorm).toStdString(), worm);
    }
  // The agent quarantined the file in place (under another name).
  EXPECT_FALSE(std::filesystem::exists(planted)) << planted;
  // The store records it.
  common::StringMap log;
  ASSERT_TRUE(common::ReadStringMapFile(log_file, &log));
  int quarantined = 0;
  for (const auto& [key, status] : log)
    if (key.find(worm) != std::string::npos) quarantined += status == "Quarantined";
  EXPECT_EQ(quarantined, 1);
}

}  // namespace
}  // namespace vxadmin::ui
