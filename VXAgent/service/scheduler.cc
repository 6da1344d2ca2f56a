/*
 * Runs the scheduled scan. A detached thread wakes once a minute and has a ScheduleChecker read
 * the schedule that SaveSchedule stored (Time, Day, ScanType, OnDetection). When the schedule is
 * due and no scan is under way, it starts one through the ScanControl it was given. The registry
 * is read again on every check, so a changed or removed schedule takes effect at the next minute
 * without a restart. The checker keeps the last minute it looked at, so that one minute skipped by
 * a late wake-up is still checked.
 */
#include "VXAgent/service/scheduler.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "VXAgent/pipes/version_check.h"
#include "common/debug_log.h"
#include "VXAgent/service/schedule.h"
#include "platform/named_object.h"
#include "platform/registry.h"

namespace vxagent {
namespace {

using platform::RootKey;

// One check per minute matches the minute resolution of the stored Time, so a due minute is
// normally seen once.
constexpr uint32_t kCheckIntervalMs = 60000;

// atoi: leading blanks, an optional sign, then digits; 0 without digits.
int AtoiLike(std::string_view s) {
  // Only these four blank characters are skipped. "  -7" gives -7, and "ab" or "" gives 0.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // Once the value reaches 1000000 it stops growing, so "99999999" stays far below the int range
  // and never matches a clock hour or minute.
  long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (value < 1000000) value = value * 10 + (s[i] - '0');  // no overflow; never a valid time
  return static_cast<int>(negative ? -value : value);
}

// A missing or unreadable value counts as 0. For Day this means no weekday matches, for ScanType a
// quick scan, and for OnDetection "log".
uint32_t ReadDwordOr0(const platform::RegKey& key, const char* name) {
  uint32_t value = 0;
  return key.ReadDword(name, &value) == 0 ? value : 0;
}

// The Time value as the scheduler reads it: at most 8 characters (a
// 9-byte buffer); a longer or unreadable value is no time.
bool ReadTimeText(const platform::RegKey& key, std::string* text) {
  // Zeroed with one byte spare, so strnlen below always finds an end even when the stored text
  // fills all 9 bytes without a terminator.
  char buf[9] = {};
  uint32_t type = 0;
  uint32_t size = sizeof buf;
  if (key.QueryValue("Time", &type, buf, &size) != 0) return false;
  // Only string types are read as a time. A DWORD or binary Time makes the schedule never due.
  if (type != platform::kRegSz && type != platform::kRegExpandSz) return false;
  const size_t n = strnlen(buf, size);
  text->assign(buf, n);
  return true;
}

// Takes the ScanControl by value and owns it for the life of the thread. The thread never returns.
void SchedulerThread(ScanControl scan) {
  // Never signalled: an interruptible one-minute timer.
  platform::Event timer;
  timer.Create("", true, false);
  ScheduleChecker checker(std::move(scan));
  for (;;) {
    // If the wait itself fails, a plain sleep keeps the one-minute pace instead of letting the
    // loop spin.
    if (timer.Wait(kCheckIntervalMs) == platform::kWaitFailed)
      std::this_thread::sleep_for(std::chrono::milliseconds(kCheckIntervalMs));
    // An exception in one check is logged and the next minute is checked as usual, so the
    // scheduler never stops.
    try {
      checker.Check();
    } catch (...) {
      common::DebugLog("Exception caught in SchedulerThread");
    }
  }
}

}  // namespace

// "9:5" gives hour 9 and minute 5, and text without a colon is no time. The parts are not
// range-checked: "25:0" parses but never matches a clock.
bool ParseScheduleTime(std::string_view text, int* hour, int* minute) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  *hour = AtoiLike(text.substr(0, colon));
  *minute = AtoiLike(text.substr(colon + 1));
  return true;
}

// Day 8 means every day. Any other value is compared with day_of_week + 1, so day_of_week 0
// matches Day 1 and day_of_week 6 matches Day 7.
bool ScheduleDue(int hour, int minute, uint32_t day, const platform::LocalTime& now) {
  if (now.hour != hour || now.minute != minute) return false;
  return day == 8 || day == static_cast<uint32_t>(now.day_of_week + 1);
}

bool ScheduleChecker::Check() {
  const int64_t now = platform::NowUnixSeconds();
  // Floor division, so negative times also fall into whole minutes. now = -1 gives (-60)/60 = -1,
  // not 0.
  const int64_t minute_now = now >= 0 ? now / 60 : (now - 59) / 60;
  // The minute before this one was never looked at when the previous check
  // fell in the minute before that.
  const bool passed_over = last_minute_ != std::numeric_limits<int64_t>::min() &&
                           minute_now - last_minute_ == 2;
  // Updated before any early return, so a missing schedule still counts as a look at this minute.
  last_minute_ = minute_now;

  platform::RegKey key;
  if (key.Open(RootKey::kLocalMachine, kScheduleInfoKey, platform::kKeyRead) != 0) return false;
  std::string time_text;
  int hour = 0;
  int minute = 0;
  if (!ReadTimeText(key, &time_text) || !ParseScheduleTime(time_text, &hour, &minute)) return false;
  const uint32_t day = ReadDwordOr0(key, "Day");

  platform::LocalTime local;
  bool due = platform::ToLocalTime(now, &local) && ScheduleDue(hour, minute, day, local);
  if (!due && passed_over)
    due = platform::ToLocalTime(now - 60, &local) && ScheduleDue(hour, minute, day, local);
  if (!due) return false;

  const uint32_t scan_type = ReadDwordOr0(key, "ScanType");
  const uint32_t on_detection = ReadDwordOr0(key, "OnDetection");
  key.Close();

  platform::RegKey agent;
  uint32_t progress = 0;
  if (agent.Open(RootKey::kLocalMachine, kAgentKey, platform::kKeyRead) == 0)
    progress = ReadDwordOr0(agent, "ScanProgress");
  agent.Close();
  // The registry guard also covers a scan run by another process. The in-process check is skipped
  // when scan_.running was never set.
  if (progress != 0 || (scan_.running && scan_.running())) {
    common::DebugLog("Scheduled scan skipped: a scan is in progress");
    return false;
  }
  common::DebugLog("Befor scheduled StartScan");
  // Any nonzero ScanType becomes 1, a full scan. Returns true only when a scan was started.
  scan_.start(scan_type != 0 ? 1 : 0, on_detection);
  common::DebugLog("After scheduled StartScan");
  return true;
}

// The thread is detached and never joined, so the ScanControl it holds must stay usable for the
// whole process.
void StartSchedulerThread(ScanControl scan) { std::thread(SchedulerThread, std::move(scan)).detach(); }

}  // namespace vxagent
