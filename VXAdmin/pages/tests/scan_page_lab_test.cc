// The scan page against a lab network: real daemons, the real agent with a
// real definition database and planted spyware.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/pages/scan_page.h"
#include "VXAdmin/shell/status_list.h"
#include "VXAdmin/store/stored_history.h"
#include "hostd/testing/running_daemon.h"
#include "platform/file.h"
#include "platform/pause.h"

namespace vxadmin::pages {
namespace {

using ::testing::Contains;
using ::testing::Not;
using vxadmin::testing::kInstalledPath;

// Status lines without their time stamps; lets a test wait for a line.
class Lines {
 public:
  // Drops everything up to the first space, the time stamp; a line without a space is kept whole,
  // since npos plus one is 0.
  explicit Lines(StatusList* list) {
    list->SetLineObserver([this](const std::string& line) {
      std::lock_guard<std::mutex> l(mu_);
      lines_.push_back(line.substr(line.find(' ') + 1));
      cv_.notify_all();
    });
  }
  // Returns a copy under the lock, because the observer appends from whatever thread writes the
  // status line.
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> l(mu_);
    return lines_;
  }
  // Rechecks every line received so far on each wake-up, so a line that arrived before the call
  // also counts; gives false after ms, 20 s by default.
  bool WaitFor(const std::string& part, int ms = 20000) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] {
      for (const auto& line : lines_)
        if (line.find(part) != std::string::npos) return true;
      return false;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class ScanPageLabTest : public vxadmin::testing::LabTest {
 protected:
  // Two lab clients, pc1 and pc2.
  int Clients() const override { return 2; }

  void SetUp() override {
    LabTest::SetUp();
    // If the lab failed to start, the page is not built and the test body's assertions fail
    // instead.
    if (HasFatalFailure()) return;
    console_model_ = std::make_unique<Console>(&status_, Settings());
    page_ = std::make_unique<ScanPage>(*console_model_, &all_spy_found_, &excluded_);
    // Short waits make the connection attempts to pc2, which has no agent, fail quickly.
    client::ConnectionTimeouts quick;
    quick.pipe_wait_ms = 3000;
    quick.service_wait_ms = 5000;
    quick.service_poll_ms = 50;
    page_->SetConnectionTimeouts(quick);
    page_->tree().Fill({{1, "Lab", 0}, {0, "pc1", 0}, {0, "pc2", 0}});
  }
  void TearDown() override {
    // The page goes first, so it is destroyed while the lab it talks to still exists.
    page_.reset();
    LabTest::TearDown();
  }

  // Real definitions with one made-up spy, shipped with the agent to pc1,
  // and the spy planted there. Returns the number of traces planted.
  int InstallAgentWithSpyware(const std::string& host) {
    const std::string db = dir_.path() + "/spies.db";
    std::string out;
    // A fixed seed and one spy give the same sample database on every run.
    EXPECT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("vxdbtool"), "sample", "--spies", "1",
                                             "--seed", "3", "--out", db},
                                            {}, &out))
        << out;
    // The database goes into the console's installation folder and over the share into pc1's
    // installed path before the agent is installed.
    std::filesystem::copy_file(db, Installed("VXCESpylist.db"), std::filesystem::copy_options::overwrite_existing);
    client::ClientConnection c(host, "RemoteAdminCheckVersionPipe");
    EXPECT_TRUE(c.ConnectShare());
    EXPECT_TRUE(c.CopyFileToRemoteMachine(kInstalledPath, "VXCESpylist.db", false));
    InstallAgent(host);
    EXPECT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("lab"), "plant", lab_, host, "--db", db}, {},
                                            &out))
        << out;
    int planted = 0;
    // The rfind at position 0 is a prefix test, and the bool adds 0 or 1, so planted counts the
    // output lines starting with "planted\t".
    for (std::istringstream in(out); std::getline(in, out);) planted += out.rfind("planted\t", 0) == 0;
    return planted;
  }

  TreeItemId Item(const std::string& host) { return page_->tree().FindMachine(host); }
  void Check(const std::string& host) { page_->tree().SetChecked(Item(host), true); }

  store::AllSpyFoundMap all_spy_found_;
  ExcludeList excluded_;
  StatusList status_;
  Lines lines_{&status_};
  std::unique_ptr<Console> console_model_;
  std::unique_ptr<ScanPage> page_;
  int planted_ = 0;
};

