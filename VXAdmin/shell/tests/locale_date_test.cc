/*
 * Tests OleDate and DateLocale against OLE Automation date values and conversions. It covers
 * values on both sides of the 1899 epoch, refused parts, sorting and day arithmetic, lenient
 * reading under several short date formats, and printing in picture formats. It also covers round
 * trips, the page texts built on them, the host's locale and the clock. FixedClock and ScopedClock
 * pin the platform clock so that a missing year and Now() give known results; any test that
 * depends on them holds a ScopedClock for its whole run.
 */
#include "VXAdmin/shell/locale_date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/host.h"
#include "platform/testing/temp_host.h"

namespace vxadmin {
namespace {

// A fixed clock: 12 December 2026 10:00 local time (TZ of the test run).
class FixedClock : public platform::Clock {
 public:
  // The local time is converted by the platform in the zone of the test run, and the result is
  // scaled by 1000 to the milliseconds NowUnixMillis reports. Now() therefore reads back 10:00
  // local in any zone.
  FixedClock() {
    platform::LocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 12;
    t.hour = 10;
    millis_ = platform::FromLocalTime(t) * 1000;
  }
  int64_t NowUnixMillis() override { return millis_; }

 private:
  int64_t millis_;
};

// Installs the fixed clock for its lifetime and clears the override on destruction, so it must
// outlive every call that reads the current year or time.
class ScopedClock {
 public:
  ScopedClock() { platform::SetClockForTesting(&clock_); }
  ~ScopedClock() { platform::SetClockForTesting(nullptr); }

 private:
  FixedClock clock_;
};

// Builds a date through FromParts; a refused date fails the current test without stopping it, and
// the result is then the epoch, value 0.
OleDate Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  OleDate date;
  EXPECT_TRUE(OleDate::FromParts({y, mo, d, h, mi, s}, &date)) << y << "-" << mo << "-" << d;
  return date;
}

// Prints fixed-width fields, so a mismatch shows field by field and the texts compare equal only
// when every part does.
std::string Show(const DateParts& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

// Worked example: 5 January 2006 is 38722 days after the epoch, and 06:00 adds 0.25. For -1.25,
// the whole part -1 is 29 December and the fraction 0.25 still counts forward from that midnight,
// giving 06:00.
TEST(OleDateTest, ValuesAreOleDates) {
  struct Case {
    DateParts parts;
    double value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 0, 0, 0}, 2.0},
      {{2006, 1, 5, 0, 0, 0}, 38722.0},
      {{2006, 1, 5, 6, 0, 0}, 38722.25},
      {{2000, 2, 29, 18, 0, 0}, 36585.75},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // before the epoch the time runs the other way
      {{1899, 12, 28, 12, 0, 0}, -2.5},
  };
  for (const Case& c : cases) {
    OleDate d;
    ASSERT_TRUE(OleDate::FromParts(c.parts, &d)) << Show(c.parts);
    EXPECT_DOUBLE_EQ(d.value(), c.value) << Show(c.parts);
    // Each case also checks the other direction, from value back to parts.
    EXPECT_EQ(Show(OleDate::FromValue(c.value).parts()), Show(c.parts)) << c.value;
  }
  // Sub-second fractions round to the second.
  EXPECT_EQ(Show(OleDate::FromValue(38722.0 + 3.6 / 86400).parts()), "2006-01-05 00:00:04");
}

TEST(OleDateTest, InvalidPartsAreRefused) {
  // The cases are a non-leap 29 February, month 13, 31 April, years 99 and 10000 outside
  // 100..9999, hour 24, minute 60 and day 0.
  const DateParts bad[] = {{2006, 2, 29, 0, 0, 0}, {2006, 13, 1, 0, 0, 0}, {2006, 4, 31, 0, 0, 0},
                           {99, 1, 1, 0, 0, 0},    {10000, 1, 1, 0, 0, 0}, {2006, 1, 1, 24, 0, 0},
                           {2006, 1, 1, 0, 60, 0}, {2006, 1, 0, 0, 0, 0}};
  for (const DateParts& p : bad) {
    // The output is prefilled so that a refusal can be seen to write nothing.
    OleDate d = Make(2001, 1, 1);
    EXPECT_FALSE(OleDate::FromParts(p, &d)) << Show(p);
    EXPECT_EQ(d, Make(2001, 1, 1)) << "a refused date leaves the output alone";
  }
}

