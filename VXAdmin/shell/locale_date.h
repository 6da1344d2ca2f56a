// Dates of the console in the console host's locale: the one place where
// the store's day texts ("5 January 2006", "5 January 2006 09:03:07") and
// the other texts the pages and reports read become dates, and where dates
// are printed for the administrator.
//
// A date is an `OleDate`: days since 30 December 1899 plus the fraction of
// the day, as OLE Automation keeps dates. `DateLocale::VarDateFromStr`
// reads a text leniently the way the OLE conversion does under a locale's
// short date format; `DateLocale::VarBstrFromDate` prints a date with the
// locale's short date and time formats. A text that does not convert shows
// as "Invalid DateTime".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace vxadmin {

// What the pages print for a text that does not convert.
inline constexpr char kInvalidDateTime[] = "Invalid DateTime";

// The locale formats of a host without its own.
inline constexpr char kDefaultShortDate[] = "M/d/yyyy";
inline constexpr char kDefaultTimeFormat[] = "h:mm:ss tt";

struct DateParts {
  int year = 1899;
  int month = 12;   // 1..12
  int day = 30;     // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
};

// A date and time to the second. The OLE value of dates before 30 December
// 1899 runs backwards within a day (-1.25 is 29 December 1899 06:00);
// comparisons and arithmetic go through `seconds()`, which is monotonic,
// so sorting and range tests never look at the raw value.
class OleDate {
 public:
  OleDate() = default;  // 30 December 1899 00:00:00 (value 0)
  // The date of an OLE value; whatever is below a second is rounded.
  static OleDate FromValue(double value);
  // False for a date that does not exist or a year outside 100..9999;
  // `out` is untouched then.
  static bool FromParts(const DateParts& parts, OleDate* out);
  // The local time's date and time (milliseconds dropped).
  static OleDate FromLocalTime(const platform::LocalTime& t);
  // The current local date and time of the host (platform clock).
  static OleDate Now();

  double value() const;
  DateParts parts() const;
  // Seconds since 30 December 1899 00:00:00; negative before it.
  int64_t seconds() const { return seconds_; }

  OleDate DateOnly() const;   // midnight of the same day
  OleDate AddDays(int days) const;

  friend bool operator==(const OleDate& a, const OleDate& b) { return a.seconds_ == b.seconds_; }
  friend auto operator<=>(const OleDate& a, const OleDate& b) { return a.seconds_ <=> b.seconds_; }

 private:
  explicit OleDate(int64_t seconds) : seconds_(seconds) {}
  int64_t seconds_ = 0;
};

// The day text of the store's file and section names: day of the month
// without leading zero, English month name, four-digit year
// ("5 January 2006").
std::string StoreDayText(const OleDate& date);

// VarBstrFromDate flags (the OLE values).
enum DateTextFlags : uint32_t {
  kVarDateAndTime = 0,
  kVarTimeValueOnly = 1,
  kVarDateValueOnly = 2,
};

// A locale's date and time formats in Windows picture notation:
//   short date: d dd (day), ddd dddd (weekday), M MM MMM MMMM (month),
//               y yy yyyy (year), text in single quotes is literal;
//   time: h hh (12 hours) H HH (24 hours), m mm, s ss, t tt (A/P, AM/PM).
// Other characters stand for themselves.
class DateLocale {
 public:
  // kDefaultShortDate and kDefaultTimeFormat.
  DateLocale();
  DateLocale(std::string short_date, std::string time_format);
  // The console host's short date (host.ini short_date) with the default
  // time format; the defaults when there is no current host.
  static DateLocale ForCurrentHost();

  const std::string& short_date() const { return short_date_; }
  const std::string& time_format() const { return time_format_; }

  // Reads a date, a time, or a date and a time (in either order). Lenient:
  // month names in full or by their first three letters, in any letter
  // case; weekday names are ignored; numeric dates take the order of day,
  // month and year from the short date format, falling back to day and
  // month swapped when that order gives no date, and to year-month-day
  // when the first number has more than two digits; a missing year is the
  // current year; two-digit years 00..29 are 20xx, 30..99 19xx. Separators
  // are blanks, "/", "-", "." and ","; a time is h:mm or h:mm:ss with an
  // optional AM/PM. A time alone is a time on 30 December 1899. False for
  // anything else (`out` untouched).
  bool VarDateFromStr(std::string_view text, OleDate* out) const;

  // Prints a date: kVarDateValueOnly the short date, kVarTimeValueOnly the
  // time; with kVarDateAndTime the date, a blank and the time, where a
  // date at midnight prints as its date only and a time on 30 December
  // 1899 as its time only.
  std::string VarBstrFromDate(const OleDate& date, uint32_t flags) const;

 private:
  std::string short_date_;
  std::string time_format_;
};

// The store's date and time text of a log line ("5 January 2006 09:03:07":
// the first three words the day, the fourth the time) as the pages show
// it: the day converted and printed as a short date (kInvalidDateTime when
// it does not convert), three blanks, then the time text as it stands.
std::string LogDateTimeText(const DateLocale& locale, std::string_view store_date_time);

// A stored scan as the scan history shows it: the day text printed as a
// short date, a blank, the time text printed as a time; kInvalidDateTime
// for a part that does not convert.
std::string ScanDateTimeText(const DateLocale& locale, std::string_view day_text,
                             std::string_view time_text);

// Compares two texts as dates under the locale: -1 when the first is
// earlier, +1 when it is later, 0 when they are equal or either does not
// convert.
int CompareDateTexts(const DateLocale& locale, std::string_view a, std::string_view b);

}  // namespace vxadmin
