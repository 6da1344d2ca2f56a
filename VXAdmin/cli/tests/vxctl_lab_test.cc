// vxctl run as a program against a lab network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "VXAdmin/client/tests/lab_fixture.h"
#include "hostd/testing/running_daemon.h"

namespace vxadmin::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What one vxctl process left behind: its exit code and its merged standard output and error, kept
// both as one text and split into lines.
struct Outcome {
  // Stays -1 when the process did not exit normally, for example when a signal killed it.
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output and error, in order
  std::string text;
};

// Runs the real vxctl binary as a child process against the lab hosts that LabTest sets up.
class VxctlLabTest : public vxadmin::testing::LabTest {
 protected:
  // Every lab client goes into the console's client list, as the picker
  // would put them: the page verbs act on clients of the list.
  void SetUp() override {
    LabTest::SetUp();
    // If LabTest's SetUp failed an assertion, going on would run vxctl against a lab that is not
    // there.
    if (HasFatalFailure()) return;
    std::vector<std::string> add = {"clients", "add", "--group", "Lab"};
    // With three clients this builds "clients add --group Lab pc1 pc2 pc3", so each test starts
    // with every lab client listed in group Lab.
    for (int i = 1; i <= Clients(); ++i) add.push_back("pc" + std::to_string(i));
    Outcome r = Vxctl(add);
    ASSERT_EQ(r.exit_code, 0) << r.text;
  }

  // Runs vxctl with the console host in VX_HOST_ROOT (or none).
  Outcome Vxctl(const std::vector<std::string>& args, bool with_console = true) {
    // The shell sends stderr into stdout and then execs vxctl, so both streams arrive through one
    // pipe in the order they were written. $0 is the vxctl path and $@ holds the arguments.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                     hostd::testing::BinPath("vxctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    // An empty VX_HOST_ROOT leaves vxctl without a console host, which it refuses with exit code 2
    // (see BadInputIsRefusedWithAReason).
    int status = hostd::testing::RunProgram(
        argv, {with_console ? "VX_HOST_ROOT=" + Root("console") : "VX_HOST_ROOT="}, &r.text);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(r.text);
    // getline drops each newline, and a last line without one is still kept.
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    return r;
  }
};

// Fixture variant with three lab clients, pc1 to pc3.
class ThreeClientsVxctlTest : public VxctlLabTest {
  int Clients() const override { return 3; }
};

// Status lines carry the time they were added: "[HH:MM:SS] text".
std::vector<std::string> StatusLines(const Outcome& r) {
  // Keeps only the text after the timestamp, so tests need not match the clock.
  static const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] (.*)$)");
  std::vector<std::string> out;
  std::smatch m;
  for (const auto& line : r.lines)
    if (std::regex_match(line, m, stamped)) out.push_back(m[1]);
  // Sorted because hosts are handled at the same time and their lines interleave. Tests that check
  // order use OrderedStatusLines instead.
  std::sort(out.begin(), out.end());  // hosts are checked at the same time
  return out;
}

// The complement of StatusLines: every line without a timestamp, in order, which means vxctl's own
// printed output and errors.
std::vector<std::string> OwnLines(const Outcome& r) {
  static const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] .*$)");
  std::vector<std::string> out;
  for (const auto& line : r.lines)
    if (!std::regex_match(line, stamped)) out.push_back(line);
  return out;
}