TEST(OleDateTest, OrderAndArithmeticAcrossTheEpoch) {
  // Sorting goes by seconds, which puts 06:00 on 29 December (value -1.25) before 18:00 (-1.75).
  // Sorting by raw values would reverse those two.
  std::vector<OleDate> dates = {Make(2006, 1, 5, 9), Make(1899, 12, 29, 6), Make(1899, 12, 29, 18),
                                Make(1899, 12, 30, 1), Make(1899, 12, 28, 23)};
  std::sort(dates.begin(), dates.end());
  std::vector<std::string> shown;
  for (const OleDate& d : dates) shown.push_back(Show(d.parts()));
  EXPECT_EQ(shown, (std::vector<std::string>{"1899-12-28 23:00:00", "1899-12-29 06:00:00", "1899-12-29 18:00:00",
                                             "1899-12-30 01:00:00", "2006-01-05 09:00:00"}));
  // Before the epoch, DateOnly still moves back to that day's midnight, not forward toward zero.
  EXPECT_EQ(Show(Make(1899, 12, 29, 18).DateOnly().parts()), "1899-12-29 00:00:00");
  // Stepping back one day from 1 March 2024 lands on the leap day and keeps the time of day.
  EXPECT_EQ(Show(Make(2024, 3, 1, 7, 8, 9).AddDays(-1).parts()), "2024-02-29 07:08:09");
  // Crossing the epoch keeps the time: 12:00 on 1 January 1900 minus three days is 12:00 on 29
  // December 1899.
  EXPECT_EQ(Show(Make(1900, 1, 1, 12).AddDays(-3).parts()), "1899-12-29 12:00:00");
  // The time is dropped, and a day below 10 has no leading zero.
  EXPECT_EQ(StoreDayText(Make(2006, 1, 5, 23, 59, 59)), "5 January 2006");
  EXPECT_EQ(StoreDayText(Make(2026, 12, 10)), "10 December 2026");
}

