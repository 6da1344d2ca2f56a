// VXAgentRemover.exe run as the service "VXAgentUnistall" under a real
// host daemon, beside a real running agent, read by a client of
// UninstallPipe as the console reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "VXAgent/pipes/records.h"
#include "VXAgent/service/testing/installed_agent.h"
#include "VXAgentRemover/uninstall_log.h"
#include "hostd/testing/running_daemon.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/system_info.h"
#include "platform/testing/temp_host.h"

namespace vxremover {
namespace {

namespace fs = std::filesystem;
using hostd::testing::BinPath;
using hostd::testing::RunningDaemon;
using platform::RootKey;

const char kSys[] = "C:\\WINDOWS\\system32\\";
const char kPipe[] = "\\\\.\\pipe\\UninstallPipe";
// The files the first test expects the uninstaller to delete from the system directory; every name
// in kKeptFiles must still be there afterwards.
const char* kRemovedFiles[] = {"VXAgent.exe", "VXMonitor.exe", "VXCESpylist.db", "ProcessSpy.db",
                               "VXTrackingCookies.ini", "ProcGuardLib.dll", "Imprinter.dll", "ExcludeDB.db"};
// These must survive every run, including the remover's own image, which SetUp copies here and
// CreateAndStart starts the service from.
const char* kKeptFiles[] = {"ScanHistory.ini", "RestartDelete.db", "SpywareLog.txt", "VXAgentRemover.exe",
                            "LogFolder\\10-December-2026.log"};

std::string Sys(const std::string& name) { return kSys + name; }

class RemoverServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // VXAgent.exe and VXMonitor.exe are not written below; the first test brings them in through
    // the running agent and RunProgramAs, and the other tests do without them.
    fs::copy_file(BinPath("VXAgentRemover.exe"), host_.Real(Sys("VXAgentRemover.exe")));
    for (const char* name : kRemovedFiles)
      if (std::string(name) != "VXAgent.exe" && std::string(name) != "VXMonitor.exe")
        host_.WriteFile(Sys(name), "data");
    for (const char* name : kKeptFiles)
      if (std::string(name) != "VXAgentRemover.exe") host_.WriteFile(Sys(name), "kept");
    // A previous run's text: the first test checks "old run" is gone after the remover runs, and
    // the shell test checks it is still the whole log.
    host_.WriteFile(Sys(kUninstallLogName), "old run\r\n");

    platform::RegKey key;
    // Schedule_Info gets a value so the key exists; the first test expects the whole key to be
    // gone, not just emptied.
    ASSERT_EQ(key.Create(RootKey::kLocalMachine, "Software\\VXCorporate\\Schedule_Info", platform::kKeyAllAccess), 0u);
    key.WriteString("Time", "9:5");
    ASSERT_EQ(key.Create(RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyAllAccess), 0u);
    key.WriteString("ClientVersionNo", "5.1");
    key.WriteString("ClientDatabaseVersionNo", "2.0");
    // After the run the first test reads ScanProgress back successfully, so this value must stay
    // while the two version values beside it are deleted.
    key.WriteDword("ScanProgress", 0);
    ASSERT_EQ(key.Create(RootKey::kLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                         platform::kKeyAllAccess),
              0u);
    // Only VXCEMonitor should be removed from the Run key; "Other" must stay, which checks that
    // the remover deletes no other startup entry.
    key.WriteString("VXCEMonitor", "C:\\WINDOWS\\system32\\VXMonitor.exe");
    key.WriteString("Other", "C:\\Other.exe");

    // The daemon starts only after the files and registry values are in place. A failed ASSERT in
    // SetUp skips the test body.
    daemon_ = std::make_unique<RunningDaemon>(host_.root());
    ASSERT_TRUE(daemon_->ok());
    scm_ = platform::OpenSCManagerA("", "", platform::SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(scm_.IsValid());
  }

  void TearDown() override {
    // This ends each program RunProgramAs started, so one the remover leaves running (the third in
    // the first test) does not outlive the test.
    for (auto& p : processes_) p.Terminate(1);
  }

  platform::ScHandle CreateAndStart(const char* name, const char* image) {
    // A demand-start, own-process service whose image is under %SystemRoot%\system32. Failures are
    // EXPECTs, so the caller still gets the handle and the test carries on.
    platform::ScHandle s = platform::CreateServiceA(scm_, name, name, platform::SERVICE_ALL_ACCESS,
                                                    platform::SERVICE_WIN32_OWN_PROCESS,
                                                    platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL,
                                                    std::string("%SystemRoot%\\system32\\") + image);
    EXPECT_TRUE(s.IsValid());
    EXPECT_TRUE(platform::StartServiceA(s));
    return s;
  }

  // A long-running program under the given Windows path (a copy of sleep).
  void RunProgramAs(const std::string& path) {
    fs::create_directories(fs::path(host_.Real(path)).parent_path());
    // The image is copied only once, so two calls with one path (the two monitors) share it. Each
    // call still starts a new process.
    if (!fs::exists(host_.Real(path))) fs::copy_file("/bin/sleep", host_.Real(path));
    platform::Process p;
    // The 60 for sleep keeps the program alive longer than a test needs.
    ASSERT_TRUE(platform::CreateProcess(path, "prog 60", {}, &p));
    processes_.push_back(std::move(p));
  }

