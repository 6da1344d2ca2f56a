// The scan page driven through its widgets against a lab of two clients:
// the real agent with a real definition database and planted spyware.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/shell/status.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/console_core.h"
#include "VXAdmin/ui/main_window.h"
#include "VXAdmin/ui/scan_page_widget.h"
#include "VXAdmin/ui/status_list_widget.h"
#include "VXAdmin/ui/tests/ui_test_support.h"
#include "hostd/testing/running_daemon.h"
#include "platform/pause.h"

namespace vxadmin::ui {
namespace {

using namespace vxadmin::ui::testing;

class ScanPageWidgetLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 2; }
  void SetUp() override {
    EnsureApplication();
    LabTest::SetUp();
    if (HasFatalFailure()) return;
    StageInstallation();
    ASSERT_TRUE(WriteClientList({{kClientListGroup, "Lab", 0}, {0, "pc1", 0}, {0, "pc2", 0}}));
  }
  void TearDown() override {
    window_.reset();
    SetStatusSink(&sink_);
    core_.reset();
    LabTest::TearDown();
  }
  void OpenConsole() {
    core_ = std::make_unique<ConsoleCore>();
    SetStatusSink(&core_->status_list());
    window_ = std::make_unique<MainWindow>(core_.get());
    window_->show();
    window_->ReloadTrees();
    page_ = qobject_cast<ScanPageWidget*>(window_->page(0));
    ASSERT_NE(page_, nullptr);
  }
  // Real definitions with one made-up spy, shipped with the agent to
  // `host`, and the spy planted there.
  void InstallAgentWithSpyware(const std::string& host) {
    const std::string db = dir_.path() + "/spies.db";
    std::string out;
    ASSERT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("vxdbtool"), "sample", "--spies", "1",
                                             "--seed", "3", "--out", db},
                                            {}, &out))
        << out;
    std::filesystem::copy_file(db, Installed("VXCESpylist.db"), std::filesystem::copy_options::overwrite_existing);
    client::ClientConnection c(host, "RemoteAdminCheckVersionPipe");
    ASSERT_TRUE(c.ConnectShare());
    ASSERT_TRUE(c.CopyFileToRemoteMachine(vxadmin::testing::kInstalledPath, "VXCESpylist.db", false));
    InstallAgent(host);
    ASSERT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("lab"), "plant", lab_, host, "--db", db}, {},
                                            &out))
        << out;
  }
  // Checks `host` in the page's tree with a click on its label.
  void ClickMachine(const std::string& host) {
    ClientTreeView* tree = page_->tree_view();
    QTreeWidgetItem* item = tree->ItemOf(page_->model()->tree().FindMachine(host));
    ASSERT_NE(item, nullptr);
    QRect rect = tree->visualItemRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + rect.height() * 2 + 12,
                                                                    rect.center().y()));
    ASSERT_EQ(item->checkState(0), Qt::Checked);
  }
  // Whether a status line from line `from` on holds `part`.
  bool StatusShows(const std::string& part, int from = 0) {
    StatusListWidget* list = window_->status_list();
    for (int i = from; i < list->count(); ++i)
      if (list->item(i)->text().toStdString().find(part) != std::string::npos) return true;
    return false;
  }
  QString Cell(int row, int column) {
    QAbstractItemModel* m = page_->results()->model();
    return m->data(m->index(row, column)).toString();
  }

  std::unique_ptr<ConsoleCore> core_;
  std::unique_ptr<MainWindow> window_;
  ScanPageWidget* page_ = nullptr;
};

TEST_F(ScanPageWidgetLabTest, AQuarantineScanShowsTheRowsThenAStopPutsTheClientBack) {
  InstallAgentWithSpyware("pc1");
  ASSERT_TRUE(Vxhost("pc1", {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD",
                             "/d", "0"}));
  OpenConsole();
  ClickMachine("pc1");
  page_->on_detection()->button(2)->click();  // Quarantine
  page_->scan_button()->click();
  EXPECT_FALSE(page_->scan_button()->isEnabled());
  EXPECT_TRUE(page_->stop_button()->isEnabled());

  // The run ends with the client's findings in the list, quarantined.
  ASSERT_TRUE(PumpUntil([&] { return page_->scan_button()->isEnabled() && page_->results()->model()->rowCount() > 0; },
                        60000));
  EXPECT_TRUE(StatusShows("Scanning Finished."));
  EXPECT_EQ(page_->counts_label()->text(), "Succeeded :1  Failed :0  Total :1");
  const int rows = page_->results()->model()->rowCount();
  for (int r = 0; r < rows; ++r) {
    EXPECT_EQ(Cell(r, 0).toLower(), "pc1");
    // A running spy is ended, not quarantined; its files are quarantined.
    EXPECT_EQ(Cell(r, 5), Cell(r, 2) == "Process" ? "Deleted" : "Quarantined") << Cell(r, 4).toStdString();
  }
  EXPECT_EQ(page_->total_label()->text(), QString("Total no. of Spyware(s): %1").arg(rows));
  EXPECT_EQ(page_->model()->tree().Image(page_->model()->tree().FindMachine("pc1")), kImageSpyware);
  // Select All checks every row through the page.
  page_->select_all()->click();
  auto* model = page_->results()->model();
  for (int r = 0; r < rows; ++r) EXPECT_EQ(model->data(model->index(r, 0), Qt::CheckStateRole), Qt::Checked);

  // A scan that lasts, stopped from the page.
  ASSERT_TRUE(Vxhost("pc1", {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD",
                             "/d", "100000"}));
  // The agent that ran the first scan still holds the old scale until it
  // reads the registry again; without the wait the scan ran unpaused and
  // could end before the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(platform::kPauseScaleRefreshMs + 200));
  const int before = window_->status_list()->count();
  page_->scan_button()->click();
  ASSERT_TRUE(PumpUntil([&] { return StatusShows("Starting scan...", before); }, 30000));
  page_->stop_button()->click();
  EXPECT_TRUE(PumpUntil([&] { return StatusShows("Scanning stopped!", before); }));
  EXPECT_EQ(page_->model()->tree().Image(page_->model()->tree().FindMachine("pc1")), kImageIdle);
  EXPECT_TRUE(page_->scan_button()->isEnabled());
  EXPECT_FALSE(page_->stop_button()->isEnabled());
}

}  // namespace
}  // namespace vxadmin::ui