TEST(DateLocaleTest, ReadsTextsLikeTheOleConversion) {
  ScopedClock clock;  // "this year" is 2026
  // Some cases show the fallbacks: "13/1/2006" under M/d/yyyy has no month 13, so 13 becomes the
  // day. "2006" alone is a lone number and no date.
  struct Case {
    const char* format;
    const char* text;
    const char* expected;  // nullptr: does not convert
  } cases[] = {
      // The store's own day texts, with and without time.
      {"M/d/yyyy", "5 January 2006", "2006-01-05 00:00:00"},
      {"M/d/yyyy", "5 January 2006 09:03:07", "2006-01-05 09:03:07"},
      {"M/d/yyyy", "  31 December 1999   23:59:59 ", "1999-12-31 23:59:59"},
      {"dd.MM.yyyy", "10 December 2026", "2026-12-10 00:00:00"},
      // Month names in any case, in full or by three letters, either side.
      {"M/d/yyyy", "5 JAN 2006", "2006-01-05 00:00:00"},
      {"M/d/yyyy", "january 5, 2006", "2006-01-05 00:00:00"},
      {"M/d/yyyy", "Sep 30 2006", "2006-09-30 00:00:00"},
      {"M/d/yyyy", "2006 March 4", "2006-03-04 00:00:00"},
      {"M/d/yyyy", "Friday, 5 January 2006", "2006-01-05 00:00:00"},
      {"M/d/yyyy", "5 January", "2026-01-05 00:00:00"},
      {"M/d/yyyy", "January 2006", "2006-01-01 00:00:00"},
      // Numeric dates in the order of the short date format.
      {"M/d/yyyy", "1/5/2006", "2006-01-05 00:00:00"},
      {"d/M/yyyy", "1/5/2006", "2006-05-01 00:00:00"},
      {"dd.MM.yyyy", "05.01.2006", "2006-01-05 00:00:00"},
      {"yyyy-MM-dd", "2006-01-05", "2006-01-05 00:00:00"},
      {"M/d/yyyy", "2006-01-05", "2006-01-05 00:00:00"},  // year first whatever the format
      {"M/d/yyyy", "13/1/2006", "2006-01-13 00:00:00"},   // no month 13: day and month swap
      {"M/d/yyyy", "1/5", "2026-01-05 00:00:00"},
      {"M/d/yyyy", "1-5-06 9:03", "2006-01-05 09:03:00"},
      {"M/d/yyyy", "1/5/29", "2029-01-05 00:00:00"},      // two-digit years: 00..29 are 20xx
      {"M/d/yyyy", "1/5/30", "1930-01-05 00:00:00"},      // 30..99 are 19xx
      {"M/d/yyyy", "2/29/2000", "2000-02-29 00:00:00"},
      // Times, alone (on 30 December 1899) or first, 12-hour forms.
      {"M/d/yyyy", "09:03:07", "1899-12-30 09:03:07"},
      {"M/d/yyyy", "9:03:07 PM", "1899-12-30 21:03:07"},
      {"M/d/yyyy", "12:00:00 AM", "1899-12-30 00:00:00"},
      {"M/d/yyyy", "12:30 pm 1/5/2006", "2006-01-05 12:30:00"},
      {"M/d/yyyy", "1/5/2006   09:03:07", "2006-01-05 09:03:07"},
      // What does not convert.
      {"M/d/yyyy", "", nullptr},
      {"M/d/yyyy", "   ", nullptr},
      {"M/d/yyyy", "Invalid DateTime", nullptr},
      {"M/d/yyyy", "5 Auguast 2006", nullptr},
      {"M/d/yyyy", "31 February 2006", nullptr},
      {"M/d/yyyy", "2/29/2006", nullptr},
      {"M/d/yyyy", "13/13/2006", nullptr},
      {"M/d/yyyy", "5 January 2006 25:00:00", nullptr},
      {"M/d/yyyy", "5 January 2006 09:60", nullptr},
      {"M/d/yyyy", "13:00 PM", nullptr},
      {"M/d/yyyy", "5 January 2006 09:03:07 10:00:00", nullptr},
      {"M/d/yyyy", "5 January March 2006", nullptr},
      {"M/d/yyyy", "1/2/3/4", nullptr},
      {"M/d/yyyy", "2006", nullptr},
      {"M/d/yyyy", "5 January 10000", nullptr},
      {"M/d/yyyy", "5 January 2006#2", nullptr},
      {"M/d/yyyy", "<b>1/5/2006</b>", nullptr},
  };
  // Each case builds its own locale and prefills the output, so a failed conversion also shows
  // that nothing was written.
  for (const Case& c : cases) {
    // Only the short date format varies here; reading times does not depend on the time format.
    DateLocale locale(c.format, kDefaultTimeFormat);
    OleDate d = Make(2001, 1, 1);
    const bool ok = locale.VarDateFromStr(c.text, &d);
    if (c.expected) {
      EXPECT_TRUE(ok) << c.format << " '" << c.text << "'";
      EXPECT_EQ(Show(d.parts()), c.expected) << c.format << " '" << c.text << "'";
    } else {
      EXPECT_FALSE(ok) << c.format << " '" << c.text << "' gave " << Show(d.parts());
      EXPECT_EQ(d, Make(2001, 1, 1)) << "a failed conversion leaves the output alone";
    }
  }
}