TEST_F(ScanPageLabTest, ARunScansEachCheckedClientCollectsAndCounts) {
  planted_ = InstallAgentWithSpyware("pc1");
  ASSERT_GT(planted_, 0);
  // A pause scale of 0 keeps the agent's scan on pc1 from dragging on.
  ASSERT_TRUE(Vxhost("pc1", {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD",
                             "/d", "0"}));
  Check("pc1");
  // pc2 has no agent, so it should end up counted as failed.
  Check("pc2");  // no agent there

  ASSERT_TRUE(page_->StartScan());
  EXPECT_FALSE(page_->IsEnabled(ScanPage::kScanButton));
  // While a run is active, a second StartScan is refused.
  EXPECT_FALSE(page_->StartScan());  // one run at a time
  page_->WaitIdle();

  EXPECT_EQ(page_->state(), ScanPage::State::kIdle);
  EXPECT_EQ(page_->tree().Image(Item("pc1")), kImageSpyware);
  EXPECT_EQ(page_->tree().Image(Item("pc2")), kImageFailed);
  EXPECT_EQ(page_->counts_text(), "Succeeded :1  Failed :1  Total :2");
  EXPECT_EQ(page_->found_hosts(), std::vector<std::string>{"pc1"});
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kScanButton));
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kInstallButton));
  EXPECT_FALSE(page_->IsEnabled(ScanPage::kStopButton));
  // The progress bar returns to 0 when the run ends.
  EXPECT_EQ(page_->progress().position, 0);

  std::vector<std::string> lines = lines_.All();
  EXPECT_THAT(lines, Contains("[pc1] Initiating scan... "));
  // This line carries the machine name in upper case, unlike the page's own lowercase "[pc1]"
  // lines.
  EXPECT_THAT(lines, Contains("[PC1] Starting scan..."));
  EXPECT_THAT(lines, Contains("[pc1] Scanning Finished."));
  EXPECT_THAT(lines, Contains(::testing::HasSubstr("[pc2] does not have client service installed!")));
  EXPECT_THAT(lines, Not(Contains("[pc2] Scanning Finished.")));

  // Collected: the client's history and logs are in the store and gone
  // from the client; the found spies are known to the exclusion page.
  const store::StoreLayout layout(kInstalledPath);
  // The newest scan section names both the collected log file and the history entry read at the
  // end of the test.
  const std::string last = store::LastScanSection(layout, "pc1");
  ASSERT_FALSE(last.empty());
  EXPECT_TRUE(platform::PathFileExists(layout.ScanLogFile("pc1", last)));
  // After collection the client's history file is gone from its System32 folder.
  EXPECT_FALSE(platform::PathFileExists("\\\\pc1\\ADMIN$\\System32\\ScanHistory.ini"));
  EXPECT_GT(all_spy_found_.size(), 0u);

  // The results: every item of pc1's last scan, only logged.
  ASSERT_EQ(page_->row_count(), static_cast<size_t>(planted_));
  EXPECT_EQ(page_->total_text(), "Total no. of Spyware(s): " + std::to_string(planted_));
  for (size_t r = 0; r < page_->row_count(); ++r) {
    EXPECT_EQ(page_->Cell(r, kLogMachine), "pc1");
    EXPECT_EQ(page_->Cell(r, kLogStatus), "Detected");
  }
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kDeleteButton));
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kQuarantineButton));
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kSelectAll));

  // Recover fits no logged item; quarantine does.
  EXPECT_FALSE(page_->StartSpyOperation(ScanSpyOperation::kQuarantine));
  EXPECT_THAT(lines_.All(), Contains("Please select the spyware you want to quarantine!"));
  page_->SetSelectAll(true);
  // Every row is only logged, so Recover does not apply to the selection and is refused.
  EXPECT_FALSE(page_->StartSpyOperation(ScanSpyOperation::kRecover));
  EXPECT_THAT(lines_.All(), Contains("Cannot recover the selected spyware! The operation is invalid for the "
                                     "currently selected spywares!"));
  ASSERT_TRUE(page_->StartSpyOperation(ScanSpyOperation::kQuarantine));
  page_->WaitIdle();
  EXPECT_EQ(page_->row_count(), static_cast<size_t>(planted_));
  for (size_t r = 0; r < page_->row_count(); ++r) {
    const std::string status = page_->Cell(r, kLogStatus);
    // Traces of type Process end as "Deleted"; every other trace ends as "Quarantined".
    EXPECT_TRUE(status == "Quarantined" || (page_->Cell(r, kLogSpyType) == "Process" && status == "Deleted"))
        << page_->Cell(r, kLogWorm) << ": " << status;
  }
  EXPECT_THAT(lines_.All(), Contains(::testing::HasSubstr(" spywares Quarantined successfully ")));
  // The stored history's Quarantined count for the last scan equals the number planted.
  EXPECT_EQ(store::LoadStoredHistory(layout, "pc1")->GetInt("Quarantined", last), planted_);
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kScanButton));
}

