// The rows of the log page: the spy items that the stored scan logs of the
// selected machines hold, one row per item, and their loading from a scan
// log of the store (root\LogFolder\<machine>\<day>#<n>.txt).
//
// Rows are held compactly for lists of tens of thousands: every row is one
// fixed-size record in one vector, its texts live in one shared text
// buffer, and the texts that repeat (machine, scan log file, status, type)
// are kept once. A list draws the rows by asking for the text of a cell
// (owner data); nothing is allocated per row when the list shows them.
//
// Not thread-safe: the page that owns the rows serialises access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/store/spy_operation.h"

namespace vxadmin::pages {

// The columns of the log list in display order; the last three are hidden
// (width 1) and carry the row's file, status and cookie path.
enum LogColumn : int {
  kLogMachine = 0,
  kLogThreatLevel = 1,
  kLogDateTime = 2,
  kLogSpyType = 3,
  kLogSpyName = 4,
  kLogWorm = 5,
  kLogFile = 6,
  kLogStatus = 7,
  kLogCookiePath = 8,
  kLogColumnCount = 9,
};

// Header text and width (dialog pixels) of each column.
struct LogColumnInfo {
  const char* title;
  int width;
};
extern const LogColumnInfo kLogColumns[kLogColumnCount];

// One row as a whole, in the field order of the page's records.
struct LogEntry {
  std::string machine;
  std::string date_time;     // shown: the day in the locale's short date, three blanks, the time
  std::string spy_type;      // "Process", "Cookie", "File", "Folder", "Registry Key", ...
  std::string threat_level;  // "0", "1" or "2"
  std::string spy_name;
  std::string worm;          // the detected object (for cookies the site only)
  std::string file;          // the store's scan log the row came from
  std::string status;        // "Detected", "Deleted", "Quarantined" or "Recovered"
  std::string cookie_path;   // for cookies the profile folders, each followed by ","
  bool checked = false;
  // Not shown: the date and time as the scan log writes it
  // ("5 January 2006 09:03:07"), from which the row's key is built again.
  std::string log_date_time;
};

// The threat level of an item: "0" when the worm ends in exe, dll or ocx
// (any letter case) or the type is "Registry Key" or "Registry Value",
// else "2" for a cookie (type compared without case), else "1".
const char* ThreatLevel(std::string_view spy_type, std::string_view worm);

// Cuts one pair of a scan log into a row: the date and time between the
// first "[" and the next "]" (shown through `locale`), the type, the spy
// name and the worm as the store's key reader cuts them, a cookie's worm
// split at its first "$" into the site and the cookie path. `machine` and
// `file` are taken as given; the status is `value`.
LogEntry ParseLogEntry(const DateLocale& locale, std::string_view machine, std::string_view file,
                       std::string_view key, std::string_view value);

// The row as the spy-operation exchange takes it: the key is rebuilt from
// the date and time the scan log wrote, never from the shown text.
store::SpyOperationRow ToSpyOperationRow(const LogEntry& entry);

class LogRows {
 public:
  // Room for 5000 rows up front.
  LogRows();

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // Drops every row and every text.
  void Clear();

  // Appends a row; its date and time for sorting is the entry's
  // log_date_time read under `locale`. False, nothing added, when the text
  // buffer is full (4 GiB).
  bool Append(const LogEntry& entry, const DateLocale& locale);

  // The text of a cell (kLogColumnCount columns), valid until the rows
  // change. Rows and columns out of range give "".
  std::string_view Cell(size_t row, int column) const;
  // The row as a whole.
  LogEntry Entry(size_t row) const;
  std::string_view LogDateTime(size_t row) const;

  bool checked(size_t row) const { return row < rows_.size() && rows_[row].checked; }
  void SetChecked(size_t row, bool checked);
  void SetAllChecked(bool checked);
  size_t CheckedCount() const;

  // Sorts by a shown column: 0 machine, 1 threat level, 2 date-time,
  // 3 type, 4 spy name, 5 worm; false (order unchanged) for any other.
  // Texts compare byte by byte as unsigned characters; dates compare as
  // dates and times (rows whose date does not convert come before every
  // other and are equal among themselves); the threat level sorts the
  // other way round: descending when `ascending`. Rows that compare equal
  // keep their order.
  bool Sort(int column, bool ascending);

  // Gives a row another status (after a spy operation); out of range: nothing.
  void SetStatus(size_t row, std::string_view status);

  // Removes the rows at these indexes (any order, duplicates allowed).
  void Remove(std::vector<size_t> indexes);

  // Loads the scan log `file` of `machine` (a string map file): appends a
  // row for every pair whose value is `status_filter`, or every pair when
  // the filter is "All". An unreadable file adds no rows. Returns the
  // number of rows added.
  size_t LoadScanLogRows(const DateLocale& locale, const std::string& machine, const std::string& file,
                         const std::string& status_filter);

 private:
  // A text of the shared buffer.
  struct Span {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  // One row: the interned texts by index, the others as spans.
  struct Row {
    uint32_t machine;
    uint32_t file;
    uint32_t status;
    uint32_t type;
    Span date_time;
    Span spy_name;
    Span worm;
    Span cookie_path;
    Span log_date_time;
    int64_t date_seconds;  // kNoDate when the date does not convert
    char threat_level;     // '0', '1' or '2'
    bool checked;
  };
  static constexpr int64_t kNoDate = INT64_MIN;

  // Text tables of repeated texts.
  class Pool {
   public:
    uint32_t Intern(std::string_view text);
    std::string_view Get(uint32_t index) const { return texts_[index]; }
    void Clear();

   private:
    struct Hash {
      using is_transparent = void;
      size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::vector<std::string> texts_;
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> index_;
    uint32_t last_ = 0;  // the text asked for last: rows of one log repeat it
  };

  // The day of the pairs read last: most pairs of a scan log share it.
  struct DayCache {
    std::string day;    // the first three words of the date and time, as written
    std::string shown;  // the day as the locale prints it, or "Invalid DateTime"
    bool valid = false;
    int64_t seconds = 0;
    bool used = false;
  };
  // LoadScanLogRows for a file whose keys are not in byte order.
  size_t LoadThroughMap(const DateLocale& locale, uint32_t machine, uint32_t file, const std::string& path,
                        const std::string& status_filter);
  // Appends the row of one scan log pair. False when the buffer is full.
  bool AppendPair(const DateLocale& locale, uint32_t machine, uint32_t file, std::string_view key,
                  std::string_view value, DayCache* cache);

  Span Store(std::string_view text);
  std::string_view View(Span span) const { return std::string_view(text_).substr(span.offset, span.length); }
  std::string_view Text(const Row& row, int column) const;

  std::vector<Row> rows_;
  std::string text_;
  Pool machines_, files_, statuses_, types_;
};

}  // namespace vxadmin::pages