TEST(DateLocaleTest, PrintsInTheLocaleFormats) {
  const OleDate morning = Make(2006, 1, 5, 9, 3, 7);
  const OleDate evening = Make(2026, 12, 10, 21, 0, 0);
  const OleDate midnight = Make(2006, 1, 5);
  // Value 0.5 is noon on 30 December 1899, so with kVarDateAndTime it prints as its time only.
  const OleDate time_only = OleDate::FromValue(0.5);
  // The cases cover the midnight and time-only shortcuts, both hour clocks, one-letter and padded
  // fields, weekday and month names, quoted literals and a date before the epoch. In the quoted
  // literal, 'o''clock' prints as oclock.
  struct Case {
    const char* date_format;
    const char* time_format;
    OleDate date;
    uint32_t flags;
    const char* expected;
  } cases[] = {
      {"M/d/yyyy", "h:mm:ss tt", morning, kVarDateValueOnly, "1/5/2006"},
      {"M/d/yyyy", "h:mm:ss tt", morning, kVarTimeValueOnly, "9:03:07 AM"},
      {"M/d/yyyy", "h:mm:ss tt", morning, kVarDateAndTime, "1/5/2006 9:03:07 AM"},
      {"M/d/yyyy", "h:mm:ss tt", evening, kVarTimeValueOnly, "9:00:00 PM"},
      {"M/d/yyyy", "h:mm:ss tt", midnight, kVarDateAndTime, "1/5/2006"},
      {"M/d/yyyy", "h:mm:ss tt", midnight, kVarTimeValueOnly, "12:00:00 AM"},
      {"M/d/yyyy", "h:mm:ss tt", time_only, kVarDateAndTime, "12:00:00 PM"},
      {"dd.MM.yyyy", "HH:mm:ss", morning, kVarDateAndTime, "05.01.2006 09:03:07"},
      {"d/M/yy", "H:m:s", morning, kVarDateAndTime, "5/1/06 9:3:7"},
      {"dddd, MMMM dd, yyyy", "hh:mm t", evening, kVarDateAndTime, "Thursday, December 10, 2026 09:00 P"},
      {"ddd d MMM yyyy", "HH:mm", midnight, kVarDateValueOnly, "Thu 5 Jan 2006"},
      {"'Day' d 'of' M", "h 'o''clock'", morning, kVarDateAndTime, "Day 5 of 1 9 oclock"},
      {"yyyy-MM-dd", "HH:mm:ss", OleDate::FromValue(-1.25), kVarDateAndTime, "1899-12-29 06:00:00"},
  };
  for (const Case& c : cases) {
    DateLocale locale(c.date_format, c.time_format);
    EXPECT_EQ(locale.VarBstrFromDate(c.date, c.flags), c.expected) << c.date_format << " / " << c.time_format;
  }
}

TEST(DateLocaleTest, PrintedDatesReadBack) {
  // What a locale prints, it reads back (the log page converts the shown
  // date-time back before it sends an operation).
  const char* formats[] = {"M/d/yyyy", "d/M/yyyy", "dd.MM.yyyy", "yyyy-MM-dd", "d MMMM yyyy", "M/d/yy"};
  // M/d/yy round-trips these dates only because 06, 26 and 12 all fall in the 00..29 window, which
  // reads back as 20xx. The leap day sits at midnight.
  const OleDate dates[] = {Make(2006, 1, 5, 9, 3, 7), Make(2026, 12, 31, 23, 59, 59), Make(2012, 2, 29)};
  for (const char* f : formats) {
    DateLocale locale(f, "HH:mm:ss");
    for (const OleDate& d : dates) {
      OleDate back;
      // At midnight kVarDateAndTime prints the date alone, so the leap-day text carries no time
      // and reads back as midnight.
      const std::string text = locale.VarBstrFromDate(d, kVarDateAndTime);
      ASSERT_TRUE(locale.VarDateFromStr(text, &back)) << f << " '" << text << "'";
      EXPECT_EQ(back, d) << f << " '" << text << "'";
    }
  }
}

