#include "VXAdmin/pages/log_rows.h"

#include <algorithm>
#include <limits>

#include "VXAdmin/store/scan_log_key.h"
#include "common/string_map_file.h"
#include "platform/strings.h"

namespace vxadmin::pages {

const LogColumnInfo kLogColumns[kLogColumnCount] = {
    {"Machine Name", 110}, {"Threat Level", 80}, {"Date-Time", 140}, {"Spy Type", 80},        {"Spy Name", 110},
    {"Worm", 400},         {"FileName", 1},      {"Status", 1},      {"CookieFilePath", 1},
};

namespace {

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

const char* ThreatLevel(std::string_view spy_type, std::string_view worm) {
  if (platform::EndsWithIgnoreCase(worm, "exe") || platform::EndsWithIgnoreCase(worm, "dll") ||
      platform::EndsWithIgnoreCase(worm, "ocx") ||
      spy_type == "Registry Key" || spy_type == "Registry Value")
    return kThreatTexts[0];
  if (platform::EqualsIgnoreCase(spy_type, "cookie")) return kThreatTexts[2];
  return kThreatTexts[1];
}

LogEntry ParseLogEntry(const DateLocale& locale, std::string_view machine, std::string_view file,
                       std::string_view key, std::string_view value) {
  const store::ScanLogKey cut = store::ParseScanLogKey(std::string(key));
  LogEntry e;
  e.machine = machine;
  e.file = file;
  e.status = value;
  e.log_date_time = cut.date_time;
  e.date_time = LogDateTimeText(locale, cut.date_time);
  e.spy_type = cut.type;
  e.spy_name = cut.spy;
  e.worm = cut.item;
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
  std::string key(text);
  auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  const uint32_t index = static_cast<uint32_t>(texts_.size());
  texts_.push_back(key);
  index_.emplace(std::move(key), index);
  return index;
}

void LogRows::Pool::Clear() {
  texts_.clear();
  index_.clear();
}

LogRows::LogRows() { rows_.reserve(5000); }

void LogRows::Clear() {
  rows_.clear();
  rows_.reserve(5000);
  text_.clear();
  text_.shrink_to_fit();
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
  row.threat_level = e.threat_level.size() == 1 && e.threat_level[0] >= '0' && e.threat_level[0] <= '2'
                         ? e.threat_level[0]
                         : '1';
  row.checked = e.checked;
  OleDate date;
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
  return {};
}

std::string_view LogRows::Cell(size_t row, int column) const {
  if (row >= rows_.size()) return {};
  return Text(rows_[row], column);
}

std::string_view LogRows::LogDateTime(size_t row) const {
  return row < rows_.size() ? View(rows_[row].log_date_time) : std::string_view();
}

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
  if (column == kLogThreatLevel) ascending = !ascending;
  if (column == kLogDateTime) {
    // Dates compare as dates. A date that does not convert sorts before
    // every date, so the order is a total one.
    std::stable_sort(rows_.begin(), rows_.end(), [ascending](const Row& a, const Row& b) {
      return ascending ? a.date_seconds < b.date_seconds : b.date_seconds < a.date_seconds;
    });
    return true;
  }
  std::stable_sort(rows_.begin(), rows_.end(), [this, column, ascending](const Row& a, const Row& b) {
    const int c = CompareBytes(Text(a, column), Text(b, column));
    return ascending ? c < 0 : c > 0;
  });
  return true;
}

void LogRows::Remove(std::vector<size_t> indexes) {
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

size_t LogRows::LoadScanLogRows(const DateLocale& locale, const std::string& machine, const std::string& file,
                                const std::string& status_filter) {
  common::StringMap map;
  if (!common::ReadStringMapFile(file, &map)) return 0;
  const bool all = status_filter == "All";
  size_t added = 0;
  for (const auto& [key, value] : map) {
    if (!all && value != status_filter) continue;
    if (!Append(ParseLogEntry(locale, machine, file, key, value), locale)) break;
    ++added;
  }
  return added;
}

}  // namespace vxadmin::pages
