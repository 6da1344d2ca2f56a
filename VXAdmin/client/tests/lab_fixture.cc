/*
 * Brings a lab network up for one test and down after it, and gives tests ways to act on its
 * hosts. SetUp starts the lab with the "lab" program, loads the console host and keeps it current
 * through scope_, then writes a placeholder installation folder and the registry values, and only
 * then reads the console's settings and installs sink_. TearDown undoes these steps in reverse
 * order. The other helpers run the vxhost and lab programs against a host's folder, or drive the
 * agent through a ClientConnection. Every status line written while a test runs ends up in sink_,
 * and the helpers that install agents clear it.
 */
#include "VXAdmin/client/tests/lab_fixture.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "VXAdmin/client/client_connection.h"
#include "VXAgent/pipes/records.h"
#include "hostd/testing/running_daemon.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/remote_session.h"
#include "platform/strings.h"

namespace vxadmin::testing {
namespace {
namespace fs = std::filesystem;
using hostd::testing::BinPath;
using hostd::testing::RunProgram;

// True only for a normal exit with status 0; a child ended by a signal counts as a failure.
bool Ran(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

// Every method locks mu_, because status lines may come from threads other than the test's own.
void RecordingSink::AddStatusLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(text);
}

// The "message: " prefix lets tests tell dialog texts apart from status lines in one list.
void RecordingSink::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back("message: " + text);
}

// Swapping leaves lines_ empty, so each call returns only the lines written since the previous
// call.
std::vector<std::string> RecordingSink::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  out.swap(lines_);
  return out;
}

// The lab comes up with a logon delay of 0 and as many clients as Clients() asks for; its output
// is shown only if it fails.
void LabTest::SetUp() {
  lab_ = dir_.path() + "/lab";
  std::string out;
  ASSERT_TRUE(Ran(RunProgram({BinPath("lab"), "up", lab_, "--clients", std::to_string(Clients()),
                              "--logon-delay-ms", "0"},
                             {}, &out)))
      << out;
  std::string error;
  // On failure console_ is null and error holds the reason.
  console_ = platform::Host::Load(Root("console"), &error);
  ASSERT_TRUE(console_) << error;
  scope_ = std::make_unique<platform::ScopedHost>(console_.get());
  // Runs while the console host is current, so the shared remote client starts afresh for every
  // test.
  platform::remote::Client::Get().Reset();

  // Installed("") is the folder path itself. The agent and the two databases written here are
  // placeholders, and StageInstallation overwrites them with overwrite_existing.
  fs::create_directories(Installed(""));
  fs::copy_file(BinPath("VXAgent.exe"), Installed("VXAgent.exe"));
  std::ofstream(Installed("VXCESpylist.db")) << "spy definitions " << kDatabaseVersion;
  std::ofstream(Installed("ProcessSpy.db")) << "process definitions " << kDatabaseVersion;
  platform::RegKey key;
  // Create returns 0 on success.
  ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess), 0u);
  key.WriteString("InstalledPath", kInstalledPath);
  key.WriteString("ServerVersionNo", kProductVersion);
  key.WriteString("DatabaseVersionNo", kDatabaseVersion);
  key.WriteDword("AskPassword", 0);
  // Must come after the registry writes above, since the settings are read from those values.
  SetSettings(ReadStartupSettings());
  SetStatusSink(&sink_);
}

// The sink is detached first, so no status line reaches sink_ while the lab is torn down, and the
// lab goes down last, after the console host's scope has ended.
void LabTest::TearDown() {
  SetStatusSink(nullptr);
  platform::remote::Client::Get().Reset();
  scope_.reset();
  std::string out;
  EXPECT_TRUE(Ran(RunProgram({BinPath("lab"), "down", lab_}, {}, &out))) << out;
}

std::string LabTest::Installed(const std::string& file) const {
  return Root("console") + "/C/Program Files/Veltrix/" + file;
}