TEST(DateLocaleTest, StoreTextsAsThePagesShowThem) {
  // The default locale is M/d/yyyy with h:mm:ss tt.
  const DateLocale us;
  const DateLocale de("dd.MM.yyyy", "HH:mm:ss");
  // The time part of a log text is copied as it stands, so it keeps its leading zero.
  EXPECT_EQ(LogDateTimeText(us, "5 January 2006 09:03:07"), "1/5/2006   09:03:07");
  EXPECT_EQ(LogDateTimeText(de, "5 January 2006 09:03:07"), "05.01.2006   09:03:07");
  EXPECT_EQ(LogDateTimeText(us, "5 Auguast 2006 09:03:07"), "Invalid DateTime   09:03:07");
  // An empty text still yields the marker, the three blanks and an empty time.
  EXPECT_EQ(LogDateTimeText(us, ""), "Invalid DateTime   ");
  // Scan texts reprint the time through the time format: 21:30:05 becomes 9:30:05 PM under h:mm:ss
  // tt.
  EXPECT_EQ(ScanDateTimeText(us, "10 December 2026", "21:30:05"), "12/10/2026 9:30:05 PM");
  EXPECT_EQ(ScanDateTimeText(de, "10 December 2026", "21:30:05"), "10.12.2026 21:30:05");
  // Only English month names are read, so the German name fails the date part while the time part
  // still prints.
  EXPECT_EQ(ScanDateTimeText(us, "10 Dezember 2026", "21:30:05"), "Invalid DateTime 9:30:05 PM");
  EXPECT_EQ(ScanDateTimeText(us, "10 December 2026", ""), "12/10/2026 Invalid DateTime");

  // What the pages show, they compare as dates again.
  const std::string a = LogDateTimeText(us, "9 January 2006 09:03:07");
  const std::string b = LogDateTimeText(us, "10 January 2006 08:00:00");
  // As text, "1/9/2006" sorts after "1/10/2006" because its third character '9' is greater than
  // '1'.
  EXPECT_GT(a, b) << "as text the earlier day sorts after the later one";
  // Both shown texts are read back as dates, three blanks and all, before they are compared.
  EXPECT_EQ(CompareDateTexts(us, a, b), -1);
  EXPECT_EQ(CompareDateTexts(us, b, a), 1);
  EXPECT_EQ(CompareDateTexts(us, a, a), 0);
  EXPECT_EQ(CompareDateTexts(us, "1/12/2006", "1/9/2006"), 1) << "dates, not text";
  // A text that does not convert compares equal to anything, in either order.
  EXPECT_EQ(CompareDateTexts(us, "Invalid DateTime   09:03:07", a), 0);
  EXPECT_EQ(CompareDateTexts(us, a, "Invalid DateTime   09:03:07"), 0);
}

TEST(DateLocaleTest, ConsoleHostLocale) {
  {
    // A temporary host with default settings yields both default formats.
    platform::testing::TempHost host;
    const DateLocale locale = DateLocale::ForCurrentHost();
    EXPECT_EQ(locale.short_date(), "M/d/yyyy");
    EXPECT_EQ(locale.time_format(), "h:mm:ss tt");
  }
  platform::testing::TempDir dir;
  // A real host directory is created and its host.ini is then edited; the replace helper fails the
  // test if the default short date line is not found.
  ASSERT_TRUE(platform::Host::Create(dir.path(), platform::HostOptions(), nullptr));
  {
    // A host whose locale writes dates day first.
    std::string ini;
    {
      std::ifstream in(dir.path() + "/host.ini");
      ini.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto replace = [&ini](const std::string& from, const std::string& to) {
      const size_t at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      ini.replace(at, from.size(), to);
    };
    replace("short_date = M/d/yyyy", "short_date = dd.MM.yyyy");
    // The file is written in binary mode so the line endings stay as they were read.
    std::ofstream(dir.path() + "/host.ini", std::ios::binary) << ini;
  }
  std::unique_ptr<platform::Host> host = platform::Host::Load(dir.path(), nullptr);
  ASSERT_TRUE(host);
  platform::ScopedHost scope(host.get());
  const DateLocale locale = DateLocale::ForCurrentHost();
  OleDate d;
  // Under dd.MM.yyyy, "5/1/2006" reads day first, giving 5 January. It prints back as 05.01.2006
  // with no time because it falls at midnight.
  ASSERT_TRUE(locale.VarDateFromStr("5/1/2006", &d));
  EXPECT_EQ(locale.VarBstrFromDate(d, kVarDateAndTime), "05.01.2006");
  // Only the short date comes from host.ini; the time format stays the default.
  EXPECT_EQ(locale.time_format(), "h:mm:ss tt");
  EXPECT_EQ(Show(d.parts()), "2006-01-05 00:00:00");
}

TEST(DateLocaleTest, NowFollowsThePlatformClock) {
  ScopedClock clock;
  // The fixed clock gives 12 December 2026 10:00, and twelve days back crosses into the previous
  // month, giving 30 November.
  EXPECT_EQ(Show(OleDate::Now().parts()), "2026-12-12 10:00:00");
  EXPECT_EQ(StoreDayText(OleDate::Now().AddDays(-12)), "30 November 2026");
}

}  // namespace
}  // namespace vxadmin
