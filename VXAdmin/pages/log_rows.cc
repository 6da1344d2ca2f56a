/*
 * Turns scan log pairs into the log page's rows and keeps them compactly. ParseLogEntry and
 * ThreatLevel cut one key into a LogEntry, while LogRows stores each row as a fixed record whose
 * repeated texts (machine, file, status, type) are indexes into interned pools and whose other
 * texts are spans into one shared buffer. LoadScanLogRows reads a scan log pair by pair straight
 * from its archive and falls back to LoadThroughMap when the keys are not strictly increasing.
 * Sort, SetStatus, SetChecked and Remove then work on the records in place. Only Clear drops
 * buffer text and pool entries, so the spans of removed rows stay allocated until then.
 */
#include "VXAdmin/pages/log_rows.h"

#include <algorithm>
#include <limits>

#include "VXAdmin/store/scan_log_key.h"
#include "common/archive.h"
#include "common/file_stream.h"
#include "common/string_map_file.h"
#include "platform/file.h"
#include "platform/strings.h"

namespace vxadmin::pages {

const LogColumnInfo kLogColumns[kLogColumnCount] = {
    {"Machine Name", 110}, {"Threat Level", 80}, {"Date-Time", 140}, {"Spy Type", 80},        {"Spy Name", 110},
    {"Worm", 400},         {"FileName", 1},      {"Status", 1},      {"CookieFilePath", 1},
};

namespace {

// Text indexes this table with threat_level - '0', so every row's threat_level must be '0', '1' or
// '2'. ThreatLevel returns these same pointers, which is why AppendPair can take the digit with
// [0].
constexpr const char* kThreatTexts[] = {"0", "1", "2"};

// Byte order of unsigned characters, as strcmp compares.
int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// The extension test comes first, so a cookie whose worm ends in "EXE" is still "0". A worm
// shorter than three characters skips it, and "a.Dll" gives "0".
const char* ThreatLevel(std::string_view spy_type, std::string_view worm) {
  if (worm.size() >= 3) {
    // The last three characters in lower case (ASCII letters only).
    char tail[3];
    for (int i = 0; i < 3; ++i) {
      const char c = worm[worm.size() - 3 + i];
      tail[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view t(tail, 3);
    if (t == "exe" || t == "dll" || t == "ocx") return kThreatTexts[0];
  }
  if (spy_type == "Registry Key" || spy_type == "Registry Value") return kThreatTexts[0];
  if (platform::EqualsIgnoreCase(spy_type, "cookie")) return kThreatTexts[2];
  return kThreatTexts[1];
}

LogEntry ParseLogEntry(const DateLocale& locale, std::string_view machine, std::string_view file,
                       std::string_view key, std::string_view value) {
  const store::ScanLogKeyView cut = store::CutScanLogKey(key);
  LogEntry e;
  e.machine = machine;
  e.file = file;
  e.status = value;
  e.log_date_time = cut.date_time;
  e.date_time = LogDateTimeText(locale, cut.date_time);
  e.spy_type = cut.type;
  e.spy_name = cut.spy;
  e.worm = cut.item;
  // Only the first "$" splits: "site.com$C:\a,$x" gives worm "site.com" and cookie_path "C:\a,$x".
  // A cookie without "$" keeps its whole worm and an empty path.
  if (platform::EqualsIgnoreCase(e.spy_type, "cookie")) {
    const size_t dollar = e.worm.find('$');
    if (dollar != std::string::npos) {
      e.cookie_path = e.worm.substr(dollar + 1);
      e.worm.resize(dollar);
    }
  }
  e.threat_level = ThreatLevel(e.spy_type, e.worm);
  return e;
}

// ---------------------------------------------------------------------------
// LogRows

uint32_t LogRows::Pool::Intern(std::string_view text) {
  // The size test matters after Clear, when last_ is 0 but texts_ is empty. Repeating the previous
  // text skips hashing, and the transparent hash lets find take a string_view without building a
  // string.
  if (last_ < texts_.size() && texts_[last_] == text) return last_;
  auto it = index_.find(text);
  if (it != index_.end()) return last_ = it->second;
  const uint32_t index = static_cast<uint32_t>(texts_.size());
  texts_.emplace_back(text);
  index_.emplace(std::string(text), index);
  return last_ = index;
}

void LogRows::Pool::Clear() {
  texts_.clear();
  index_.clear();
  last_ = 0;
}

LogRows::LogRows() { rows_.reserve(5000); }

void LogRows::Clear() {
  rows_.clear();
  rows_.reserve(5000);
  text_.clear();  // its room is kept for the next rows
  // Clearing the pools invalidates every index that earlier rows held; that is safe only because
  // rows_ is emptied at the same time.
  machines_.Clear();
  files_.Clear();
  statuses_.Clear();
  types_.Clear();
}

LogRows::Span LogRows::Store(std::string_view text) {
  Span span;
  span.offset = static_cast<uint32_t>(text_.size());
  span.length = static_cast<uint32_t>(text.size());
  text_.append(text);
  return span;
}

bool LogRows::Append(const LogEntry& e, const DateLocale& locale) {
  // Offsets are 32 bits: a buffer that would pass 4 GiB takes no more rows.
  const size_t adding = e.date_time.size() + e.spy_name.size() + e.worm.size() + e.cookie_path.size() +
                        e.log_date_time.size();
  // The check runs before any interning or appending, so a refused entry changes neither the
  // buffer nor the pools.
  if (text_.size() + adding > std::numeric_limits<uint32_t>::max()) return false;
  Row row;
  row.machine = machines_.Intern(e.machine);
  row.file = files_.Intern(e.file);
  row.status = statuses_.Intern(e.status);
  row.type = types_.Intern(e.spy_type);
  row.date_time = Store(e.date_time);
  row.spy_name = Store(e.spy_name);
  row.worm = Store(e.worm);
  row.cookie_path = Store(e.cookie_path);
  row.log_date_time = Store(e.log_date_time);
  // Any other threat text becomes '1', which keeps Text's table index in range.
  row.threat_level = e.threat_level.size() == 1 && e.threat_level[0] >= '0' && e.threat_level[0] <= '2'
                         ? e.threat_level[0]
                         : '1';
  row.checked = e.checked;
  OleDate date;
  // The sort key comes from log_date_time, the scan log's own text, not from the shown date_time.
  row.date_seconds = locale.VarDateFromStr(e.log_date_time, &date) ? date.seconds() : kNoDate;
  rows_.push_back(row);
  return true;
}

std::string_view LogRows::Text(const Row& row, int column) const {
  switch (column) {
    case kLogMachine: return machines_.Get(row.machine);
    case kLogThreatLevel: return kThreatTexts[row.threat_level - '0'];
    case kLogDateTime: return View(row.date_time);
    case kLogSpyType: return types_.Get(row.type);
    case kLogSpyName: return View(row.spy_name);
    case kLogWorm: return View(row.worm);
    case kLogFile: return files_.Get(row.file);
    case kLogStatus: return statuses_.Get(row.status);
    case kLogCookiePath: return View(row.cookie_path);
  }
  // Columns outside 0 to 8 reach this point and give "".
  return {};
}

std::string_view LogRows::Cell(size_t row, int column) const {
  if (row >= rows_.size()) return {};
  return Text(rows_[row], column);
}

std::string_view LogRows::LogDateTime(size_t row) const {
  return row < rows_.size() ? View(rows_[row].log_date_time) : std::string_view();
}

// Builds fresh strings from the pools and spans. The result stays valid after the rows change,
// unlike Cell.
LogEntry LogRows::Entry(size_t row) const {
  LogEntry e;
  if (row >= rows_.size()) return e;
  const Row& r = rows_[row];
  e.machine = Text(r, kLogMachine);
  e.date_time = Text(r, kLogDateTime);
  e.spy_type = Text(r, kLogSpyType);
  e.threat_level = Text(r, kLogThreatLevel);
  e.spy_name = Text(r, kLogSpyName);
  e.worm = Text(r, kLogWorm);
  e.file = Text(r, kLogFile);
  e.status = Text(r, kLogStatus);
  e.cookie_path = Text(r, kLogCookiePath);
  e.checked = r.checked;
  e.log_date_time = View(r.log_date_time);
  return e;
}

void LogRows::SetChecked(size_t row, bool checked) {
  if (row < rows_.size()) rows_[row].checked = checked;
}

void LogRows::SetAllChecked(bool checked) {
  for (Row& r : rows_) r.checked = checked;
}

size_t LogRows::CheckedCount() const {
  return static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.checked; }));
}

bool LogRows::Sort(int column, bool ascending) {
  if (column < kLogMachine || column > kLogWorm) return false;
  // Flipping makes an ascending sort list "2" rows before "1" and "0".
  if (column == kLogThreatLevel) ascending = !ascending;
  if (column == kLogDateTime) {
    // Dates compare as dates. A date that does not convert sorts before
    // every date, so the order is a total one.
    std::stable_sort(rows_.begin(), rows_.end(), [ascending](const Row& a, const Row& b) {
      // kNoDate is INT64_MIN, so unconvertible dates come first when ascending and last when
      // descending.
      return ascending ? a.date_seconds < b.date_seconds : b.date_seconds < a.date_seconds;
    });
    return true;
  }
  // The comparator captures this because Text reads the pools and the buffer. stable_sort keeps
  // the load order among equal cells.
  std::stable_sort(rows_.begin(), rows_.end(), [this, column, ascending](const Row& a, const Row& b) {
    const int c = CompareBytes(Text(a, column), Text(b, column));
    return ascending ? c < 0 : c > 0;
  });
  return true;
}

void LogRows::SetStatus(size_t row, std::string_view status) {
  // A status not seen before is added to the pool, so statuses_ grows with each new status text.
  if (row < rows_.size()) rows_[row].status = statuses_.Intern(status);
}

void LogRows::Remove(std::vector<size_t> indexes) {
  // Sorting and removing duplicates let one cursor (next) walk the indexes once. A repeated index
  // would otherwise stall the cursor and leave later indexes unmatched. Indexes at or past size()
  // never match and are ignored.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  size_t next = 0, out = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (next < indexes.size() && indexes[next] == i) {
      ++next;
      continue;
    }
    rows_[out++] = rows_[i];
  }
  rows_.resize(out);
}

