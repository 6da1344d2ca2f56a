// vxctl logs, history and monitor run as a program against a lab network:
// PC1's agent scanned planted spyware and the console collected its records.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/shell/client_list_file.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/shell/locale_date.h"
#include "VXAgent/pipes/records.h"
#include "common/string_map_file.h"
#include "hostd/testing/running_daemon.h"

namespace vxadmin::cli {
namespace {

namespace fs = std::filesystem;
using vxadmin::testing::kInstalledPath;

struct Outcome {
  int exit_code = -1;
  std::string text;  // standard output and error
  bool Has(const std::string& piece) const { return text.find(piece) != std::string::npos; }
  // Lines of vxctl's own output (not status lines "[HH:MM:SS] ...").
  std::vector<std::string> Own() const {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!(line.size() > 10 && line[0] == '[' && line[3] == ':' && line[9] == ']')) out.push_back(line);
    return out;
  }
};

class VxctlStoreVerbsLabTest : public vxadmin::testing::LabTest {
 protected:
  void SetUp() override {
    LabTest::SetUp();
    // Stops here when the lab did not come up, so nothing runs on a half-built network.
    if (HasFatalFailure()) return;
    StageInstallation();
    for (const char* host : {"console", "pc1"})
      ASSERT_TRUE(Vxhost(host, {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD",
                                "/d", "0"}));
    client::ClientConnection c("PC1", vxagent::records::kOptionsPipe);
    ASSERT_TRUE(c.UpdateClient());
    ASSERT_TRUE(WriteClientList({{kClientListGroup, "Lab", 0}, {0, "PC1", 0}}));
    std::string out;
    // Plants spyware on PC1 for the test's scan to find.
    int status = hostd::testing::RunProgram({hostd::testing::BinPath("lab"), "plant", lab_, "PC1"}, {}, &out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  }

  Outcome Vxctl(const std::vector<std::string>& args) {
    // Same launch as in the pages test: the shell merges standard error into the captured text,
    // and exec keeps vxctl's exit status.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", hostd::testing::BinPath("vxctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    int status = hostd::testing::RunProgram(argv, {"VX_HOST_ROOT=" + Root("console")}, &r.text);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
};

// Scans and collects once, then works through logs, history and monitor in an order where each
// step sees the store the previous one left.
TEST_F(VxctlStoreVerbsLabTest, LogsHistoryAndMonitorOverACollectedStore) {
  Outcome r = Vxctl({"scan", "PC1", "quick", "log"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  r = Vxctl({"collect", "PC1"});
  ASSERT_EQ(r.exit_code, 0) << r.text;

  // The last scan's detected items, numbered.
  r = Vxctl({"logs", "show", "PC1"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  std::vector<std::string> rows = r.Own();
  ASSERT_GE(rows.size(), 4u) << r.text;  // the header and at least three items
  EXPECT_EQ(rows[0], "#\tMachine Name\tThreat Level\tDate-Time\tSpy Type\tSpy Name\tWorm\tStatus\tCookieFilePath");
  // Items are numbered from 1, after the header.
  EXPECT_EQ(rows[1].substr(0, 6), "1\tPC1\t");
  EXPECT_TRUE(r.Has("\tDetected")) << r.text;
  const size_t items = rows.size() - 1;
  // A file or folder row to quarantine (a process would be deleted).
  size_t pick = 0;
  // The loop keeps overwriting pick, so the last file or folder row is chosen; 0 means there was
  // none.
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i].find("\tFile\t") != std::string::npos || rows[i].find("\tFolder\t") != std::string::npos) pick = i;
  ASSERT_NE(pick, 0u) << r.text;

  r = Vxctl({"logs", "recover", "PC1"});  // not offered for detected items
  EXPECT_EQ(r.exit_code, 2) << r.text;
  // A row number one past the last item is rejected as a usage error.
  r = Vxctl({"logs", "quarantine", "--rows", std::to_string(items + 1), "PC1"});
  EXPECT_EQ(r.exit_code, 2) << r.text;
  r = Vxctl({"logs", "quarantine", "--rows", std::to_string(pick), "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] [PC1] 1 spywares Quarantined successfully")) << r.text;
  EXPECT_TRUE(r.Has("\n1 of 1 rows done\n")) << r.text;
  r = Vxctl({"logs", "show", "--status", "Quarantined", "--period", "week", "PC1"});
  // The filtered view holds the header plus the one quarantined item.
  EXPECT_EQ(r.Own().size(), 2u) << r.text;
  r = Vxctl({"logs", "show", "PC1"});
  // The header plus items-1 remaining items gives items lines.
  EXPECT_EQ(r.Own().size(), items) << r.text;  // one item fewer is detected

  r = Vxctl({"logs", "export", "--status", "All", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has(std::string(kInstalledPath) + "\\LogReport.txt\n")) << r.text;
  EXPECT_TRUE(fs::exists(Installed("LogReport.txt")));

  r = Vxctl({"history", "show", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  ASSERT_EQ(r.Own().size(), 2u) << r.text;
  EXPECT_EQ(r.Own()[1].substr(0, 4), "PC1\t");
  // Spy Quarantined 1 (the operation above), Spy Recovered 0.
  const std::string row = r.Own()[1];
  // The last two tab-separated fields are the quarantined and recovered counts.
  EXPECT_EQ(row.substr(row.size() - 4), "\t1\t0") << row;
  r = Vxctl({"history", "export", "--scans", "last", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has(std::string(kInstalledPath) + "\\ExportScanHistory.txt\n")) << r.text;

  // Monitor: a day log on PC1, and a machine that cannot be reached.
  const std::string today = StoreDayText(OleDate::Now());
  const std::string folder = Root("pc1") + "/C/WINDOWS/system32/LiveMonitorLogFolder";
  fs::create_directories(folder);
  std::ofstream(folder + "/" + today + ".ps", std::ios::binary)
      << common::StringMapFile::Encode({{"[ " + today + " 09:03:07]  Spy Runner<C:\\Spy\\runner.exe>",
                                         "Process Terminated"}});
  // PC9 cannot be reached, so the exit code is 1 while PC1's entry still prints.
  r = Vxctl({"monitor", "show", "PC1", "PC9"});
  EXPECT_EQ(r.exit_code, 1) << r.text;
  EXPECT_TRUE(r.Has("\tProcess Terminated\tSpy Runner\tC:\\Spy\\runner.exe\n")) << r.text;
  EXPECT_TRUE(r.Has("\nSucceeded :1  Failed :1  Total :2\n")) << r.text;
  r = Vxctl({"monitor", "clear", "--keep", "all", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] [PC1] active monitor log is cleared.\n")) << r.text;
  // Shown again afterwards: the fetch makes the machine's folder anew, empty.
  EXPECT_TRUE(fs::is_empty(Installed("LiveMonitorLogFolder/PC1")));

  // Clearing the logs clears the history.
  r = Vxctl({"logs", "clear", "--keep", "all", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] [PC1] Log is cleared.\n")) << r.text;
  r = Vxctl({"history", "show", "PC1"});
  // With the logs cleared, no history is left, and history show fails with exit code 1.
  EXPECT_EQ(r.exit_code, 1) << r.text;
  EXPECT_TRUE(r.Has("] Scan History not available\n")) << r.text;

  // Bad usage.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"logs", "frob", "PC1"}, {"logs", "show", "--period", "year", "PC1"},
        {"logs", "show"}, {"history", "show", "--scans", "9", "PC1"}, {"monitor", "show", "C:\\x"}}) {
    // Each case is bad usage and must exit with 2.
    r = Vxctl(bad);
    EXPECT_EQ(r.exit_code, 2) << r.text;
  }
}

}  // namespace
}  // namespace vxadmin::cli
