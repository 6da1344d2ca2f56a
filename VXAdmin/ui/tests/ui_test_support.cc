#include "VXAdmin/ui/tests/ui_test_support.h"

#include <QApplication>
#include <QThread>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "VXAdmin/shell/client_list_file.h"
#include "hostd/testing/running_daemon.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace vxadmin::ui::testing {

void EnsureApplication() {
  // Any existing application is reused, so each fixture's SetUp can call this.
  if (QCoreApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // These are static because QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "vxadmin_ui_test";
  static char* argv[] = {name, nullptr};
  // This is never deleted on purpose; it stays until the process exits.
  new QApplication(argc, argv);
}

// Each pass counts 10 ms, but it can process events for up to 10 ms and then sleeps 5 ms, so the
// real wait can be longer. With the default of 10000 there are at most 1000 passes.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  // A last round of events and one more check let a condition met during the final pass count as
  // success. With `ms` at 0 or less, only this check runs.
  QCoreApplication::processEvents();
  return done();
}

// The condition is never true, so the loop runs for the whole time.
void Pump(int ms) { PumpUntil([] { return false; }, ms); }

void InstallConsoleSettings(const std::vector<std::string>& machines) {
  platform::RegKey key;
  // ASSERT inside a void function only returns from the function. The test goes on after it with
  // the failure recorded.
  ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyAllAccess), 0u);
  key.WriteString("InstalledPath", "C:\\Program Files\\Veltrix");
  key.WriteString("ServerVersionNo", "5.1");
  key.WriteString("DatabaseVersionNo", "2.0");
  key.WriteDword("AskPassword", 0);
  std::string real;
  ASSERT_TRUE(platform::ResolvePath("C:\\Program Files\\Veltrix", &real));
  std::filesystem::create_directories(real);
  // With no machines, no client list file is written at all.
  if (machines.empty()) return;
  // The group entry for "Lab" comes first. Each machine follows it as an entry whose first field
  // is 0.
  std::vector<ClientListEntry> entries = {{kClientListGroup, "Lab", 0}};
  for (const std::string& m : machines) entries.push_back({0, m, 0});
  ASSERT_TRUE(WriteClientList(entries));
}

std::vector<std::string> RunningCommandLines(const std::string& program_name) {
  std::vector<platform::ProcessEntry> list;
  std::vector<std::string> lines;
  if (!platform::ListProcesses(&list)) return lines;
  // The match is a case-insensitive suffix, so an image ending in "\hostaudit.EXE" matches
  // "HostAudit.exe". Any longer name with the same ending matches too.
  for (const auto& e : list) {
    if (e.image.size() < program_name.size() ||
        !platform::EqualsIgnoreCase(e.image.substr(e.image.size() - program_name.size()), program_name))
      continue;
    std::string line;
    // A process whose command line cannot be read is left out of the result.
    if (platform::GetProcessCommandLine(e.pid, &line)) lines.push_back(line);
  }
  return lines;
}

void PlaceStandIn(const std::string& windows_path) {
  std::string real;
  ASSERT_TRUE(platform::ResolvePath(windows_path, &real)) << windows_path;
  std::filesystem::create_directories(std::filesystem::path(real).parent_path());
  std::filesystem::copy_file(hostd::testing::BinPath("spystandin"), real,
                             std::filesystem::copy_options::overwrite_existing);
}

void EndProcesses(const std::string& program_name) {
  std::vector<platform::ProcessEntry> list;
  if (!platform::ListProcesses(&list)) return;
  for (const auto& e : list) {
    if (e.image.size() < program_name.size() ||
        !platform::EqualsIgnoreCase(e.image.substr(e.image.size() - program_name.size()), program_name))
      continue;
    // A process that cannot be opened is skipped. Each one that opens is ended with exit code 1,
    // with a wait of up to 5 s for it to exit.
    platform::Process p = platform::Process::Open(e.pid);
    if (p.IsValid()) {
      p.Terminate(1);
      p.WaitForExit(5000);
    }
  }
}

}  // namespace vxadmin::ui::testing
