// Spy operations over the log pipe of a lab client whose agent really
// scanned planted spyware, and what they change in the console's store.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/store/client_log_store.h"
#include "VXAdmin/store/scan_log_key.h"
#include "VXAdmin/store/spy_operation.h"
#include "VXAgent/pipes/records.h"
#include "common/config.h"
#include "common/string_map_file.h"
#include "hostd/testing/running_daemon.h"
#include "platform/strings.h"

namespace vxadmin::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace rec = vxagent::records;
namespace fs = std::filesystem;

constexpr const char* kRoot = vxadmin::testing::kInstalledPath;

class SpyOperationLabTest : public vxadmin::testing::LabTest {
 protected:
  void SetUp() override {
    LabTest::SetUp();
    if (HasFatalFailure()) return;
    StageInstallation();
    ASSERT_NO_FATAL_FAILURE(InstallAgentsWithPlantedSpyware({"PC1"}));
  }

  common::CConfig* History() {
    history_ = std::make_unique<common::CConfig>();
    history_->SetDecryptOnLoad(false);
    std::string bytes;
    std::ifstream in(Installed("ScanHistory/PC1.ini"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    history_->ParseContent(ss.str());
    history_->ClearDirty();
    return history_.get();
  }

  // The rows of the store's last scan of PC1, as a page lists them.
  std::vector<SpyOperationRow> LastScanRows(common::StringMap* log) {
    const std::string last = History()->GetValue("Date", "LASTSCAN");
    const std::string file = layout_.ScanLogFile("PC1", last);
    EXPECT_TRUE(common::ReadStringMapFile(file, log));
    std::vector<SpyOperationRow> rows;
    for (const auto& [key, status] : *log) {
      ScanLogKey k = ParseScanLogKey(key);
      SpyOperationRow row{k.date_time, k.type, k.spy, k.item, "", file, false};
      if (platform::EqualsIgnoreCase(k.type, "Cookie")) {
        size_t dollar = k.item.find('$');
        row.item = k.item.substr(0, dollar);
        row.cookie_path = dollar == std::string::npos ? "" : k.item.substr(dollar + 1);
      }
      EXPECT_EQ(ScanLogKeyOf(row), key);
      rows.push_back(row);
    }
    return rows;
  }

  StoreLayout layout_{kRoot};
  AllSpyFoundMap all_;
  std::unique_ptr<common::CConfig> history_;
};

TEST_F(SpyOperationLabTest, QuarantineThenRecoverOneUpdatesTheLogAndTheLastScansCounts) {
  ASSERT_NO_FATAL_FAILURE(ScanOverPipe("PC1"));
  ClientLogStore store(layout_, &all_, CollectionOptions{0});
  store.GetScanHistoryFromRemotePC("PC1");
  common::StringMap log;
  std::vector<SpyOperationRow> rows = LastScanRows(&log);
  ASSERT_GE(rows.size(), 3u);
  for (const auto& [key, status] : log) EXPECT_EQ(status, "Detected") << key;
  const std::string last = History()->GetValue("Date", "LASTSCAN");

  // Nothing checked: the agent is asked and let go, no line, nothing stored.
  SpyOperationOptions quiet;
  quiet.per_row_pause_ms = 0;
  int steps = 0;
  quiet.step = [&] { ++steps; };
  SpyOperationOutcome none =
      RunSpyOperation(layout_, "PC1", rows, SpyOperationKind::kQuarantine, SpyOperationTexts::ScanPage(), &sink_, quiet);
  EXPECT_TRUE(none.reached);
  EXPECT_THAT(none.done, IsEmpty());
  EXPECT_EQ(steps, static_cast<int>(rows.size()) + 1);
  EXPECT_THAT(sink_.Take(), IsEmpty());

  // Quarantine everything that is not a process; processes are ended and deleted.
  for (auto& r : rows) r.checked = true;
  SpyOperationOutcome q =
      RunSpyOperation(layout_, "PC1", rows, SpyOperationKind::kQuarantine, SpyOperationTexts::ScanPage(), &sink_, quiet);
  EXPECT_TRUE(q.reached);
  EXPECT_EQ(q.failed, 0);
  EXPECT_EQ(q.succeeded, static_cast<int>(rows.size()));
  EXPECT_EQ(q.done.size(), rows.size());
  EXPECT_THAT(sink_.Take(), ElementsAre("[PC1] " + std::to_string(rows.size()) + " spywares Quarantined successfully " +
                                        (q.restart_required ? " (Restart Required)" : "")));
  common::StringMap after;
  ASSERT_TRUE(common::ReadStringMapFile(rows[0].file, &after));
  ASSERT_EQ(after.size(), log.size());
  for (const auto& [key, status] : after)
    EXPECT_EQ(status, ParseScanLogKey(key).type == "Process" ? "Deleted" : "Quarantined") << key;
  EXPECT_EQ(History()->GetInt("Quarantined", last), static_cast<int>(rows.size()));

  // Recover one quarantined file or folder: only it changes.
  size_t pick = rows.size();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].type == "File" || rows[i].type == "Folder") pick = i;
  ASSERT_LT(pick, rows.size());
  std::vector<SpyOperationRow> one = {rows[pick]};
  SpyOperationOutcome r =
      RunSpyOperation(layout_, "PC1", one, SpyOperationKind::kRecover, SpyOperationTexts::LogPage(), &sink_, quiet);
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_THAT(sink_.Take(), ElementsAre("[PC1] 1 spywares Recovered successfully "));
  ASSERT_TRUE(common::ReadStringMapFile(rows[0].file, &after));
  EXPECT_EQ(after.at(ScanLogKeyOf(rows[pick])), "Recovered");
  EXPECT_EQ(History()->GetInt("Recovered", last), 1);
  EXPECT_EQ(History()->GetInt("Quarantined", last), static_cast<int>(rows.size()));

  // The agent carries out every order it knows (what it cannot finish now
  // waits for the next start), so a second recovery counts once more.
  RunSpyOperation(layout_, "PC1", one, SpyOperationKind::kRecover, SpyOperationTexts::LogPage(), &sink_, quiet);
  EXPECT_THAT(sink_.Take(), ElementsAre("[PC1] 1 spywares Recovered successfully "));
  EXPECT_EQ(History()->GetInt("Recovered", last), 2);

  // A machine that cannot be reached gets the connection's own line.
  SpyOperationOutcome gone =
      RunSpyOperation(layout_, "PC9", one, SpyOperationKind::kRecover, SpyOperationTexts::LogPage(), &sink_, quiet);
  EXPECT_FALSE(gone.reached);
  EXPECT_THAT(sink_.Take(), ElementsAre("[PC9] Connection failed! Double click here to run Host Audit!"));
}

}  // namespace
}  // namespace vxadmin::store
