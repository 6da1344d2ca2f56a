// Test support for the console's widgets: Qt's offscreen platform, one
// QApplication for the test program, and waiting that keeps the event loop
// running (workers report through the user-interface thread, so a test
// never blocks that thread on them).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vxadmin::ui::testing {

// Makes the program's QApplication on the offscreen platform (once).
void EnsureApplication();

// Runs the event loop until `done` or about `ms` milliseconds have passed.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000);
// Runs the event loop for `ms` milliseconds.
void Pump(int ms);

// Makes the current host a console's: InstalledPath "C:\Program Files\Veltrix"
// (the folder exists) and the versions, and a client list with `machines`
// in group "Lab" (none: no client list file).
void InstallConsoleSettings(const std::vector<std::string>& machines);

// The processes of the current host whose image ends in `program_name`, as
// their command lines (the platform's process list).
std::vector<std::string> RunningCommandLines(const std::string& program_name);
// Copies the stand-in program (a program that waits until killed) to the
// Windows path `windows_path` of the current host.
void PlaceStandIn(const std::string& windows_path);
// Ends every process of the current host whose image ends in `program_name`.
void EndProcesses(const std::string& program_name);

}  // namespace vxadmin::ui::testing
