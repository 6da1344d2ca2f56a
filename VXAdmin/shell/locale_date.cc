/*
 * Converts between date texts and OleDate, a count of seconds from midnight of 30 December 1899,
 * and prints dates through short-date and time pictures. VarDateFromStr splits a text into
 * numbers, at most one time, at most one month name, and any weekday names. It then fixes day,
 * month and year through NamedMonthDate, or through NumericDate guided by the field order of the
 * locale's short date format. VarBstrFromDate prints an OleDate through FormatPicture. The
 * functions at the end combine the two for log and scan timestamps and for comparing date texts.
 */
#include "VXAdmin/shell/locale_date.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/host.h"

namespace vxadmin {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March, so the leap day falls at the end of the counted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

// Days from 1970-01-01 to the OleDate epoch; subtracting it turns civil day numbers into OleDate
// day numbers.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Rounds toward negative infinity, unlike /: FloorDiv(-1, 86400) is -1, so one second before the
// epoch falls on 29 December 1899.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// 1..12 for a month name in full or by its first three letters, else 0.
int MonthFromWord(std::string_view word) {
  for (int i = 0; i < 12; ++i) {
    std::string_view full = kMonths[i];
    if (EqualsIgnoreCase(word, full) || EqualsIgnoreCase(word, full.substr(0, 3))) return i + 1;
  }
  return 0;
}

bool IsWeekday(std::string_view word) {
  for (const char* name : kWeekdays) {
    std::string_view full = name;
    if (EqualsIgnoreCase(word, full) || EqualsIgnoreCase(word, full.substr(0, 3))) return true;
  }
  return false;
}

struct Number {
  int value = 0;
  int digits = 0;
};

// A year as written: one or two digits are 1930..2029.
int FullYear(const Number& n) {
  if (n.digits > 2) return n.value;
  // Short years pivot at 30: 29 becomes 2029 and 30 becomes 1930. A three-digit "099" stays 99 and
  // is then refused by ValidDate.
  return n.value < 30 ? 2000 + n.value : 1900 + n.value;
}

// A number counts as a year when it has three or more digits or cannot be a day, such as 45; "07"
// stays a day or month.
bool YearLike(const Number& n) { return n.digits > 2 || n.value > 31; }

bool ValidDate(int y, int m, int d) {
  return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// The order of day, month and year in a short date format: the letters
// 'd', 'M', 'y' in the order of their first appearance outside quotes
// (missing ones appended in the order M, d, y).
std::string FieldOrder(const std::string& format) {
  std::string order;
  bool quoted = false;
  for (char c : format) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if ((c == 'd' || c == 'M' || c == 'y') && order.find(c) == std::string::npos) order += c;
  }
  // Missing letters are appended so order always has three characters, which NumericDate indexes
  // without checks; "dd.MM.yyyy" gives "dMy" and "yyyy" gives "yMd".
  for (char c : std::string("Mdy"))
    if (order.find(c) == std::string::npos) order += c;
  return order;
}

int CurrentYear() { return platform::GetLocalTime().year; }

// Day, month and year of the numbers of an all-numeric date.
bool NumericDate(const std::vector<Number>& numbers, const std::string& order, int* y, int* m, int* d) {
  if (numbers.size() == 3) {
    // A year-like first number means year-month-day whatever the locale's order, so 2024/3/5 is 5
    // March 2024.
    if (YearLike(numbers[0])) {  // year first: y-M-d
      *y = FullYear(numbers[0]);
      *m = numbers[1].value;
      *d = numbers[2].value;
      return ValidDate(*y, *m, *d);
    }
    // Each number goes to the field named at its position in order; with "dMy", 5/3/24 gives day
    // 5, month 3, year 2024.
    int values[3] = {0, 0, 0};  // in the order M, d, y
    for (size_t i = 0; i < 3; ++i) {
      const char field = order[i];
      if (field == 'y') {
        values[2] = FullYear(numbers[i]);
      } else {
        values[field == 'M' ? 0 : 1] = numbers[i].value;
      }
    }
    *y = values[2];
    *m = values[0];
    *d = values[1];
    if (ValidDate(*y, *m, *d)) return true;
    // If the locale's reading is invalid, month and day are swapped once: with "Mdy", 25/12/2023
    // fails as month 25 and then succeeds as 25 December.
    std::swap(*m, *d);
    return ValidDate(*y, *m, *d);
  }
  if (numbers.size() == 2) {
    const bool first_year = YearLike(numbers[0]), second_year = YearLike(numbers[1]);
    // With two numbers, one of them year-like, the result is the first of that month, so 7/2023
    // gives 1 July 2023.
    if (first_year || second_year) {  // month and year, the first day
      const Number& year = first_year ? numbers[0] : numbers[1];
      const Number& month = first_year ? numbers[1] : numbers[0];
      *y = FullYear(year);
      *m = month.value;
      *d = 1;
      return ValidDate(*y, *m, *d);
    }
    // Month and day in the format's order, this year.
    const bool month_first = order.find('M') < order.find('d');
    *y = CurrentYear();
    *m = numbers[month_first ? 0 : 1].value;
    *d = numbers[month_first ? 1 : 0].value;
    if (ValidDate(*y, *m, *d)) return true;
    std::swap(*m, *d);
    return ValidDate(*y, *m, *d);
  }
  return false;
}

bool NamedMonthDate(const std::vector<Number>& numbers, int month, int* y, int* m, int* d) {
  *m = month;
  // A year-like first number followed by a non-year means year then day; otherwise the first
  // number is the day, so "March 5 2024" gives day 5 of 2024.
  if (numbers.size() == 2) {
    if (YearLike(numbers[0]) && !YearLike(numbers[1])) {
      *y = FullYear(numbers[0]);
      *d = numbers[1].value;
    } else {
      *d = numbers[0].value;
      *y = FullYear(numbers[1]);
    }
  } else if (numbers.size() == 1) {
    // A lone year-like number gives the first of the month; any other lone number is a day in the
    // current year.
    if (YearLike(numbers[0])) {
      *y = FullYear(numbers[0]);
      *d = 1;
    } else {
      *y = CurrentYear();
      *d = numbers[0].value;
    }
  } else {
    return false;
  }
  return ValidDate(*y, *m, *d);
}

bool ReadNumber(std::string_view text, size_t* i, Number* n) {
  size_t start = *i;
  int64_t value = 0;
  while (*i < text.size() && std::isdigit(static_cast<unsigned char>(text[*i]))) {
    value = value * 10 + (text[*i] - '0');
    // Stopping past 99999 keeps the value inside int and refuses runs of digits that are too long.
    if (value > 99999) return false;
    ++*i;
  }
  if (*i == start) return false;
  n->value = static_cast<int>(value);
  n->digits = static_cast<int>(*i - start);
  return true;
}

// Reads "h:mm[:ss]" starting with the hour already read; *i is at the ':'.
bool ReadTime(std::string_view text, size_t* i, const Number& hour, int* seconds_of_day, bool* has_ampm) {
  Number minute, second;
  ++*i;
  if (!ReadNumber(text, i, &minute) || minute.digits > 2) return false;
  second.value = 0;
  if (*i < text.size() && text[*i] == ':') {
    ++*i;
    if (!ReadNumber(text, i, &second) || second.digits > 2) return false;
  }
  // The hour range is checked below, because it depends on whether an AM/PM marker follows.
  if (hour.digits > 2 || minute.value > 59 || second.value > 59) return false;
  // An AM/PM marker after optional blanks.
  size_t j = *i;
  while (j < text.size() && text[j] == ' ') ++j;
  size_t k = j;
  while (k < text.size() && std::isalpha(static_cast<unsigned char>(text[k]))) ++k;
  std::string_view word = text.substr(j, k - j);
  int h = hour.value;
  *has_ampm = false;
  if (EqualsIgnoreCase(word, "AM") || EqualsIgnoreCase(word, "A") || EqualsIgnoreCase(word, "PM") ||
      EqualsIgnoreCase(word, "P")) {
    if (h < 1 || h > 12) return false;
    const bool pm = std::tolower(static_cast<unsigned char>(word[0])) == 'p';
    // 12 AM becomes 0 and 12 PM stays 12 (12 % 12 is 0, plus 12 for PM); 3 PM gives 15.
    h = h % 12 + (pm ? 12 : 0);
    *has_ampm = true;
    *i = k;
  } else if (h > 23) {
    return false;
  }
  *seconds_of_day = h * 3600 + minute.value * 60 + second.value;
  return true;
}

std::string Padded(int value, size_t width) {
  std::string s = std::to_string(value);
  while (s.size() < width) s.insert(s.begin(), '0');
  return s;
}

// Prints `format` with the date and time fields of `p`.
std::string FormatPicture(const std::string& format, const DateParts& p, int weekday) {
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '\'') {
      // Text between quotes is copied literally; an unclosed quote runs to the end of the format.
      size_t end = format.find('\'', i + 1);
      if (end == std::string::npos) end = format.size();
      out.append(format, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // A run of one letter forms one field whose length picks the form, so "MMM" gives the month's
    // first three letters and "yyyy" a four-digit year.
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case 'd':
        if (run == 1) out += std::to_string(p.day);
        else if (run == 2) out += Padded(p.day, 2);
        else if (run == 3) out += std::string(kWeekdays[weekday]).substr(0, 3);
        else out += kWeekdays[weekday];
        break;
      case 'M':
        if (run == 1) out += std::to_string(p.month);
        else if (run == 2) out += Padded(p.month, 2);
        else if (run == 3) out += std::string(kMonths[p.month - 1]).substr(0, 3);
        else out += kMonths[p.month - 1];
        break;
      case 'y':
        if (run == 1) out += std::to_string(p.year % 100);
        else if (run == 2) out += Padded(p.year % 100, 2);
        else out += Padded(p.year, 4);
        break;
      case 'h':
        out += run == 1 ? std::to_string(p.hour % 12 == 0 ? 12 : p.hour % 12)
                        : Padded(p.hour % 12 == 0 ? 12 : p.hour % 12, 2);
        break;
      case 'H':
        out += run == 1 ? std::to_string(p.hour) : Padded(p.hour, 2);
        break;
      case 'm':
        out += run == 1 ? std::to_string(p.minute) : Padded(p.minute, 2);
        break;
      case 's':
        out += run == 1 ? std::to_string(p.second) : Padded(p.second, 2);
        break;
      case 't':
        out += run == 1 ? (p.hour < 12 ? "A" : "P") : (p.hour < 12 ? "AM" : "PM");
        break;
      case 'g':  // era: nothing for the Gregorian calendar of these texts
        break;
      default:
        // Other characters, such as separators, are copied as often as they repeat.
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

// Splits on spaces only and drops empty words.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

OleDate OleDate::FromValue(double value) {
  if (!std::isfinite(value)) return OleDate();
  const double day = std::trunc(value);
  int64_t days = static_cast<int64_t>(day);
  // The fraction is taken by magnitude, so -1.25 gives day -1 plus 21600 seconds, stored as
  // -64800.
  int64_t secs = std::llround(std::fabs(value - day) * kSecondsPerDay);
  // Days before the epoch count their time forwards from their midnight.
  return OleDate(days * kSecondsPerDay + secs);
}

bool OleDate::FromParts(const DateParts& p, OleDate* out) {
  if (!ValidDate(p.year, p.month, p.day) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59)
    return false;
  const int64_t days = DaysFromCivil(p.year, p.month, p.day) - kEpochDays;
  *out = OleDate(days * kSecondsPerDay + p.hour * 3600 + p.minute * 60 + p.second);
  return true;
}

OleDate OleDate::FromLocalTime(const platform::LocalTime& t) {
  OleDate d;
  if (!FromParts({t.year, t.month, t.day, t.hour, t.minute, t.second}, &d)) return OleDate();
  return d;
}

OleDate OleDate::Now() { return FromLocalTime(platform::GetLocalTime()); }

double OleDate::value() const {
  // Flooring keeps secs in 0..86399 even for negative seconds_.
  const int64_t days = FloorDiv(seconds_, kSecondsPerDay);
  const int64_t secs = seconds_ - days * kSecondsPerDay;
  const double fraction = static_cast<double>(secs) / kSecondsPerDay;
  // Negative days subtract their time fraction, as FromValue reads it: day -1 at 06:00 gives
  // -1.25.
  return days >= 0 ? days + fraction : days - fraction;
}

DateParts OleDate::parts() const {
  const int64_t days = FloorDiv(seconds_, kSecondsPerDay);
  const int64_t secs = seconds_ - days * kSecondsPerDay;
  DateParts p;
  // CivilFromDays counts from 1970-01-01, so the epoch offset is added back.
  CivilFromDays(days + kEpochDays, &p.year, &p.month, &p.day);
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  return p;
}

OleDate OleDate::DateOnly() const {
  // Floors to the day's midnight, also for dates before the epoch.
  return OleDate(FloorDiv(seconds_, kSecondsPerDay) * kSecondsPerDay);
}

OleDate OleDate::AddDays(int days) const { return OleDate(seconds_ + int64_t{days} * kSecondsPerDay); }

std::string StoreDayText(const OleDate& date) {
  const DateParts p = date.parts();
  // Always the day, the full English month name and the year, such as "5 March 2024", whatever the
  // locale.
  return std::to_string(p.day) + " " + kMonths[p.month - 1] + " " + std::to_string(p.year);
}

DateLocale::DateLocale() : DateLocale(kDefaultShortDate, kDefaultTimeFormat) {}

DateLocale::DateLocale(std::string short_date, std::string time_format)
    : short_date_(short_date.empty() ? kDefaultShortDate : std::move(short_date)),
      time_format_(time_format.empty() ? kDefaultTimeFormat : std::move(time_format)) {}

DateLocale DateLocale::ForCurrentHost() {
  const platform::Host* host = platform::Host::Current();
  if (!host) return DateLocale();
  // Only the short date format comes from the host; the time format is always the default.
  return DateLocale(host->short_date_format(), kDefaultTimeFormat);
}

bool DateLocale::VarDateFromStr(std::string_view text, OleDate* out) const {
  std::vector<Number> numbers;
  int month = 0;
  bool have_time = false;
  int seconds_of_day = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Blanks and the separators / - . , only split tokens, and their positions carry no meaning.
    if (c == ' ' || c == '\t' || c == '/' || c == '-' || c == '.' || c == ',') {
      ++i;
    } else if (std::isdigit(c)) {
      Number n;
      if (!ReadNumber(text, &i, &n)) return false;
      if (i < text.size() && text[i] == ':') {
        bool ampm = false;
        // A second h:mm in the same text fails.
        if (have_time || !ReadTime(text, &i, n, &seconds_of_day, &ampm)) return false;
        have_time = true;
      } else {
        numbers.push_back(n);
      }
    } else if (std::isalpha(c)) {
      size_t start = i;
      while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
      std::string_view word = text.substr(start, i - start);
      if (int m = MonthFromWord(word)) {
        // A second month name fails.
        if (month) return false;
        month = m;
      } else if (!IsWeekday(word)) {
        return false;
      }
    } else {
      return false;
    }
  }
  // These defaults are the epoch day, so a text holding only a time, such as "6:30 PM", gives that
  // time on 30 December 1899.
  int y = 1899, m = 12, d = 30;
  if (month) {
    if (!NamedMonthDate(numbers, month, &y, &m, &d)) return false;
  } else if (!numbers.empty()) {
    if (!NumericDate(numbers, FieldOrder(short_date_), &y, &m, &d)) return false;
  } else if (!have_time) {
    return false;
  }
  return OleDate::FromParts({y, m, d, seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60}, out);
}

std::string DateLocale::VarBstrFromDate(const OleDate& date, uint32_t flags) const {
  const DateParts p = date.parts();
  const int64_t days = FloorDiv(date.seconds(), kSecondsPerDay);
  // 30 December 1899 was a Saturday.
  const int weekday = static_cast<int>(((days + 6) % 7 + 7) % 7);
  const bool midnight = date.seconds() == days * kSecondsPerDay;
  if (flags & kVarDateValueOnly) return FormatPicture(short_date_, p, weekday);
  if (flags & kVarTimeValueOnly) return FormatPicture(time_format_, p, weekday);
  // Without flags, a midnight value prints only the date, so the epoch day at midnight prints as a
  // date rather than as a time.
  if (midnight) return FormatPicture(short_date_, p, weekday);
  if (days == 0) return FormatPicture(time_format_, p, weekday);
  return FormatPicture(short_date_, p, weekday) + " " + FormatPicture(time_format_, p, weekday);
}

std::string LogDateTimeText(const DateLocale& locale, std::string_view store_date_time) {
  std::vector<std::string_view> words = Words(store_date_time);
  std::string day;
  // The first three words form the day text, such as "5 March 2024"; a fourth word, if there is
  // one, is shown unchanged as the time.
  for (size_t i = 0; i < words.size() && i < 3; ++i) {
    if (i) day += ' ';
    day += words[i];
  }
  std::string_view time = words.size() > 3 ? words[3] : std::string_view();
  OleDate date;
  std::string shown =
      locale.VarDateFromStr(day, &date) ? locale.VarBstrFromDate(date, kVarDateValueOnly) : kInvalidDateTime;
  return shown + "   " + std::string(time);
}

std::string ScanDateTimeText(const DateLocale& locale, std::string_view day_text,
                             std::string_view time_text) {
  OleDate day, time;
  std::string out =
      locale.VarDateFromStr(day_text, &day) ? locale.VarBstrFromDate(day, kVarDateValueOnly) : kInvalidDateTime;
  out += ' ';
  out += locale.VarDateFromStr(time_text, &time) ? locale.VarBstrFromDate(time, kVarTimeValueOnly)
                                                 : kInvalidDateTime;
  return out;
}

int CompareDateTexts(const DateLocale& locale, std::string_view a, std::string_view b) {
  OleDate da, db;
  // If either text cannot be read, the pair counts as equal.
  if (!locale.VarDateFromStr(a, &da) || !locale.VarDateFromStr(b, &db)) return 0;
  if (da < db) return -1;
  return da == db ? 0 : 1;
}

}  // namespace vxadmin