TEST_F(ThreeClientsVxctlTest, CheckReportsEachClientWithTheConsolesTexts) {
  // pc1 and pc3 get the agent through vxctl; pc3 then reports an old version.
  for (const char* host : {"pc1", "pc3"}) {
    Outcome copy = Vxctl({"copy", host, "VXAgent.exe"});
    ASSERT_EQ(copy.exit_code, 0) << copy.text;
    Outcome start = Vxctl({"service", host, "VXAgent", "start"});
    ASSERT_EQ(start.exit_code, 0) << start.text;
    // Starting the service reports through the console's status list, so its line carries a
    // timestamp.
    EXPECT_THAT(StatusLines(start), ElementsAre("[" + std::string(host) + "] Starting client service..."));
    Outcome reg = Vxctl({"register", host});
    ASSERT_EQ(reg.exit_code, 0) << reg.text;
    // Registration prints its own line, without a timestamp, for each host.
    EXPECT_THAT(OwnLines(reg), ElementsAre(std::string(host) + ": versions 5.1 / 2.0 registered"));
  }
  // Setting pc3's registered version to 4.0 makes the check report it as an older client.
  ASSERT_TRUE(SetAgentValue("pc3", "ClientVersionNo", "4.0"));

  Outcome check = Vxctl({"check", "pc1", "pc2", "pc3"});
  // Exit 1 because pc2 and pc3 are not ready, even though pc1 is.
  EXPECT_EQ(check.exit_code, 1) << check.text;
  EXPECT_THAT(StatusLines(check),
              ElementsAre("[pc2] does not have client service installed! Use 'Install/Update Client' button in "
                          "Scan tab to install client service!",
                          "[pc3] is running older version of client service. Use 'Install/Update Client' button "
                          "in Scan tab to update this client!"))
      << check.text;
  // Own lines follow the order of the arguments, unlike the sorted status lines.
  EXPECT_THAT(OwnLines(check), ElementsAre("pc1: ready (RemoteAdminOptionsPipe opened)", "pc2: not ready",
                                           "pc3: not ready"));

  Outcome only_pc1 = Vxctl({"check", "--pipe", "RemoteAdminScanPipe", "pc1"});
  EXPECT_EQ(only_pc1.exit_code, 0) << only_pc1.text;

  // pc2 has no agent, so the protection check reports it as unprotected.
  Outcome unprotected = Vxctl({"check", "--protection-check", "pc2"});
  EXPECT_THAT(StatusLines(unprotected), ElementsAre("[pc2] is an Unprotected node!"));

  // Registration needs an agent; service control reports what happened.
  Outcome no_agent = Vxctl({"register", "pc2"});
  // Registration fails with 1, not 2: a failing host is not bad usage.
  EXPECT_EQ(no_agent.exit_code, 1);
  EXPECT_THAT(OwnLines(no_agent), ElementsAre("pc2: VXAgent.exe is not installed; versions not registered"));
  Outcome stop = Vxctl({"service", "pc1", "VXAgent", "stop"});
  EXPECT_EQ(stop.exit_code, 0) << stop.text;
  EXPECT_THAT(OwnLines(stop), ElementsAre("pc1: VXAgent stopped"));
  Outcome restart = Vxctl({"service", "pc1", "VXAgent", "restart"});
  EXPECT_EQ(restart.exit_code, 0) << restart.text;
  // restart writes no status line; its whole output is this one line.
  EXPECT_THAT(restart.lines, ElementsAre("pc1: VXAgent restarted"));
  Outcome del = Vxctl({"service", "pc1", "VXAgent", "delete"});
  EXPECT_EQ(del.exit_code, 0) << del.text;
  // After delete the service is gone, so stopping it fails and the output carries error code 1060.
  Outcome gone = Vxctl({"service", "pc1", "VXAgent", "stop"});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_THAT(gone.text, HasSubstr("(error 1060)"));
}

