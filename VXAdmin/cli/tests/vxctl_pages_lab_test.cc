// vxctl's page verbs run as a program against a lab network: PC1 with the
// real agent, PC2 without one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/pages/tests/unzip_tool.h"
#include "VXAdmin/shell/client_list_file.h"
#include "common/string_list.h"
#include "common/string_map_file.h"
#include "hostd/testing/running_daemon.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace vxadmin::cli {
namespace {

using vxadmin::testing::kInstalledPath;

// Result of one vxctl run: the exit code, which stays -1 when the program did not exit normally,
// and its merged output, which the checks search with Has.
struct Outcome {
  int exit_code = -1;
  std::string text;  // standard output and error
  bool Has(const std::string& piece) const { return text.find(piece) != std::string::npos; }
};

// Two-client lab fixture. SetUp puts both machines under the group "Lab" but installs the agent
// only on PC1, so every verb given both hosts gets one success and one failure.
class VxctlPagesLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 2; }
  void SetUp() override {
    LabTest::SetUp();
    // The group entry comes first and the machines follow it; "versions --group lab" later finds
    // both through it, even with the name in lower case.
    ASSERT_TRUE(WriteClientList({{kClientListGroup, "Lab", 0}, {0, "PC1", 0}, {0, "PC2", 0}}));
    InstallAgent("PC1");
  }
  Outcome Vxctl(const std::vector<std::string>& args) {
    // The shell runs with "$0" set to the vxctl binary and "$@" to the arguments. 2>&1 merges
    // standard error into the captured text, and exec replaces the shell, so the status is vxctl's
    // own. VX_HOST_ROOT points vxctl at the console host.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", hostd::testing::BinPath("vxctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    int status = hostd::testing::RunProgram(argv, {"VX_HOST_ROOT=" + Root("console")}, &r.text);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
};

