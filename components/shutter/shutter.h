// Shutter: ends the console's programs on this host. The console starts
// "<installation folder>\Shutter.exe" with "#VXEE" when a second console is
// started and the operator answers YES to "Veltrix is already running":
// the running console and what it started for the operator go, so that
// the console can be started afresh.
//
// Ended, on the current host only (the platform's process list), matched
// by the file name of their image without regard to case:
//
//   VXAdmin.exe       the console (every instance)
//   PopNotice.exe     its update notice
//   HostAudit.exe     its host diagnosis windows
//   ClientPicker.exe  its client picker
//
// Left running: NetRefreshVX.exe, the updater. It may be downloading or
// starting a patch, which a kill would leave half done; it ends by itself
// and a new console that starts it again only brings it to the front.
// Agent-side programs (VXAgent.exe, VXMonitor.exe) are no console programs.
//
// Processes are killed (TerminateProcess), as a console that hangs must
// go too; the caller itself is never ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shutter {

inline constexpr const char* kConsolePrograms[] = {"VXAdmin.exe", "PopNotice.exe", "HostAudit.exe",
                                                   "ClientPicker.exe"};

// True for the parameters "#VXEE" (surrounding blanks ignored), the only
// ones Shutter.exe takes.
bool IsShutterParameters(std::string_view parameters);

// True when `image` (a Windows path or a bare file name) is one of
// kConsolePrograms.
bool IsConsoleProgram(std::string_view image);

struct ShutterResult {
  std::vector<std::string> ended;   // "VXAdmin.exe (pid 4242)", in pid order
  std::vector<std::string> failed;  // the same, with the reason
};

// Ends every console program of the current host except the caller and
// waits up to `wait_ms` for each to be gone. A process that ended by
// itself meanwhile counts as ended. False only when there is no current
// host or its process list cannot be read.
bool EndConsolePrograms(uint32_t wait_ms, ShutterResult* result);

}  // namespace shutter