TEST_F(VxctlLabTest, BadInputIsRefusedWithAReason) {
  // Each case gives the arguments, whether VX_HOST_ROOT names the console host, the expected exit
  // code, and a substring the output must contain.
  struct Case {
    std::vector<std::string> args;
    bool with_console;
    int exit_code;
    const char* says;
  } cases[] = {
      {{}, true, 2, "usage: vxctl"},
      {{"frobnicate", "pc1"}, true, 2, "vxctl: unknown command 'frobnicate'"},
      {{"--colour", "check", "pc1"}, true, 2, "vxctl: unknown option --colour"},
      {{"check"}, true, 2, "vxctl: no host given"},
      {{"check", "pc1\\x"}, true, 2, "vxctl: 'pc1\\x' is not a host name"},
      {{"check", "--pipe", "a\\b", "pc1"}, true, 2, "vxctl: --pipe: give a pipe name"},
      {{"check", "--fast", "pc1"}, true, 2, "vxctl: check: unknown option --fast"},
      {{"service", "pc1", "VXAgent"}, true, 2, "vxctl: service: give a host, a service name and"},
      {{"service", "pc1", "VXAgent", "pause"}, true, 2, "vxctl: service: unknown operation 'pause'"},
      {{"copy", "pc1", "..\\secret.txt"}, true, 2, "is not a file name of the installation folder"},
      {{"scan", "pc1"}, true, 2, "vxctl: scan: give quick or full, the clients"},
      {{"scan", "pc1", "quick", "erase"}, true, 2, "vxctl: unknown host 'erase': it is not in the client list"},
      {{"scan", "quick"}, true, 2, "vxctl: no client given"},
      {{"install"}, true, 2, "vxctl: no client given"},
      {{"clients", "add", "pc1\\x"}, true, 2, "vxctl: clients add: 'pc1\\x' is not a host name"},
      {{"clients", "rename"}, true, 2, "vxctl: clients: unknown operation 'rename'"},
      {{"check", "pc1"}, false, 2, "vxctl: no console host: pass --root HOSTROOT or set VX_HOST_ROOT"},
      {{"--root", "/nonexistent/console", "check", "pc1"}, true, 2, "vxctl: console host /nonexistent/console"},
  };
  // Every case here expects exit code 2.
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    // Failures are labelled with the arguments joined by spaces, for example "scan pc1 quick erase
    // ".
    SCOPED_TRACE(shown);
    Outcome r = Vxctl(c.args, c.with_console);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.text;
    EXPECT_THAT(r.text, HasSubstr(c.says));
  }
  // --root names the console host as VX_HOST_ROOT does.
  Outcome r = Vxctl({"--root", Root("console"), "check", "pc1"}, false);
  EXPECT_THAT(StatusLines(r), ElementsAre("[pc1] does not have client service installed! Use 'Install/Update "
                                          "Client' button in Scan tab to install client service!"));
}

// The status lines in the order they came.
std::vector<std::string> OrderedStatusLines(const Outcome& r) {
  static const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] (.*)$)");
  std::vector<std::string> out;
  std::smatch m;
  for (const auto& line : r.lines)
    if (std::regex_match(line, m, stamped)) out.push_back(m[1]);
  return out;
}

