/*
 * Formats each debug log line as a date and time prefix followed by DebugLogBody, appends it with
 * CR LF to the log in the system folder, and then resets the last error to zero.
 */
#include "common/debug_log.h"

#include <cstdio>

#include "common/debug_log_line.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/system_info.h"

namespace common {

std::string DebugLogPath() { return platform::GetSystemDirectory() + "\\" + kDebugLogName; }

std::string FormatDebugLine(uint32_t error_code, std::string_view message) {
  platform::LocalTime now = platform::GetLocalTime();
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "[%d-%s-%d ", now.day, platform::EnglishMonthName(now.month),
                now.year);
  return prefix + platform::FormatLocalTime(now, "%H:%M:%S") + " ] - " +
         DebugLogBody(error_code, message);
}

void DebugLog(std::string_view message) {
  // The code is captured before the path and the line are built, so the line carries the code the
  // caller left.
  uint32_t code = platform::GetLastError();
  AppendDebugLogLine(DebugLogPath(), FormatDebugLine(code, message) + "\r\n");
  platform::SetLastError(0);
}

}  // namespace common