// The program's output is captured and then dropped; only the exit status counts.
bool LabTest::Vxhost(const std::string& host, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {BinPath("vxhost"), "--root", Root(host)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return Ran(RunProgram(argv, {}, &out));
}

bool LabTest::SetAgentValue(const std::string& host, const std::string& name, const std::string& value) const {
  // Hosts are named by their lab folder, such as "pc2", and the value is always written as REG_SZ.
  return Vxhost(host, {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", name, "/t", "REG_SZ", "/d", value});
}

// Copies only VXAgent.exe from kInstalledPath. It waits until the version check succeeds and the
// log pipe answers within 100 ms, because the service runs before its pipes exist.
void LabTest::InstallAgent(const std::string& host) {
  client::ClientConnection c(host, "RemoteAdminCheckVersionPipe");
  ASSERT_TRUE(c.ConnectShare());
  ASSERT_TRUE(c.CopyFileToRemoteMachine(kInstalledPath, "VXAgent.exe", false));
  ASSERT_TRUE(c.CreateAndStartService(client::kAgentService, false));
  // The pipes appear a moment after the service runs.
  ASSERT_TRUE(hostd::testing::WaitUntil([&] { return c.CheckProductVersion(true); }));
  // The agent creates its pipes one after another, the log pipe last.
  ASSERT_TRUE(hostd::testing::WaitUntil(
      [&] { return platform::WaitNamedPipe("\\\\" + host + "\\pipe\\RemoteAdminLogPipe", 100); }));
  // Drops the status lines these steps wrote, so tests see only their own.
  sink_.Take();
}

void LabTest::InstallAgentsWithPlantedSpyware(const std::vector<std::string>& hosts) {
  std::vector<std::string> no_pauses = {"console"};
  no_pauses.insert(no_pauses.end(), hosts.begin(), hosts.end());
  // Hosts are lowercased here because vxhost takes a lab folder name, while ClientConnection below
  // takes the host name as given.
  for (const std::string& host : no_pauses)
    ASSERT_TRUE(Vxhost(platform::ToLowerAscii(host),
                       {"reg", "add", "HKLM\\Software\\VXCorporate", "/v", "PauseScale", "/t", "REG_DWORD", "/d", "0"}));
  for (const std::string& host : hosts) {
    client::ClientConnection c(host, vxagent::records::kOptionsPipe);
    // Each client gets the agent through a full update run, as the console would install it,
    // before the spyware is planted.
    ASSERT_TRUE(c.UpdateClient());
    std::string out;
    const int status = hostd::testing::RunProgram({hostd::testing::BinPath("lab"), "plant", lab_, host}, {}, &out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  }
  sink_.Take();
}

// Sends ScanParameters{0, 0} and reads fixed-size reply lines. The loop ends on a line whose text
// is "Finish" in any case, or on a failed read, which fails the test.
void LabTest::ScanOverPipe(const std::string& host) {
  namespace rec = vxagent::records;
  client::ClientConnection c(host, rec::kScanPipe);
  ASSERT_TRUE(c.EstablishAllConnections());
  rec::Bytes order = rec::Encode(rec::ScanParameters{0, 0});
  uint32_t written = 0;
  ASSERT_TRUE(c.WriteinPipe(order.data(), static_cast<uint32_t>(order.size()), &written));
  for (;;) {
    // Zeroed on every pass, so a short reply carries no bytes from the line before.
    char reply[rec::kReplyLineSize] = {};
    uint32_t got = 0;
    ASSERT_TRUE(c.ReadFromPipe(reply, sizeof reply, &got));
    if (platform::EqualsIgnoreCase(rec::LineText(reinterpret_cast<uint8_t*>(reply), got), "Finish")) return;
  }
}

void LabTest::StageInstallation() {
  for (const char* file : {"VXAgent.exe", "ProcGuardLib.dll", "VXMonitor.exe", "VXTrackingCookies.ini",
                           "Imprinter.dll", "VXAgentRemover.exe"})
    fs::copy_file(BinPath(file), Installed(file), fs::copy_options::overwrite_existing);
  std::string out;
  ASSERT_TRUE(Ran(RunProgram({BinPath("vxdbtool"), "sample", "--spies", "3", "--seed", "7", "--out",
                              Installed("VXCESpylist.db")},
                             {}, &out)))
      << out;
  fs::copy_file(Installed("VXCESpylist.db"), Installed("ProcessSpy.db"), fs::copy_options::overwrite_existing);
}

// Changes a copy of the current settings, so every other field is kept; the registry is left as it
// is.
void LabTest::UseSettings(const std::string& product, const std::string& database, bool ask_password) {
  AppSettings s = Settings();
  s.product_version = product;
  s.database_version = database;
  s.ask_password = ask_password;
  SetSettings(s);
}

}  // namespace vxadmin::testing
