/*
 * Picks the console's programs out of the current host's process list by the file name of their
 * image and kills each one. Each is sorted into ended or failed. A process that can no longer be
 * opened counts as ended. A kill refused with access denied is judged by whether the process exits
 * within the wait.
 */
#include "components/shutter/shutter.h"

#include "platform/error.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace shutter {

bool IsShutterParameters(std::string_view parameters) {
  return platform::EqualsIgnoreCase(platform::TrimBlanks(parameters), "#VXEE");
}

bool IsConsoleProgram(std::string_view image) {
  size_t slash = image.find_last_of('\\');
  // For "C:\\TEMP\\vxadmin.EXE" the name is "vxadmin.EXE", which matches "VXAdmin.exe". A bare
  // name is used whole.
  std::string_view name = slash == std::string_view::npos ? image : image.substr(slash + 1);
  for (const char* program : kConsolePrograms)
    if (platform::EqualsIgnoreCase(name, program)) return true;
  return false;
}

bool EndConsolePrograms(uint32_t wait_ms, ShutterResult* result) {
  std::vector<platform::ProcessEntry> processes;
  if (!platform::ListProcesses(&processes)) return false;
  const uint32_t self = platform::GetCurrentProcessId();
  ShutterResult out;
  for (const auto& e : processes) {
    // The caller's own pid is skipped, so it never ends itself.
    if (e.pid == self || !IsConsoleProgram(e.image)) continue;
    size_t slash = e.image.find_last_of('\\');
    std::string name = e.image.substr(slash == std::string::npos ? 0 : slash + 1) + " (pid " + std::to_string(e.pid) + ")";
    platform::Process process = platform::Process::Open(e.pid);
    if (!process.IsValid()) {
      out.ended.push_back(name);  // gone by itself since the list was read
      continue;
    }
    if (!process.Terminate(1) && platform::GetLastError() != platform::kErrorAccessDenied) {
      out.failed.push_back(name + ": " + platform::TrimBlanks(platform::ErrorMessage(platform::GetLastError())));
      continue;
    }
    // Terminate fails with 5 for a process that ended meanwhile too: the
    // wait tells the two apart.
    if (process.WaitForExit(wait_ms))
      out.ended.push_back(name);
    else
      out.failed.push_back(name + ": still running after " + std::to_string(wait_ms) + " ms");
  }
  *result = std::move(out);
  // The result is replaced whole only when the list was read, so entries from an earlier call
  // never remain. Failures still return true.
  return true;
}

}  // namespace shutter