  // Starts the uninstaller and reads its lines as the console does: until a
  // read fails or the line is "Finished Uninstallation".
  std::vector<std::string> RunUninstaller() {
    remover_ = CreateAndStart("VXAgentUnistall", "VXAgentRemover.exe");
    platform::PipeClient c;
    // The pipe exists only once the service is running, so wait-and-open is retried until it works
    // or WaitUntil gives up.
    EXPECT_TRUE(hostd::testing::WaitUntil([&] { return platform::WaitNamedPipe(kPipe, 1000) && c.Open(kPipe); }));
    std::vector<std::string> lines;
    uint8_t buf[260];
    uint32_t n = 0;
    // Each message is a fixed 260-byte record; strnlen stops at the first NUL, or at n when there
    // is none. Reading ends when a read fails or at the final line, as in the console.
    while (c.Read(buf, sizeof buf, &n)) {
      EXPECT_EQ(n, 260u);
      lines.emplace_back(reinterpret_cast<const char*>(buf), strnlen(reinterpret_cast<const char*>(buf), n));
      if (lines.back() == "Finished Uninstallation") break;
    }
    return lines;
  }

  // The console's last step: stop and delete the uninstaller service.
  void StopUninstaller() {
    platform::SERVICE_STATUS status;
    // The stop request is followed by polling until SERVICE_STOPPED, so DeleteService is called
    // only on a stopped service.
    ASSERT_TRUE(platform::ControlService(remover_, platform::SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(hostd::testing::WaitUntil([&] {
      return platform::QueryServiceStatus(remover_, &status) && status.dwCurrentState == platform::SERVICE_STOPPED;
    }));
    EXPECT_TRUE(platform::DeleteService(remover_));
  }

  std::string Log() {
    std::string out;
    // The log is read afresh on each call, so polling through Log() sees lines as the remover adds
    // them.
    platform::ReadFileToString(UninstallLogPath(), &out);
    return out;
  }

  bool ValueExists(const char* key_name, const char* value) {
    platform::RegKey key;
    std::string text;
    // This is true only if the key opens and the value reads as a string. A missing key and a
    // missing value both give false.
    return key.Open(RootKey::kLocalMachine, key_name, platform::kKeyRead) == 0 && key.ReadString(value, &text) == 0;
  }

  platform::testing::TempHost host_;
  std::unique_ptr<RunningDaemon> daemon_;
  platform::ScHandle scm_, remover_;
  std::vector<platform::Process> processes_;
};

TEST_F(RemoverServiceTest, RemovesARunningAgentAndItsMonitors) {
  vxagent::testing::InstalledAgent agent(host_);
  ASSERT_TRUE(agent.Start(vxagent::records::kCheckVersionPipe));
  RunProgramAs(Sys("VXMonitor.exe"));
  RunProgramAs(Sys("VXMonitor.exe"));
  RunProgramAs("C:\\Tools\\Other.exe");

  // Only the start and finish lines may come through the pipe; any error line would make the
  // vectors differ. The log is printed on failure.
  EXPECT_EQ(RunUninstaller(), (std::vector<std::string>{"Uninstallation started", "Finished Uninstallation"}))
      << Log();

  for (const char* name : kRemovedFiles) EXPECT_FALSE(platform::PathFileExists(Sys(name))) << name;
  for (const char* name : kKeptFiles) EXPECT_TRUE(platform::PathFileExists(Sys(name))) << name;
  platform::RegKey key;
  // A nonzero result from Open means the whole Schedule_Info key was deleted.
  EXPECT_NE(key.Open(RootKey::kLocalMachine, "Software\\VXCorporate\\Schedule_Info", platform::kKeyRead), 0u);
  EXPECT_FALSE(ValueExists("Software\\VXCorporate", "ClientVersionNo"));
  EXPECT_FALSE(ValueExists("Software\\VXCorporate", "ClientDatabaseVersionNo"));
  EXPECT_FALSE(ValueExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "VXCEMonitor"));
  EXPECT_TRUE(ValueExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Other"));
  uint32_t progress = 9;
  ASSERT_EQ(key.Open(RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyRead), 0u);
  // Only the read's success is checked, showing ScanProgress survived. Its value is not compared.
  EXPECT_EQ(key.ReadDword("ScanProgress", &progress), 0u);

  // The agent was stopped and its service deleted; both monitors ended,
  // the other program runs on.
  platform::SERVICE_STATUS status;
  // The handle taken before deletion still answers a status query. Opening the service by name
  // fails with service-does-not-exist once deletion takes effect, which may lag, hence WaitUntil.
  EXPECT_TRUE(platform::QueryServiceStatus(agent.service(), &status));
  EXPECT_EQ(status.dwCurrentState, platform::SERVICE_STOPPED);
  EXPECT_TRUE(hostd::testing::WaitUntil([&] {
    platform::ScHandle gone = platform::OpenServiceA(scm_, "VXAgent", platform::SERVICE_QUERY_STATUS);
    return !gone.IsValid() && platform::GetLastError() == platform::kErrorServiceDoesNotExist;
  }));
  // Both monitor copies must end within 5 seconds. The program under another path must still run:
  // a zero wait returning false means it has not exited.
  EXPECT_TRUE(processes_[0].WaitForExit(5000));
  EXPECT_TRUE(processes_[1].WaitForExit(5000));
  EXPECT_FALSE(processes_[2].WaitForExit(0));

  // The service main ends after the last line; the console may stop the
  // service before that, but this test wants to see the whole log.
  EXPECT_TRUE(hostd::testing::WaitUntil(
      [&] { return Log().find("## Finished Uninstallation on client!\r\n") != std::string::npos; }));
  StopUninstaller();
  const std::string log = Log();
  // rfind with position 0 tests that the log begins with " On [ ", so the remover rewrote the file
  // rather than appending.
  EXPECT_EQ(log.rfind(" On [ ", 0), 0u) << log;
  EXPECT_EQ(log.find("old run"), std::string::npos);
  // The expected paths use the system directory the platform reports, as the remover writes them,
  // not kSys.
  const std::string sys = platform::GetSystemDirectory() + "\\";
  for (const std::string& line : std::vector<std::string>{
           "## In StartRemoteAdminService\r\n", "## Befor Uninstall()\r\n", "## Stop service 'VXAgent'!\r\n",
        "## In TerminateRunningproc\r\n", "## Delete Success:" + sys + "VXAgent.exe\r\n",
        "## Delete Success:" + sys + "VXMonitor.exe\r\n", "## Finished Uninstallation on client!\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST_F(RemoverServiceTest, ALockedFileIsReportedAtOnceAndTheRestIsRemoved) {
  platform::File held;
  // ExcludeDB.db is held open sharing only reading, so it cannot be deleted. Imprinter.dll is made
  // read-only and hidden, which the remover must clear before deleting it.
  ASSERT_TRUE(held.Open(Sys("ExcludeDB.db"), platform::kGenericRead, platform::kShareRead, platform::kOpenExisting));
  ASSERT_TRUE(platform::SetFileAttributes(Sys("Imprinter.dll"), platform::kAttrReadOnly | platform::kAttrHidden));

  // The error line sits between start and finish: it is sent as soon as the delete fails, and the
  // run goes on.
  EXPECT_EQ(RunUninstaller(), (std::vector<std::string>{"Uninstallation started", "Error in deleting ExcludeDB.db file",
                                                        "Finished Uninstallation"}))
      << Log();
  EXPECT_TRUE(platform::PathFileExists(Sys("ExcludeDB.db")));
  EXPECT_FALSE(platform::PathFileExists(Sys("Imprinter.dll")));
  EXPECT_FALSE(platform::PathFileExists(Sys("VXCESpylist.db")));
  // The registry steps still ran.
  EXPECT_FALSE(ValueExists("Software\\VXCorporate", "ClientVersionNo"));

  StopUninstaller();
  const std::string log = Log();
  EXPECT_NE(log.find("DeleteFileFromPC:: Removing readonly attributes of"), std::string::npos) << log;
  EXPECT_NE(log.find("DeleteFileFromPC:: delete file failed for"), std::string::npos) << log;
  // Nothing is stopped or ended for a file that is not the agent's program.
  EXPECT_EQ(log.find("before TerminateRunningproc/StopRemoteService"), std::string::npos) << log;
}

TEST_F(RemoverServiceTest, MissingFilesCountAsRemoved) {
  // The result is ignored, including for the two programs SetUp never wrote. No removable file is
  // left, yet the run must report no error.
  for (const char* name : kRemovedFiles) platform::DeleteFile(Sys(name));
  EXPECT_EQ(RunUninstaller(), (std::vector<std::string>{"Uninstallation started", "Finished Uninstallation"}))
      << Log();
  EXPECT_FALSE(ValueExists("Software\\VXCorporate", "ClientDatabaseVersionNo"));
  StopUninstaller();
}

TEST_F(RemoverServiceTest, StartedFromAShellExitsAtOnceAndTouchesNothing) {
  std::string out;
  // Run directly rather than by the service manager. The environment gives the temp host's root,
  // so the program sees the same files the test checks afterwards.
  int rc = hostd::testing::RunProgram({host_.Real(Sys("VXAgentRemover.exe"))}, {"VX_HOST_ROOT=" + host_.root()}, &out);
  EXPECT_EQ(rc, 0);
  // A failed 100 ms wait shows no pipe server was ever created.
  EXPECT_FALSE(platform::WaitNamedPipe(kPipe, 100));
  EXPECT_TRUE(platform::PathFileExists(Sys("ExcludeDB.db")));
  EXPECT_TRUE(ValueExists("Software\\VXCorporate", "ClientVersionNo"));
  EXPECT_EQ(Log(), "old run\r\n");
}

}  // namespace
}  // namespace vxremover