TEST_F(VxctlLabTest, ScanShowsTheAgentsRepliesInOrderAndListsTheFindings) {
  // Before anything is installed pc1 fails: one client, one failure, exit 1.
  Outcome none = Vxctl({"scan", "pc1", "quick"});
  EXPECT_EQ(none.exit_code, 1) << none.text;
  EXPECT_THAT(OrderedStatusLines(none),
              ElementsAre("[pc1] Initiating scan... ",
                          "[pc1] does not have client service installed! Use 'Install/Update Client' button in "
                          "Scan tab to install client service!"));
  EXPECT_THAT(OwnLines(none), ElementsAre("Succeeded :0  Failed :1  Total :1"));

  // Real definitions (one made-up spy) in the installation folder, shipped
  // with the agent, and the spy planted on the client.
  const std::string db = dir_.path() + "/spies.db";
  std::string out;
  ASSERT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("vxdbtool"), "sample", "--spies", "1", "--seed",
                                           "3", "--out", db},
                                          {}, &out))
      << out;
  std::filesystem::copy_file(db, Installed("VXCESpylist.db"), std::filesystem::copy_options::overwrite_existing);
  for (const char* file : {"VXAgent.exe", "VXCESpylist.db"}) ASSERT_EQ(Vxctl({"copy", "pc1", file}).exit_code, 0);
  ASSERT_TRUE(Vxhost("pc1", {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD",
                             "/d", "0"}));
  ASSERT_EQ(Vxctl({"service", "pc1", "VXAgent", "start"}).exit_code, 0);
  ASSERT_EQ(Vxctl({"register", "pc1"}).exit_code, 0);
  ASSERT_EQ(0, hostd::testing::RunProgram({hostd::testing::BinPath("lab"), "plant", lab_, "pc1", "--db", db}, {},
                                          &out))
      << out;
  int planted = 0;
  // Counts the lines of the plant output that start with "planted\t". out is reused as the line
  // buffer, so its full text is gone after the loop.
  for (std::istringstream in(out); std::getline(in, out);) planted += out.rfind("planted\t", 0) == 0;
  ASSERT_GT(planted, 0);
  const std::string n = std::to_string(planted);

  // The console's own lines around the agent's (which names its PC as it
  // knows it); then the counts and, when something was found, the list.
  const std::vector<std::string> loaded = {"[pc1] Scanning Finished.", "[pc1] Loading the list of spywares found...",
                                           "Finished loading the list!"};
  // Each case gives the arguments, the status lines in their order, and the Status column every
  // listed item must show.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> replies;
    const char* status;  // of every listed item ("" when none)
  } cases[] = {
      {{"scan", "pc1", "quick"},
       {"[pc1] Initiating scan... ", "[PC1] Starting scan...", "[PC1] Spywares found.",
        "[PC1] " + n + " Spyware(s) found."},
       "Detected"},
      {{"scan", "pc1", "full", "quarantine"},
       {"[pc1] Initiating scan... ", "[PC1] Starting scan...", "[PC1] Spywares found.",
        "[PC1] " + n + " Spyware(s) found out of which " + n + " are quarantined."},
       "Quarantined"},
      {{"scan", "quick", "delete", "\\\\pc1"},
       {"[pc1] Initiating scan... ", "[PC1] Starting scan...", "[PC1] No Spywares found.",
        "[pc1] Scanning Finished."},
       ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    // The three loading lines follow only when something was found. Cases are taken by non-const
    // reference so their replies can be extended.
    if (*c.status) c.replies.insert(c.replies.end(), loaded.begin(), loaded.end());
    Outcome r = Vxctl(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.text;
    EXPECT_EQ(OrderedStatusLines(r), c.replies) << r.text;
    std::vector<std::string> own = OwnLines(r);
    ASSERT_FALSE(own.empty());
    // The counts line always comes first among vxctl's own lines.
    EXPECT_EQ(own[0], "Succeeded :1  Failed :0  Total :1");
    if (!*c.status) {
      EXPECT_EQ(own.size(), 1u) << r.text;
      continue;
    }
    // With findings the own lines are counts, total, column header, then one row per planted item,
    // so 3 + planted; two planted items give 5.
    ASSERT_EQ(own.size(), 3 + static_cast<size_t>(planted)) << r.text;
    EXPECT_EQ(own[1], "Total no. of Spyware(s): " + n);
    for (size_t i = 3; i < own.size(); ++i) {
      EXPECT_THAT(own[i], HasSubstr(" pc1 "));
      // A row showing both Process and Deleted passes whatever status the case expects.
      const bool process_deleted = own[i].find(" Process ") != std::string::npos &&
                                   own[i].find(" Deleted ") != std::string::npos;
      EXPECT_TRUE(own[i].find(std::string(" ") + c.status + " ") != std::string::npos || process_deleted) << own[i];
    }
  }
}


// Fixture variant with two lab clients, pc1 and pc2.
class TwoClientsVxctlTest : public VxctlLabTest {
  int Clients() const override { return 2; }
};

TEST_F(TwoClientsVxctlTest, InstallUpdateCollectAndUninstall) {
  StageInstallation();
  Outcome install = Vxctl({"install", "pc1"});
  EXPECT_EQ(install.exit_code, 0) << install.text;
  // Status lines are sorted here, so these three lines are compared in alphabetical order, not in
  // the order they came.
  EXPECT_THAT(StatusLines(install), ElementsAre("[pc1] Checking connection!",
                                                "[pc1] Client service installed and started successfully!",
                                                "[pc1] Starting client service..."));
  EXPECT_THAT(OwnLines(install), ElementsAre("Succeeded :1  Failed :0  Total :1"));

  Outcome update = Vxctl({"update", "pc1"});
  EXPECT_EQ(update.exit_code, 0) << update.text;
  // A second run on the agent just installed finds it up to date.
  EXPECT_THAT(StatusLines(update), ElementsAre("[pc1] Checking connection!", "[pc1] Client is upto date!"));

  // What a scan leaves on the client, collected into the console's store.
  const std::string system = Root("pc1") + "/C/WINDOWS/system32/";
  std::filesystem::create_directories(system + "LogFolder");
  // One recorded scan in the history plus its log file, and a signatures file, as a scan leaves
  // them on the client.
  std::ofstream(system + "ScanHistory.ini") << "\n[5 January 2006]\nnoofscans=1\n\n[5 January 2006#1]\nTIME=10:00:00\n"
                                               "Detected=0\nDeleted=0\nQuarantined=0\n\n[LASTSCAN]\nDate=5 January 2006#1\n";
  std::ofstream(system + "LogFolder/5 January 2006#1.txt", std::ios::binary) << std::string(2, '\0');
  std::ofstream(system + "SpySignatures.txt") << "C:\\a.exe ab12\n";
  Outcome collect = Vxctl({"collect", "pc1"});
  EXPECT_EQ(collect.exit_code, 0) << collect.text;
  EXPECT_THAT(OwnLines(collect), ElementsAre("pc1: collected into C:\\Program Files\\Veltrix"));
  EXPECT_TRUE(std::filesystem::exists(Installed("ScanHistory/pc1.ini")));
  EXPECT_TRUE(std::filesystem::exists(Installed("LogFolder/pc1/5 January 2006#1.txt")));
  EXPECT_TRUE(std::filesystem::exists(Installed("AllSpyFound.db")));
  // Collecting removes the history from the client and empties the client's signatures file. Its
  // 14 bytes, "C:\a.exe ab12" plus a newline, end up in the console's file.
  EXPECT_FALSE(std::filesystem::exists(system + "ScanHistory.ini"));
  EXPECT_EQ(std::filesystem::file_size(system + "SpySignatures.txt"), 0u);
  EXPECT_EQ(std::filesystem::file_size(Installed("SpywareSignatures.txt")), 14u);

  // pc2 never had the agent: that uninstall fails, pc1's goes through.
  Outcome uninstall = Vxctl({"uninstall", "pc1", "pc2"});
  // One success and one failure give exit code 1.
  EXPECT_EQ(uninstall.exit_code, 1) << uninstall.text;
  EXPECT_THAT(StatusLines(uninstall),
              ElementsAre("[pc1] Checking connection!", "[pc1] Finished Uninstallation", "[pc1] Uninstallation started",
                          "[pc2] Checking connection!", "[pc2] Client service is currently not installed."));
  EXPECT_THAT(OwnLines(uninstall), ElementsAre("Succeeded :1  Failed :1  Total :2"));
  EXPECT_FALSE(std::filesystem::exists(system + "VXAgent.exe"));

  // Naming no client, or a host name with a path in it, is bad usage and returns 2.
  EXPECT_EQ(Vxctl({"install"}).exit_code, 2);
  EXPECT_EQ(Vxctl({"collect", "pc1\\.."}).exit_code, 2);
}

}  // namespace
}  // namespace vxadmin::cli