namespace {

// Blank-separated words, as the locale's day texts split them.
size_t SplitWords(std::string_view text, std::string_view* words, size_t max) {
  size_t n = 0, i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) {
      // For "5 January 2006 09:03:07 PM" with max 4, the first four words are filled and 5 is
      // returned, so the caller can tell "more than four" apart from exactly four.
      if (n == max) return max + 1;
      words[n++] = text.substr(start, i - start);
    }
  }
  return n;
}

// "HH:MM:SS" as the agent writes times: seconds into the day, or -1.
int TimeSeconds(std::string_view t) {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return -1;
  for (size_t i : {0, 1, 3, 4, 6, 7})
    if (t[i] < '0' || t[i] > '9') return -1;
  const int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0'),
            sec = (t[6] - '0') * 10 + (t[7] - '0');
  if (h > 23 || m > 59 || sec > 59) return -1;
  // "09:03:07" gives 9*3600 + 3*60 + 7 = 32587.
  return h * 3600 + m * 60 + sec;
}

}  // namespace

// Produces the same row as ParseLogEntry followed by Append, but without building a LogEntry. The
// machine and file arrive already interned by the caller.
bool LogRows::AppendPair(const DateLocale& locale, uint32_t machine, uint32_t file, std::string_view key,
                         std::string_view value, DayCache* cache) {
  const store::ScanLogKeyView cut = store::CutScanLogKey(key);
  std::string_view worm = cut.item, cookie;
  if (platform::EqualsIgnoreCase(cut.type, "cookie")) {
    const size_t dollar = worm.find('$');
    if (dollar != std::string_view::npos) {
      cookie = worm.substr(dollar + 1);
      worm = worm.substr(0, dollar);
    }
  }
  // The day of the date and time: its first three words, the fourth the time.
  // (SplitWords gives 5 for more than four words, the first four filled.)
  std::string_view words[4];
  const size_t count = SplitWords(cut.date_time, words, 4);
  const size_t day_words = count < 3 ? count : 3;
  const std::string_view time = count >= 4 ? words[3] : std::string_view();
  // The day as written (from its first word to the end of its third) is
  // what the cache compares: no copy while the day stays the same.
  const std::string_view raw_day =
      day_words ? std::string_view(words[0].data(), words[day_words - 1].data() + words[day_words - 1].size() -
                                                        words[0].data())
                : std::string_view();
  if (!cache->used || cache->day != raw_day) {
    std::string day;
    // The day is rebuilt with single blanks, so "5  January 2006" is parsed as "5 January 2006",
    // while the cache still compares the text as written.
    for (size_t i = 0; i < day_words; ++i) {
      if (i) day += ' ';
      day.append(words[i]);
    }
    OleDate d;
    cache->used = true;
    cache->day = raw_day;
    cache->valid = locale.VarDateFromStr(day, &d);
    // Only the date part is printed. Every pair of the same day reuses this text and its seconds.
    cache->shown = cache->valid ? locale.VarBstrFromDate(d, kVarDateValueOnly) : kInvalidDateTime;
    cache->seconds = cache->valid ? d.seconds() : 0;
  }

  // The 3 counts the three blanks appended between the day and the time below.
  const size_t adding = cache->shown.size() + 3 + time.size() + cut.spy.size() + worm.size() + cookie.size() +
                        cut.date_time.size();
  if (text_.size() + adding > std::numeric_limits<uint32_t>::max()) return false;
  Row row;
  row.machine = machine;
  row.file = file;
  row.status = statuses_.Intern(value);
  row.type = types_.Intern(cut.type);
  row.date_time.offset = static_cast<uint32_t>(text_.size());
  text_.append(cache->shown).append("   ").append(time);
  row.date_time.length = static_cast<uint32_t>(text_.size() - row.date_time.offset);
  row.spy_name = Store(cut.spy);
  row.worm = Store(worm);
  row.cookie_path = Store(cookie);
  row.log_date_time = Store(cut.date_time);
  row.threat_level = ThreatLevel(cut.type, worm)[0];
  row.checked = false;
  // Dates and times sort as the locale reads them; a day the agent wrote
  // with an "HH:MM:SS" time needs no second reading.
  const int seconds = count == 4 ? TimeSeconds(time) : -1;
  if (cache->valid && seconds >= 0) {
    row.date_seconds = cache->seconds + seconds;
  } else {
    OleDate d;
    row.date_seconds = locale.VarDateFromStr(cut.date_time, &d) ? d.seconds() : kNoDate;
  }
  rows_.push_back(row);
  return true;
}

