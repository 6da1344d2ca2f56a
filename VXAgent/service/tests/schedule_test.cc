// The schedule's registry key and the scheduler's due test and check, with
// a test clock and a scan starter that records what it was asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "VXAgent/pipes/version_check.h"
#include "common/debug_log.h"
#include "VXAgent/service/scan_history.h"
#include "VXAgent/service/schedule.h"
#include "VXAgent/service/scheduler.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace vxagent {
namespace {

using platform::RootKey;

// Stands in for the platform clock once passed to SetClockForTesting; it never advances on its
// own, so every read inside one Check sees the same instant the test set in millis.
class TestClock : public platform::Clock {
 public:
  int64_t NowUnixMillis() override { return millis; }
  int64_t millis = 0;
};

// Only the date and time fields are set; day_of_week keeps its default, so callers that need it
// (the at lambda below) set it themselves.
platform::LocalTime Local(int year, int month, int day, int hour, int minute, int second) {
  platform::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// 2026-12-14 is a Monday.
constexpr int kMonday = 14;
// CheckAt takes the day of the month in December 2026, so 16 is a Wednesday, 20 a Sunday and 21
// the next Monday.
constexpr int kTuesday = 15;

// Creates the agent key if it is missing; a failed ASSERT here ends only this helper, not the
// calling test.
void WriteProgress(uint32_t value) {
  platform::RegKey key;
  ASSERT_EQ(key.Create(RootKey::kLocalMachine, kAgentKey, platform::kKeyAllAccess), 0u);
  ASSERT_EQ(key.WriteDword("ScanProgress", value), 0u);
}

// 99 is neither 0 nor 1, so it shows that the key or the ScanProgress value could not be read.
uint32_t ReadProgress() {
  platform::RegKey key;
  uint32_t value = 99;
  if (key.Open(RootKey::kLocalMachine, kAgentKey, platform::kKeyRead) == 0) key.ReadDword("ScanProgress", &value);
  return value;
}

// Seconds are dropped (45 and 59 leave no trace) and neither field is zero-padded, so 09:05
// becomes "9:5".
TEST(ScheduleTimeTextTest, LocalHourAndMinuteWithoutLeadingZeros) {
  platform::testing::TempHost host;
  EXPECT_EQ(ScheduleTimeText(platform::FromLocalTime(Local(2026, 12, 11, 21, 30, 45))), "21:30");
  EXPECT_EQ(ScheduleTimeText(platform::FromLocalTime(Local(2026, 12, 11, 9, 5, 59))), "9:5");
  EXPECT_EQ(ScheduleTimeText(platform::FromLocalTime(Local(2026, 12, 11, 0, 0, 0))), "0:0");
  // A moment without a local time.
  EXPECT_EQ(ScheduleTimeText(std::numeric_limits<int64_t>::max()), "-1:-1");
}

TEST(ScheduleKeyTest, SaveWritesFourValuesAndRemoveDeletesTheKeyOnce) {
  platform::testing::TempHost host;
  WriteProgress(1);  // a guard left behind by a cut-off scan
  // Kind 7 is stored as ScanType 1; scanRunning false lets SaveSchedule clear the leftover guard
  // from 1 to 0.
  records::ScheduleInfo info{7, 2, 3, platform::FromLocalTime(Local(2026, 12, 11, 21, 30, 45))};
  ASSERT_TRUE(SaveSchedule(info, /*scanRunning=*/false));

  platform::RegKey key;
  ASSERT_EQ(key.Open(RootKey::kLocalMachine, kScheduleInfoKey, platform::kKeyRead), 0u);
  uint32_t scan_type = 9, on_detection = 9, day = 9;
  std::string time;
  EXPECT_EQ(key.ReadDword("ScanType", &scan_type), 0u);
  EXPECT_EQ(key.ReadDword("OnDetection", &on_detection), 0u);
  EXPECT_EQ(key.ReadDword("Day", &day), 0u);
  EXPECT_EQ(key.ReadString("Time", &time), 0u);
  EXPECT_EQ(scan_type, 1u);  // any non-zero kind is a full scan
  EXPECT_EQ(on_detection, 2u);
  EXPECT_EQ(day, 3u);
  EXPECT_EQ(time, "21:30");
  EXPECT_EQ(ReadProgress(), 0u);
  key.Close();

  // A later schedule overwrites every value.
  ASSERT_TRUE(SaveSchedule({0, 1, 8, platform::FromLocalTime(Local(2026, 12, 11, 6, 7, 0))}, false));
  // Reopened after the second save to see that ScanType went from 1 back to 0 and Time from
  // "21:30" to "6:7".
  ASSERT_EQ(key.Open(RootKey::kLocalMachine, kScheduleInfoKey, platform::kKeyRead), 0u);
  EXPECT_EQ(key.ReadDword("ScanType", &scan_type), 0u);
  EXPECT_EQ(key.ReadString("Time", &time), 0u);
  EXPECT_EQ(scan_type, 0u);
  EXPECT_EQ(time, "6:7");
  key.Close();

  // The first removal deletes the key and reports true; the second finds nothing to delete and
  // reports false.
  EXPECT_TRUE(RemoveSchedule());
  EXPECT_NE(key.Open(RootKey::kLocalMachine, kScheduleInfoKey, platform::kKeyRead), 0u);
  EXPECT_FALSE(RemoveSchedule());
  // The agent's own key stays.
  EXPECT_EQ(key.Open(RootKey::kLocalMachine, kAgentKey, platform::kKeyRead), 0u);
}

// With scanRunning true, SaveSchedule leaves ScanProgress at 1 instead of clearing it as in the
// test above.
TEST(ScheduleKeyTest, StoringWhileAScanRunsKeepsItsGuard) {
  platform::testing::TempHost host;
  WriteProgress(1);
  ASSERT_TRUE(SaveSchedule({1, 0, 8, 0}, /*scanRunning=*/true));
  EXPECT_EQ(ReadProgress(), 1u);
}

// Only hour and minute must match, so any second of 09:05 is due. Day 8 means every day, 1 to 7
// mean Sunday to Saturday (day_of_week plus one), and any other day is never due.
TEST(ScheduleDueTest, HourMinuteAndDay) {
  struct Case {
    const char* what;
    int hour, minute;
    uint32_t day;
    platform::LocalTime now;
    bool due;
  };
  // Day of week d maps to 13 + d in December 2026, since the 13th is a Sunday; day_of_week is set
  // explicitly because Local leaves it unset.
  auto at = [](int day_of_week, int hour, int minute, int second) {
    platform::LocalTime t = Local(2026, 12, 13 + day_of_week, hour, minute, second);
    t.day_of_week = day_of_week;
    return t;
  };
  const Case kCases[] = {
      {"every day, the minute's first second", 9, 5, 8, at(3, 9, 5, 0), true},
      {"every day, the minute's last second", 9, 5, 8, at(6, 9, 5, 59), true},
      {"a minute early", 9, 5, 8, at(3, 9, 4, 59), false},
      {"a minute late", 9, 5, 8, at(3, 9, 6, 0), false},
      {"same minute, other hour", 9, 5, 8, at(3, 21, 5, 0), false},
      {"Monday on a Monday", 9, 5, 2, at(1, 9, 5, 0), true},
      {"Monday on a Tuesday", 9, 5, 2, at(2, 9, 5, 0), false},
      {"Sunday is 1", 0, 0, 1, at(0, 0, 0, 0), true},
      {"Saturday is 7", 23, 59, 7, at(6, 23, 59, 30), true},
      {"day 0 is never", 9, 5, 0, at(0, 9, 5, 0), false},
      {"day 9 is never", 9, 5, 9, at(1, 9, 5, 0), false},
      {"the -1:-1 of a failed conversion", -1, -1, 8, at(1, 0, 0, 0), false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(ScheduleDue(c.hour, c.minute, c.day, c.now), c.due) << c.what;
}

// As the cases show, a colon is required ("1230" and "" fail), and each side is read like atoi:
// leading blanks skipped, digits read up to the first non-digit, 0 when there are none ("x:30"
// gives 0:30, "12:" gives 12:0).
TEST(ScheduleDueTest, TimeTextReadsLikeAtoi) {
  struct Case {
    const char* text;
    bool ok;
    int hour, minute;
  };
  const Case kCases[] = {
      {"9:5", true, 9, 5},      {"21:30", true, 21, 30}, {" 7: 08", true, 7, 8},
      {"-1:-1", true, -1, -1}, {"x:30", true, 0, 30},   {"12:", true, 12, 0},
      {"12h:5m", true, 12, 5}, {"1230", false, 0, 0},   {"", false, 0, 0},
  };
  for (const Case& c : kCases) {
    // 77 shows whether the outputs were written; they are compared only when parsing succeeds.
    int hour = 77, minute = 77;
    ASSERT_EQ(ParseScheduleTime(c.text, &hour, &minute), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(hour, c.hour) << c.text;
      EXPECT_EQ(minute, c.minute) << c.text;
    }
  }
}

// A client that sent its request and left before the answer: the write
// fails, and the schedule thread says which one.
TEST(ScheduleExchangeTest, AnAnswerThatCannotBeWrittenIsLogged) {
  struct Case {
    const char* what;
    std::vector<records::Bytes> records;  // after the SCommand
    const char* line;
  };
  // Operation words as little-endian 32-bit values: 1 stores a schedule, 0 removes it.
  records::Bytes set = {1, 0, 0, 0};
  records::Bytes remove = {0, 0, 0, 0};
  // The cases share one host, so their order matters: "set" stores a schedule, "short set" fails,
  // "removal" then deletes the key, and "failed removal" finds none, which reaches the fourth
  // write.
  const Case kCases[] = {
      {"set", {set, records::Encode(records::ScheduleInfo{})},
       "In Schedule ::WriteFile Failed, now calling DisconnectNamedPipe!"},
      {"short set", {set, {1, 2, 3}}, "In Schedule ::WriteFile(2) Failed, now calling DisconnectNamedPipe!"},
      {"removal", {remove}, "In Schedule ::WriteFile(3) Failed, now calling DisconnectNamedPipe!"},
      {"failed removal", {remove}, "In Schedule ::WriteFile(4) Failed, now calling DisconnectNamedPipe!"},
  };
  platform::testing::TempHost host;
  const char kPipe[] = "\\\\.\\pipe\\ScheduleExchangeTest";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    platform::PipeServer server;
    ASSERT_TRUE(server.Create(kPipe));
    {
      // The client writes its whole request and closes before the server connects, so the request
      // waits in the pipe and the agent's reply write has no reader.
      platform::PipeClient client;
      ASSERT_TRUE(client.Open(kPipe));
      for (const auto& r : c.records) {
        uint32_t n = 0;
        ASSERT_TRUE(client.Write(r.data(), static_cast<uint32_t>(r.size()), &n));
      }
    }
    ASSERT_TRUE(server.Connect());
    // Serving counts as done even though the answer could not be written.
    EXPECT_TRUE(ServeScheduleRequest(server, [] { return false; }));
    std::string log;
    // The debug log accumulates across cases; each case looks for its own line, which names which
    // of the four writes failed.
    platform::ReadFileToString(common::DebugLogPath(), &log);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Closed so that the next case can create a server under the same pipe name.
    server.Close();
  }
}

// A host with a schedule, a test clock and a recording scan starter.
class ScheduleCheckTest : public ::testing::Test {
 protected:
  // The arguments of one call to the scan starter, in call order.
  struct Started {
    uint8_t kind;
    uint32_t on_detection;
  };

  // host_ is a member and already exists here, so WriteProgress and every registry access in the
  // test go to the temporary host.
  void SetUp() override {
    setenv("VX_PAUSE_SCALE", "0", 1);  // the real scan run's courtesy pauses
    platform::SetClockForTesting(&clock_);
    WriteProgress(0);
    // running reports the test's flag, and start records each request and always reports success.
    control_.running = [this] { return running_; };
    control_.start = [this](uint8_t kind, uint32_t on_detection) {
      started_.push_back({kind, on_detection});
      return true;
    };
  }
  // Unhooks the test clock before clock_ is destroyed with the fixture.
  void TearDown() override { platform::SetClockForTesting(nullptr); }

  // Writes raw values directly, bypassing SaveSchedule, so tests can store any ScanType or Time
  // text.
  void Schedule(uint32_t scan_type, uint32_t on_detection, uint32_t day, const char* time) {
    platform::RegKey key;
    ASSERT_EQ(key.Create(RootKey::kLocalMachine, kScheduleInfoKey, platform::kKeyAllAccess), 0u);
    key.WriteDword("ScanType", scan_type);
    key.WriteDword("OnDetection", on_detection);
    key.WriteDword("Day", day);
    key.WriteString("Time", time);
  }

  // Checks at a local moment (milliseconds added to the second).
  bool CheckAt(ScheduleChecker& checker, int day, int hour, int minute, int second, int ms = 0) {
    // FromLocalTime gives whole seconds; 09:05:30 plus ms becomes seconds × 1000 + ms.
    clock_.millis = platform::FromLocalTime(Local(2026, 12, day, hour, minute, second)) * 1000 + ms;
    return checker.Check();
  }

  platform::testing::TempHost host_;
  TestClock clock_;
  ScanControl control_;
  bool running_ = false;
  std::vector<Started> started_;
};

TEST_F(ScheduleCheckTest, DailyScheduleStartsOnceInItsMinuteWithTheStoredKind) {
  // ScanType 5 is stored as written; the checker turns any non-zero type into kind 1 when it
  // starts the scan.
  Schedule(5, 2, 8, "9:5");
  ScheduleChecker checker(control_);
  EXPECT_FALSE(CheckAt(checker, kMonday, 9, 4, 30));
  EXPECT_TRUE(CheckAt(checker, kMonday, 9, 5, 30));
  EXPECT_FALSE(CheckAt(checker, kMonday, 9, 6, 30));
  // The same minute on the next day starts again, so the once-only rule is per occurrence, not for
  // the life of the checker.
  EXPECT_TRUE(CheckAt(checker, kTuesday, 9, 5, 31));
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(started_[0].kind, 1);  // ScanType 5 is a full scan
  EXPECT_EQ(started_[0].on_detection, 2u);

  // The same checker sees the new values, so the schedule is read from the registry on each Check.
  Schedule(0, 1, 8, "9:5");
  EXPECT_TRUE(CheckAt(checker, 16, 9, 5, 32));
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[2].kind, 0);
  EXPECT_EQ(started_[2].on_detection, 1u);
}

TEST_F(ScheduleCheckTest, WeeklyScheduleStartsOnlyOnItsDay) {
  // Day 2 is Monday.
  Schedule(0, 0, 2, "21:30");  // Mondays
  ScheduleChecker checker(control_);
  EXPECT_FALSE(CheckAt(checker, kTuesday, 21, 30, 0));
  EXPECT_FALSE(CheckAt(checker, 20, 21, 30, 0));  // Sunday
  EXPECT_TRUE(CheckAt(checker, 21, 21, 30, 59));  // the next Monday
  EXPECT_EQ(started_.size(), 1u);
}

TEST_F(ScheduleCheckTest, AMinutePassedOverBetweenTwoChecksStillStartsItsScan) {
  Schedule(1, 0, 8, "9:5");
  ScheduleChecker checker(control_);
  // One check at the very end of 09:04, the next at the start of 09:06.
  EXPECT_FALSE(CheckAt(checker, kMonday, 9, 4, 59, 990));
  // The span from 09:04:59.990 to 09:06:00.020 contains 09:05, so this check starts the scan it
  // passed over.
  EXPECT_TRUE(CheckAt(checker, kMonday, 9, 6, 0, 20));
  // 09:05 has been served already and 09:06 is not scheduled, so nothing starts.
  EXPECT_FALSE(CheckAt(checker, kMonday, 9, 7, 0, 30));
  EXPECT_EQ(started_.size(), 1u);

  // Regular checks in 09:05 and 09:06 start it once, in 09:05.
  EXPECT_TRUE(CheckAt(checker, kTuesday, 9, 5, 10));
  // The 09:05 start is not repeated by the check one minute later.
  EXPECT_FALSE(CheckAt(checker, kTuesday, 9, 6, 10));
  EXPECT_EQ(started_.size(), 2u);
}

TEST_F(ScheduleCheckTest, ACheckAfterALongScanDoesNotStartItAgain) {
  Schedule(1, 0, 8, "9:5");
  ScheduleChecker checker(control_);
  EXPECT_TRUE(CheckAt(checker, kMonday, 9, 5, 0));
  // The scan ran until 09:06:00.5; the next check is a minute later.
  EXPECT_FALSE(CheckAt(checker, kMonday, 9, 7, 0, 510));
  // And one that lasted past several minutes.
  EXPECT_TRUE(CheckAt(checker, kTuesday, 9, 5, 0));
  // Even across 26 minutes, a 09:05 already started that day is not started a second time.
  EXPECT_FALSE(CheckAt(checker, kTuesday, 9, 31, 0));
  EXPECT_EQ(started_.size(), 2u);
}

TEST_F(ScheduleCheckTest, SkippedWhileAScanRunsAndNotMadeUpLater) {
  Schedule(1, 0, 8, "9:5");
  ScheduleChecker checker(control_);
  WriteProgress(1);  // a console scan holds the guard
  // A ScanProgress of 1 blocks the start, even though nothing in this process is running.
  EXPECT_FALSE(CheckAt(checker, kMonday, 9, 5, 0));
  WriteProgress(0);
  // Clearing the guard a minute later does not bring back the skipped 09:05.
  EXPECT_FALSE(CheckAt(checker, kMonday, 9, 6, 0));

  running_ = true;  // a run of this process, whatever the registry says
  // running_ blocks the start on its own, with ScanProgress at 0.
  EXPECT_FALSE(CheckAt(checker, kTuesday, 9, 5, 0));
  running_ = false;
  EXPECT_FALSE(CheckAt(checker, kTuesday, 9, 6, 0));
  EXPECT_TRUE(started_.empty());
}

TEST_F(ScheduleCheckTest, NoScheduleOrAnUnusableTimeStartsNothing) {
  ScheduleChecker checker(control_);
  // With no Schedule_Info key, the check returns false without calling the starter.
  EXPECT_FALSE(CheckAt(checker, kMonday, 0, 0, 0));  // no key at all
  // Each text is checked at Monday 00:00:00 with the every-day value, and none of them starts a
  // scan.
  const char* kTimes[] = {"-1:-1", "0000000:0", "00"};
  for (const char* time : kTimes) {
    Schedule(1, 0, 8, time);
    EXPECT_FALSE(CheckAt(checker, kMonday, 0, 0, 0)) << time;
  }
  // A Time value of another type is no time either.
  platform::RegKey key;
  // Overwrites Time with a DWORD of 0, so the value is no longer text.
  ASSERT_EQ(key.Open(RootKey::kLocalMachine, kScheduleInfoKey, platform::kKeyAllAccess), 0u);
  key.WriteDword("Time", 0);
  EXPECT_FALSE(CheckAt(checker, kMonday, 0, 0, 0));
  EXPECT_TRUE(started_.empty());
}

TEST_F(ScheduleCheckTest, TheAgentsStarterRunsAScanRunWithoutAPipe) {
  Schedule(0, 0, 8, "9:5");
  // The agent's own starter replaces the recording one, so the check really runs a scan.
  ScheduleChecker checker(AgentScanControl());
  ASSERT_TRUE(CheckAt(checker, kMonday, 9, 5, 0));
  // The run went through to its history record, and released its guard.
  EXPECT_FALSE(LastScanSection().empty());
  // A guard of 0 after the run shows that the run cleared ScanProgress again.
  EXPECT_EQ(ReadProgress(), 0u);
}

}  // namespace
}  // namespace vxagent
