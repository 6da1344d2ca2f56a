// Shutter.exe against stand-in programs: the console's programs of its own
// host end, the updater, other programs and other hosts' consoles stay;
// parameters other than "#VXEE" end nothing.
#include "components/shutter/shutter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/process.h"
#include "platform/testing/temp_host.h"

namespace shutter {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHost;

// Falls back to a "bin" folder relative to the working directory when VX_BIN_DIR is unset.
std::string BinDir() {
  const char* bin = std::getenv("VX_BIN_DIR");
  return bin ? bin : "bin";
}

// Copies a build program into the host under a Windows path.
void Install(const TempHost& host, const std::string& program, const std::string& windows_path) {
  std::string real = host.Real(windows_path);
  fs::create_directories(fs::path(real).parent_path());
  // Overwriting lets the same build program be installed under several names and installed again
  // between runs.
  fs::copy_file(BinDir() + "/" + program, real, fs::copy_options::overwrite_existing);
}

platform::Process Start(const std::string& windows_path, const std::string& command_line) {
  platform::Process p;
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value. A failed start yields a default Process.
  EXPECT_TRUE(platform::CreateProcess(windows_path, command_line, {}, &p)) << windows_path;
  return p;
}

bool Running(platform::Process& p) {
  uint32_t code = 0;
  // A process whose exit code cannot be read counts as not running.
  return p.GetExitCode(&code) && code == platform::kStillActive;
}

void StopAll(TempHost& host) {
  std::vector<platform::ProcessEntry> list;
  // Lists the given host's processes, so each test host is cleaned up on its own.
  if (!platform::ListProcesses(host.host(), &list)) return;
  platform::ScopedHost scope(&host.host());
  for (const auto& e : list) {
    platform::Process p = platform::Process::Open(e.pid);
    // Waits only for the processes that the kill reached.
    if (p.Terminate(0)) p.WaitForExit(5000);
  }
}

constexpr const char* kFolder = "C:\\Program Files\\Veltrix\\";

TEST(ShutterNamesTest, ParametersAndPrograms) {
  EXPECT_TRUE(IsShutterParameters("#VXEE"));
  EXPECT_TRUE(IsShutterParameters(" #vxee "));
  for (const char* bad : {"", "#VXE", "VXEE", "#VXEE x", "-#VXEE"}) EXPECT_FALSE(IsShutterParameters(bad)) << bad;
  EXPECT_TRUE(IsConsoleProgram("C:\\Program Files\\Veltrix\\VXAdmin.exe"));
  EXPECT_TRUE(IsConsoleProgram("C:\\TEMP\\vxadmin.EXE"));
  EXPECT_TRUE(IsConsoleProgram("HostAudit.exe"));
  for (const char* other : {"C:\\Program Files\\Veltrix\\NetRefreshVX.exe", "C:\\WINDOWS\\system32\\VXAgent.exe",
                            "C:\\VXAdmin.exe\\notepad.exe", "VXAdmin.exe.bak", ""})
    EXPECT_FALSE(IsConsoleProgram(other)) << other;
}

TEST(ShutterTest, EndsTheConsoleProgramsOfItsHostOnly) {
  TempHost other;
  // A console on a second host, started first, must survive the run on the first host.
  Install(other, "spystandin", std::string(kFolder) + "VXAdmin.exe");
  platform::Process elsewhere = Start(std::string(kFolder) + "VXAdmin.exe", "VXAdmin.exe");

  TempHost host;
  const std::string shutter = std::string(kFolder) + "Shutter.exe";
  Install(host, "Shutter.exe", shutter);
  std::map<std::string, platform::Process> ending, staying;
  // One console sits under another folder with different letter case, and others sit in folders
  // outside the installation. Together they show that matching uses the file name alone, without
  // regard to case.
  for (const std::string& path : {std::string(kFolder) + "VXAdmin.exe", std::string("C:\\TEMP\\vxadmin.EXE"),
                                 std::string(kFolder) + "PopNotice.exe", std::string(kFolder) + "ClientPicker.exe",
                                 std::string("C:\\WINDOWS\\system32\\HostAudit.exe")}) {
    Install(host, "spystandin", path);
    ending[path] = Start(path, "x");
  }
  // The updater beside the console and an unrelated program must both keep running.
  for (const std::string& path : {std::string(kFolder) + "NetRefreshVX.exe", std::string("C:\\WINDOWS\\notepad.exe")}) {
    Install(host, "spystandin", path);
    staying[path] = Start(path, "x");
  }

  // Anything but "#VXEE" is a usage error and ends nothing.
  for (const char* line : {"Shutter.exe", "Shutter.exe #VXE", "Shutter.exe #VXEE now"}) {
    SCOPED_TRACE(line);
    platform::Process p = Start(shutter, line);
    ASSERT_TRUE(p.WaitForExit(10000));
    uint32_t code = 0;
    ASSERT_TRUE(p.GetExitCode(&code));
    EXPECT_EQ(code, 2u);
  }
  for (auto& [path, p] : ending) EXPECT_TRUE(Running(p)) << path;

  platform::Process run = Start(shutter, "Shutter.exe #VXEE");
  ASSERT_TRUE(run.WaitForExit(20000));
  uint32_t code = 99;
  ASSERT_TRUE(run.GetExitCode(&code));
  // 0 means that no console program failed to end.
  EXPECT_EQ(code, 0u);
  for (auto& [path, p] : ending) {
    // A timeout of 0 only checks, because Shutter has already waited for each program.
    EXPECT_TRUE(p.WaitForExit(0)) << path << " still runs";
  }
  for (auto& [path, p] : staying) EXPECT_TRUE(Running(p)) << path << " was ended";
  EXPECT_TRUE(Running(elsewhere)) << "another host's console was ended";
  std::vector<platform::ProcessEntry> list;
  ASSERT_TRUE(platform::ListProcesses(&list));
  // No console program is left in the process list.
  for (const auto& e : list) EXPECT_FALSE(IsConsoleProgram(e.image)) << e.image;

  // In process: nothing left to end is no failure, and the caller stays.
  ShutterResult result;
  // This stale entry must be gone afterwards, which shows that the result is replaced and not
  // appended to.
  result.ended.push_back("stale");
  ASSERT_TRUE(EndConsolePrograms(1000, &result));
  EXPECT_TRUE(result.ended.empty());
  EXPECT_TRUE(result.failed.empty());

  // Ends whatever the test left behind on both hosts, including the programs that stayed.
  StopAll(host);
  StopAll(other);
}

}  // namespace
}  // namespace shutter