size_t LogRows::LoadScanLogRows(const DateLocale& locale, const std::string& machine, const std::string& file,
                                const std::string& status_filter) {
  // The pairs are taken as they are read. Files written from a map hold
  // their keys in byte order, each once, so that is the order and the
  // content a map would give; a file whose keys are not in that order is
  // read again through a map (a later pair of an equal key wins there).
  platform::File f;
  // Write sharing lets a scan log be read even while another handle has it open for writing.
  if (!f.Open(file, platform::kGenericRead, platform::kShareRead | platform::kShareWrite, platform::kOpenExisting))
    return 0;
  common::FileSource source(&f);
  common::ArchiveReader reader(&source);
  uint32_t count = 0;
  if (!reader.ReadCount(&count)) return 0;
  const bool all = status_filter == "All";
  const uint32_t machine_index = machines_.Intern(machine);
  const uint32_t file_index = files_.Intern(file);
  // undo restores the rows and the buffer but not the pool entries, so an interned machine or file
  // can remain without any row.
  const size_t rows_before = rows_.size(), text_before = text_.size();
  auto undo = [&] {
    rows_.resize(rows_before);
    text_.resize(text_before);
  };
  DayCache cache;
  std::string key, value, previous;
  size_t added = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!reader.ReadString(&key) || !reader.ReadString(&value)) {
      undo();  // a file cut short gives no rows
      return 0;
    }
    // Strictly increasing is required: an equal key (a duplicate) also sends the file through the
    // map. For example, keys "[b]" then "[a]" discard the rows read so far and reload everything.
    if (i > 0 && !(previous < key)) {
      undo();
      return LoadThroughMap(locale, machine_index, file_index, file, status_filter);
    }
    if (all || value == status_filter) {
      // A full buffer stops the load but keeps the rows already added, and added counts only
      // those.
      if (!AppendPair(locale, machine_index, file_index, key, value, &cache)) break;
      ++added;
    }
    // swap reuses both strings' storage; key is overwritten by the next read.
    previous.swap(key);
  }
  return added;
}

size_t LogRows::LoadThroughMap(const DateLocale& locale, uint32_t machine, uint32_t file, const std::string& path,
                               const std::string& status_filter) {
  common::StringMap map;
  if (!common::ReadStringMapFile(path, &map)) return 0;
  const bool all = status_filter == "All";
  DayCache cache;
  size_t added = 0;
  for (const auto& [key, value] : map) {
    if (!all && value != status_filter) continue;
    if (!AppendPair(locale, machine, file, key, value, &cache)) break;
    ++added;
  }
  return added;
}

store::SpyOperationRow ToSpyOperationRow(const LogEntry& entry) {
  store::SpyOperationRow r;
  // The operation row takes the scan log's own date text, so the agent can rebuild the stored key.
  // Status and threat level are not carried over.
  r.date_time = entry.log_date_time;
  r.type = entry.spy_type;
  r.spy = entry.spy_name;
  r.item = entry.worm;
  r.cookie_path = entry.cookie_path;
  r.file = entry.file;
  r.checked = entry.checked;
  return r;
}

}  // namespace vxadmin::pages