// One scenario run in order, because later steps use what earlier ones left. The schedule runs
// leave the logs that versions archives, and the collected logs feed "exclude found".
TEST_F(VxctlPagesLabTest, SchedulesProtectionVersionsExclusionsAndSettings) {
  Outcome r = Vxctl({"schedule", "set", "daily", "02:00", "quick", "log", "PC1", "PC2"});
  EXPECT_EQ(r.exit_code, 1) << r.text;  // PC2 has no agent
  // Status lines start with a time stamp in brackets, so the checks match from the closing bracket
  // on.
  EXPECT_TRUE(r.Has("] [PC1] Scan has been scheduled successfully!\n")) << r.text;
  EXPECT_TRUE(r.Has("\nSucceeded :1  Failed :1  Total :2\n")) << r.text;
  r = Vxctl({"schedule", "list"});
  EXPECT_EQ(r.exit_code, 0);
  // Only PC1 is listed because scheduling PC2 failed. The text must match exactly, trailing space
  // included.
  EXPECT_EQ(r.text, "PC1: Scan Time: [02:00:00] on Daily    Scan type: Quick Scan    On Detection: Log Only \n");
  r = Vxctl({"unschedule", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] [PC1] Scan schedule has been successfully removed!\n")) << r.text;
  EXPECT_EQ(Vxctl({"schedule", "list"}).text, "");

  r = Vxctl({"protection", "check", "--all"});
  // The exit code is 1 because PC2 is unprotected, even though PC1 is protected.
  EXPECT_EQ(r.exit_code, 1) << r.text;
  EXPECT_TRUE(r.Has("] PC1 is a protected node!\n")) << r.text;
  EXPECT_TRUE(r.Has("] [PC2] is an Unprotected node!\n")) << r.text;
  r = Vxctl({"protection", "on", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] [PC1] Active Protecion enabled successfully.\n")) << r.text;
  r = Vxctl({"protection", "off", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;

  r = Vxctl({"versions", "--group", "lab"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  const std::string prefix = std::string("archive: ") + kInstalledPath + "\\ClientsZipLog\\";
  const size_t at = r.text.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.text;
  // The archive name runs from the end of the prefix to the end of that line: its length is the
  // newline's position minus at minus the prefix's length.
  const std::string name = r.text.substr(at + prefix.size(), r.text.find('\n', at) - at - prefix.size());
  // The schedule runs above left their traces: the console's and PC1's.
  EXPECT_EQ(vxadmin::testing::ZipNames(Installed("ClientsZipLog/" + name)),
            (std::vector<std::string>{"LogFromUI.txt", "PC1_SchLog.txt", "PC1_VersionInfo.txt", "PC2_VersionInfo.txt",
                                      "ScheduleLog.txt", "ServerVersionInfo.txt"}))
      << name;

  // What PC1's agent left after a scan is collected; its spies can then be
  // excluded (only spies found on clients can be).
  const std::string system = "\\\\PC1\\ADMIN$\\System32";
  // The LASTSCAN entry names the scan section. The log file written next has the same name and
  // lists two detected spies.
  ASSERT_TRUE(platform::WriteStringToFile(system + "\\ScanHistory.ini",
                                          "\n[10 December 2026]\nnoofscans=1\n\n[10 December 2026#1]\nTIME=10:00:00\n"
                                          "Detected=2\nDeleted=0\nQuarantined=0\n\n[LASTSCAN]\nDate=10 December 2026#1\n"));
  platform::CreateDirectory(system + "\\LogFolder");
  // Each key holds a spy name between < and >; "exclude found" later prints exactly these names.
  ASSERT_TRUE(common::WriteStringMapFile(system + "\\LogFolder\\10 December 2026#1.txt",
                                         {{" [ 10 December 2026 10:00:00 ]  - File < SpyA > C:\\a.exe#", "Detected"},
                                          {" [ 10 December 2026 10:00:01 ]  - File < SpyB > C:\\b.exe#", "Detected"}},
                                         true));
  r = Vxctl({"collect-logs", "PC1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] Getting Log and Scan History from selected clients finished!\n")) << r.text;
  // collect-logs stores PC1's scan history as ScanHistory\PC1.ini in the installation folder.
  EXPECT_TRUE(platform::PathFileExists(std::string(kInstalledPath) + "\\ScanHistory\\PC1.ini"));
  EXPECT_EQ(Vxctl({"exclude", "found"}).text, "SpyA\nSpyB\n");
  r = Vxctl({"exclude", "add", "SpyA", "Nope"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.Has("'Nope' has not been found on any client")) << r.text;
  r = Vxctl({"exclude", "add", "SpyA"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] Spyware(s) excluded Successfully\n")) << r.text;
  EXPECT_EQ(Vxctl({"exclude", "list"}).text, "SpyA\n");
  // Once SpyA is excluded, only SpyB is left in the found list.
  EXPECT_EQ(Vxctl({"exclude", "found"}).text, "SpyB\n");
  std::string bytes;
  ASSERT_TRUE(platform::ReadFileToString(std::string(kInstalledPath) + "\\ExcludeDB.db", &bytes));
  EXPECT_EQ(bytes, common::StringList::Encode({"SpyA"}));
  // A schedule run sends the list along and leaves it as it was.
  EXPECT_EQ(Vxctl({"schedule", "set", "weekly", "monday", "23:30", "PC1"}).exit_code, 0);
  // The schedule run copied the console's list to PC1's system folder, and the bytes are
  // unchanged.
  ASSERT_TRUE(platform::ReadFileToString("\\\\PC1\\ADMIN$\\System32\\ExcludeDB.db", &bytes));
  EXPECT_EQ(bytes, common::StringList::Encode({"SpyA"}));
  r = Vxctl({"exclude", "remove", "SpyA"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(Vxctl({"exclude", "list"}).text, "");

  // Usage errors.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"protection", "on", "PC9"},
                                             {"protection", "sideways", "PC1"},
                                             {"protection", "on"},
                                             {"schedule", "set", "hourly", "PC1"},
                                             {"schedule", "set", "daily", "25:00", "PC1"},
                                             {"versions", "--group", "Nowhere"},
                                             {"settings", "auto-update", "maybe"}}) {
    // Each case is a usage error with exit code 2: an unknown host, an unknown mode, no host, an
    // unknown frequency, an out-of-range time, an unknown group and an unknown setting value.
    r = Vxctl(args);
    EXPECT_EQ(r.exit_code, 2) << args[0] << " " << args[1] << ": " << r.text;
  }
  EXPECT_TRUE(Vxctl({"protection", "on", "PC9"}).Has("unknown host 'PC9'"));

  // settings takes name/value pairs, saves them and then prints the resulting settings.
  r = Vxctl({"settings", "auto-update", "on", "ask-password", "off"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("] Auto update status was saved successfully......\n")) << r.text;
  EXPECT_TRUE(r.Has("auto update: on\nask password: off\n")) << r.text;
  platform::RegKey key;
  ASSERT_EQ(key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyRead), 0u);
  // The value starts at 9, so a read that leaves it untouched cannot pass as 1.
  uint32_t value = 9;
  ASSERT_EQ(key.ReadDword("AutoUpdate", &value), 0u);
  EXPECT_EQ(value, 1u);
}

// SetUp calls LabTest::SetUp directly and skips the parent's SetUp, so PC1 gets no agent there.
// The test installs the agent itself after replacing the spy database.
class OneClientVxctlPagesTest : public VxctlPagesLabTest {
 protected:
  int Clients() const override { return 1; }
  void SetUp() override {
    LabTest::SetUp();
    ASSERT_TRUE(WriteClientList({{kClientListGroup, "Lab", 0}, {0, "PC1", 0}}));
  }
};

TEST_F(OneClientVxctlPagesTest, AnExcludedSpyIsSkippedByTheNextScan) {
  // Two made-up spies shipped with the agent and planted on PC1.
  const std::string db = dir_.path() + "/spies.db";
  std::string out;
  // vxdbtool writes a sample database with two made-up spies. It is planted on PC1 later, so the
  // scan has known spies to find.
  ASSERT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("vxdbtool"), "sample", "--spies", "2", "--seed",
                                           "5", "--out", db},
                                          {}, &out))
      << out;
  // The database goes into the installation folder before InstallAgent and is then pushed to PC1
  // with "vxctl copy".
  std::filesystem::copy_file(db, Installed("VXCESpylist.db"), std::filesystem::copy_options::overwrite_existing);
  InstallAgent("PC1");
  ASSERT_EQ(Vxctl({"copy", "PC1", "VXCESpylist.db"}).exit_code, 0);
  ASSERT_TRUE(Vxhost("pc1", {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD",
                             "/d", "0"}));
  ASSERT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("lab"), "plant", lab_, "pc1", "--db", db}, {},
                                          &out))
      << out;
  // Planted traces per spy.
  std::map<std::string, int> traces;
  // Only lines starting with "planted\t" count. The spy name is the third tab-separated field. For
  // example, in "planted\tX\tSpyA\t...", a is 9, b is 14 and the name is "SpyA"; with no later tab
  // it runs to the end of the line.
  for (std::istringstream in(out); std::getline(in, out);) {
    if (out.rfind("planted\t", 0) != 0) continue;
    const size_t a = out.find('\t', 8);
    const size_t b = out.find('\t', a + 1);
    ++traces[out.substr(a + 1, b - a - 1)];
  }
  ASSERT_EQ(traces.size(), 2u) << out;
  // The map is ordered by name, so the first spy is excluded and the second kept. The scan counts
  // traces, so all is the sum of both spies' traces.
  const std::string excluded = traces.begin()->first;
  const int kept = std::next(traces.begin())->second;
  const int all = traces.begin()->second + kept;

  Outcome r = Vxctl({"scan", "PC1", "quick"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(r.Has("[PC1] " + std::to_string(all) + " Spyware(s) found.")) << r.text;
  ASSERT_EQ(Vxctl({"collect-logs", "PC1"}).exit_code, 0);
  // "exclude found" lists both names in the same order as the map.
  EXPECT_EQ(Vxctl({"exclude", "found"}).text, traces.begin()->first + "\n" + std::next(traces.begin())->first + "\n");
  r = Vxctl({"exclude", "add", excluded});
  ASSERT_EQ(r.exit_code, 0) << r.text;

  // vxctl scan sends the console's ExcludeDB.db along: only the other spy
  // is found.
  r = Vxctl({"scan", "PC1", "quick"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  // With the first spy excluded, the count drops to the kept spy's traces.
  EXPECT_TRUE(r.Has("[PC1] " + std::to_string(kept) + " Spyware(s) found.")) << r.text;
}

}  // namespace
}  // namespace vxadmin::cli