TEST_F(ScanPageLabTest, InstallUpdateInstallsWhereNoAgentIsAndLeavesCurrentOnes) {
  StageInstallation();
  InstallAgent("pc1");  // current already
  Check("pc1");
  Check("pc2");  // never had the agent
  ASSERT_TRUE(page_->StartInstallUpdate());
  EXPECT_FALSE(page_->StartScan());
  page_->WaitIdle();
  EXPECT_EQ(page_->counts_text(), "Succeeded :2  Failed :0  Total :2");
  EXPECT_EQ(page_->tree().Image(Item("pc1")), kImageSucceeded);
  EXPECT_EQ(page_->tree().Image(Item("pc2")), kImageSucceeded);
  std::vector<std::string> lines = lines_.All();
  EXPECT_THAT(lines, Contains("[pc1] Checking connection!"));
  // pc1 already runs the current agent, so it is only checked, yet still counts as succeeded.
  EXPECT_THAT(lines, Contains("[pc1] Client is upto date!"));
  EXPECT_THAT(lines, Contains("[pc2] Client service installed and started successfully!"));
  EXPECT_TRUE(platform::PathFileExists("\\\\pc2\\ADMIN$\\System32\\VXAgent.exe"));
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kScanButton));
  EXPECT_FALSE(page_->IsEnabled(ScanPage::kStopButton));
  EXPECT_EQ(page_->state(), ScanPage::State::kIdle);
}

TEST_F(ScanPageLabTest, StopPutsScanningClientsBackAndEndsTheirWorkers) {
  ASSERT_GT(InstallAgentWithSpyware("pc1"), 0);
  // Pauses a thousand times their length: the agent's scan lasts.
  ASSERT_TRUE(Vxhost("pc1", {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD",
                             "/d", "100000"}));
  // An agent that read the scale before the change keeps it for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(platform::kPauseScaleRefreshMs + 200));
  Check("pc1");
  ASSERT_TRUE(page_->StartScan());
  // Waiting for the agent's start line makes Stop hit a client that is actually scanning.
  ASSERT_TRUE(lines_.WaitFor("[PC1] Starting scan..."));
  EXPECT_EQ(page_->tree().Image(Item("pc1")), kImageScanning);
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kStopButton));

  // Stop returns with the page already idle and the client's image reset, before the worker has
  // ended.
  page_->Stop();
  EXPECT_EQ(page_->state(), ScanPage::State::kIdle);
  EXPECT_EQ(page_->tree().Image(Item("pc1")), kImageIdle);
  EXPECT_THAT(lines_.All(), Contains("[pc1] Scanning stopped!"));
  EXPECT_TRUE(page_->IsEnabled(ScanPage::kScanButton));
  EXPECT_FALSE(page_->IsEnabled(ScanPage::kStopButton));
  // The worker's pipe was cancelled: it ends now, not when the scan does,
  // and leaves the page as Stop left it.
  page_->WaitIdle();
  EXPECT_EQ(page_->tree().Image(Item("pc1")), kImageIdle);
  EXPECT_THAT(lines_.All(), Not(Contains("[pc1] Client stopped responding! Double click here to run Host Audit!")));
  // The stopped client is counted neither as succeeded nor as failed, but it is in the total.
  EXPECT_EQ(page_->counts_text(), "Succeeded :0  Failed :0  Total :1");
}

}  // namespace
}  // namespace vxadmin::pages
