/*
 * Writes the console's HTML reports from the store in two calls. WriteReportHead creates the
 * report file with its head, plus the table opening for the three wide-table kinds. GenerateReport
 * then appends the rows of the chosen kind to that existing file, closes the table or machine
 * blocks, and opens the result. Rows are read per machine from day count files, scan histories,
 * scan logs or monitor day files. All output passes through TextWriter, which turns LF into CR LF
 * and writes in chunks, and Progress, which steps an optional progress target.
 */
#include "VXAdmin/reports/html_report.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "VXAdmin/reports/report_markup.h"
#include "VXAdmin/reports/report_store.h"
#include "VXAdmin/shell/status.h"
#include "common/config.h"
#include "platform/file.h"
#include "platform/pause.h"
#include "platform/shell.h"
#include "platform/strings.h"

namespace vxadmin::reports {
namespace {

constexpr int kShowMaximized = 3;  // SW_SHOWMAXIMIZED

// InfoOf and FindReport search this table by kind or by name. The last field decides whether
// WriteReportHead prints the From and To range.
constexpr ReportInfo kReports[kReportKindCount] = {
    {ReportKind::kSpyFoundSummary, "spy-found-summary", "SpyFoundSummary.htm", "SPy Found Summary",
     "Spy Found History", "Displays spywares found on entire network according to machine", true},
    {ReportKind::kInfectedMachineDetails, "infected-machine-details", "InfectedMachineDetails.htm",
     "Infected Machine Details", "Infected Machine Details",
     "To generate report of how many times \r\n spyware is detected on network accoeding to date", true},
    {ReportKind::kSpywaresFoundDetails, "spywares-found-details", "SpywaresFoundDetails.htm",
     "Spywares Found Details", "Spywares Found Details", "Displays types of spywares that have affected the network ",
     true},
    {ReportKind::kMachineHistory, "machine-history", "MachineHistory.htm", "Machine History", "History of Machines",
     "To give complete details about spywares found on entire network", true},
    {ReportKind::kActiveMonitorLogDetails, "active-monitor-log", "ActiveMonitorLog.htm", "Active Monitor Log Details",
     "Active Monitor Log Details", "Displays spyware log found by Active monitor protection", true},
    {ReportKind::kInfectedMachineSummary, "infected-machine-summary", "InfectedMachineSummary.htm",
     "Infected Machine Summary", "Infected Machine Summary", " Report aboout scanning details on entire network",
     false},
    {ReportKind::kTopTenInfectedMachines, "top-ten", "TopTenInfectedMachines.htm", "Top Ten Infected Machines",
     "Top Ten Infected Machines ( Last Scan )",
     "Reports summary about top ten infected machines in the network (Last Scan)", false},
};

// Text-mode output: every LF reaches the file as CR LF. Rows are written
// as they come, a chunk at a time.
class TextWriter {
 public:
  explicit TextWriter(platform::File* file) : file_(file) {}
  void Add(std::string_view text) {
    for (char c : text) {
      if (c == '\n') buffer_ += '\r';
      buffer_ += c;
    }
    // Once 64 KiB are buffered they are written out, so a large report never builds up whole in
    // memory.
    if (buffer_.size() >= 64 * 1024) Flush();
  }
  bool Flush() {
    // A failed write leaves ok_ false, and the short-circuit then skips every later write. The
    // buffer is cleared either way.
    ok_ = ok_ && file_->WriteAll(buffer_);
    buffer_.clear();
    return ok_;
  }

 private:
  platform::File* file_;
  std::string buffer_;
  bool ok_ = true;
};

class Progress {
 public:
  explicit Progress(ReportProgress* target) : target_(target) {}
  void Range(int upper) {
    // The range is at least 1, so a report over no machines or no days still gets a valid range.
    if (target_) target_->SetRange(std::max(upper, 1));
  }
  void Step() {
    // Reports step once per machine and day, or once per machine, matching the range they set.
    if (target_) target_->SetPos(++pos_);
  }
  void Reset() {
    pos_ = 0;
    if (target_) target_->SetPos(0);
  }

 private:
  ReportProgress* target_;
  int pos_ = 0;
};

// The days of the pickers' range, newest first: the To date and time, then
// one day earlier each time, as long as it is not earlier than From.
std::vector<std::string> RangeDays(const OleDate& from, const OleDate& to) {
  std::vector<std::string> days;
  // d keeps To's time of day, so the loop compares full date-times. With From 1 Dec 16:00 and To 3
  // Dec 15:00 the days are 3 and 2 Dec, because 1 Dec 15:00 is earlier than From. A From later
  // than To gives no days.
  for (OleDate d = to; d >= from; d = d.AddDays(-1)) days.push_back(StoreDayText(d));
  return days;
}

void LoadHistory(const store::StoreLayout& layout, const std::string& machine, common::CConfig* history) {
  history->SetEncryptOnSave(false);
  history->SetDecryptOnLoad(false);
  const std::string path = layout.ScanHistoryFile(machine);
  // Without a file the history has no sections, so the report finds no scans for that machine.
  if (!platform::PathFileExists(path)) return;  // nothing stored: an empty history
  history->Load(path);
  history->DiscardChanges();  // a report reads the store, it never writes it
}

// The count of a day file's value "count$stem".
std::string CountOf(const std::string& value) { return value.substr(0, value.find('$')); }

// Every text cell is HTML-escaped here, while a Cell built directly is written as given.
Cell Text(const std::string& text, std::string width = "", bool centred = false) {
  return Cell{HtmlEscape(text), std::move(width), centred};
}

// Rows 0, 2, 4 and so on get the first colour, odd rows the other.
const char* Alternate(size_t index) { return index % 2 == 0 ? kFirstRowColor : kOtherRowColor; }

// Sorts rows by their date-time texts as dates, keeping the order of equal
// dates; texts that do not convert go after all the others, in their order.
template <typename Row>
void SortByDate(const DateLocale& locale, std::vector<Row>* rows, bool newest_first) {
  // Each row's date is parsed once before sorting rather than in every comparison.
  struct Keyed {
    bool valid;
    OleDate date;
    Row row;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows->size());
  for (Row& r : *rows) {
    Keyed k{false, OleDate(), std::move(r)};
    k.valid = locale.VarDateFromStr(k.row.date_time, &k.date);
    keyed.push_back(std::move(k));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [newest_first](const Keyed& a, const Keyed& b) {
    // A row whose text parsed sorts before one that did not. Two unparsed rows compare equal, so
    // stable_sort keeps their order.
    if (a.valid != b.valid) return a.valid;
    if (!a.valid) return false;
    return newest_first ? b.date < a.date : a.date < b.date;
  });
  rows->clear();
  for (Keyed& k : keyed) rows->push_back(std::move(k.row));
}

// 1. Every spy of the range once per machine.
void SpyFoundSummary(const ReportRequest& r, const std::vector<std::string>& machines, TextWriter* out,
                     Progress* progress) {
  const store::StoreLayout layout(r.root);
  const std::vector<std::string> days = RangeDays(r.from, r.to);
  progress->Range(static_cast<int>(machines.size() * days.size()));
  for (const std::string& machine : machines) {
    // listed belongs to one machine: a spy found on several days is written once for that machine,
    // and again for the next machine that has it.
    std::set<std::string> listed;
    for (const std::string& day : days) {
      for (const auto& [spy, value] : ReadStoreMap(layout.DayCountFile(machine, day))) {
        if (!listed.insert(spy).second) continue;
        // The first spy of a machine opens its group with the machine's name in the first colour;
        // later spies leave that cell empty.
        if (listed.size() == 1) {
          out->Add(DataRow(kFirstRowColor, {Text(machine, "85"), Text(spy)}));
        } else {
          out->Add(DataRow(kOtherRowColor, {Cell{"", "", false}, Text(spy)}));
        }
      }
      progress->Step();
    }
  }
}

// 2. Per machine and day, each spy with the number of scans that found it.
void InfectedMachineDetails(const ReportRequest& r, const std::vector<std::string>& machines, TextWriter* out,
                            Progress* progress) {
  const store::StoreLayout layout(r.root);
  const std::vector<std::string> days = RangeDays(r.from, r.to);
  progress->Range(static_cast<int>(machines.size() * days.size()));
  for (const std::string& machine : machines) {
    out->Add(MachineBlock(machine));
    out->Add(DataTableOpening({{"Date", "30%"}, {"Spyware Name", "40%"}, {"No. of Times Found", "30%"}}, ""));
    for (const std::string& day : days) {
      // Only the first spy of a day shows the date, and a day with no spies writes no row.
      bool first = true;
      for (const auto& [spy, value] : ReadStoreMap(layout.DayCountFile(machine, day))) {
        // CountOf keeps the text before '$': "3$x" gives "3", and a value without '$' is kept
        // whole.
        out->Add(DataRow(first ? kFirstRowColor : kOtherRowColor,
                         {first ? Text(day) : Cell{}, Text(spy), Text(CountOf(value))}));
        first = false;
      }
      progress->Step();
    }
    out->Add(kMachineTableClose);
  }
}

// 3. The names of every spy found on any machine in the range, numbered.
void SpywaresFoundDetails(const ReportRequest& r, const std::vector<std::string>& machines, TextWriter* out,
                          Progress* progress) {
  const store::StoreLayout layout(r.root);
  const std::vector<std::string> days = RangeDays(r.from, r.to);
  // A set, so names repeated across machines and days are listed once, in sorted order.
  std::set<std::string> names;
  progress->Range(static_cast<int>(machines.size() * days.size()));
  for (const std::string& machine : machines) {
    for (const std::string& day : days) {
      for (const auto& pair : ReadStoreMap(layout.DayCountFile(machine, day))) names.insert(pair.first);
      progress->Step();
    }
  }
  int number = 0;
  for (const std::string& name : names) {
    platform::CourtesyPause(2);
    // Numbers start at 1, while the colour follows the zero-based index.
    out->Add(DataRow(Alternate(number), {Cell{std::to_string(number + 1), "", true}, Text(name)}, "30"));
    ++number;
  }
}

// 4. Every logged item of every scan in the range, oldest first.
void MachineHistory(const ReportRequest& r, const std::vector<std::string>& machines, TextWriter* out,
                    Progress* progress) {
  const store::StoreLayout layout(r.root);
  const std::vector<std::string> days = RangeDays(r.from, r.to);
  progress->Range(static_cast<int>(machines.size() * days.size()));
  for (const std::string& machine : machines) {
    out->Add(MachineBlock(machine));
    common::CConfig history;
    LoadHistory(layout, machine, &history);
    std::vector<ScanLogRow> rows;
    for (const std::string& day : days) {
      // A day's "noofscans" count n names sections "<day>#1" to "<day>#n". A count of zero or less
      // reads no scan log.
      const int scans = history.GetInt("noofscans", day);
      for (int i = 1; i <= scans && scans != INT32_MIN; ++i) {
        const std::string path = layout.ScanLogFile(machine, day + "#" + std::to_string(i));
        for (const auto& [key, value] : ReadStoreMap(path)) rows.push_back(ParseScanLogPair(r.locale, key, value));
      }
      progress->Step();
    }
    // Rows of all days are gathered before sorting, so each machine's single table lists them
    // oldest first. Rows whose date text does not parse come last.
    SortByDate(r.locale, &rows, /*newest_first=*/false);
    out->Add(DataTableOpening(
        {{"Date<br>Time", "85"}, {"Type", "7%"}, {"Spyware", "8%"}, {"Worm", "66%"}, {"Status", "9%"}}, ""));
    for (size_t i = 0; i < rows.size(); ++i) {
      const ScanLogRow& row = rows[i];
      out->Add(DataRow(Alternate(i), {Text(row.date_time), Text(row.spy_type), Text(row.spy_name), Text(row.worm),
                                      Text(row.status)}));
    }
    out->Add(kMachineTableClose);
  }
}

// 5. What the active monitors recorded, per machine and day, newest first.
void ActiveMonitorLogDetails(const ReportRequest& r, const std::vector<std::string>& machines, TextWriter* out,
                             Progress* progress) {
  const store::StoreLayout layout(r.root);
  const std::vector<std::string> days = RangeDays(r.from, r.to);
  progress->Range(static_cast<int>(machines.size() * days.size()));
  struct Row {
    std::string date_time, name, type, path;
  };
  for (const std::string& machine : machines) {
    out->Add(MachineBlock(machine));
    out->Add(DataTableOpening({{"Date", "20%"}, {"Spyware", "30%"}, {"Type", "20%"}, {"Path", "30%"}}, ""));
    for (const std::string& day : days) {
      std::vector<Row> rows;
      // Both day files, ".ps" and then ".cs", feed one list for the day. Pairs that
      // ParseMonitorPair rejects are skipped.
      for (const char* extension : {".ps", ".cs"}) {
        for (const auto& [key, value] : ReadStoreMap(MonitorDayFile(layout, machine, day, extension))) {
          MonitorEvent e;
          if (!ParseMonitorPair(key, value, &e)) continue;
          rows.push_back({LogDateTimeText(r.locale, e.date_time), e.name, e.type, e.path});
        }
      }
      // Rows are sorted within each day only, newest first; the days themselves already come
      // newest first from RangeDays.
      SortByDate(r.locale, &rows, /*newest_first=*/true);
      for (size_t i = 0; i < rows.size(); ++i) {
        out->Add(DataRow(i == 0 ? kFirstRowColor : kOtherRowColor,
                         {i == 0 ? Text(day, "85") : Cell{}, Text(rows[i].name), Text(rows[i].type),
                          Text(rows[i].path)}));
      }
      progress->Step();
    }
    out->Add(kMachineTableClose);
  }
}

// 6. Every stored scan of every machine with its counts.
void InfectedMachineSummary(const ReportRequest& r, const std::vector<std::string>& machines, TextWriter* out,
                            Progress* progress) {
  const store::StoreLayout layout(r.root);
  // No date range applies here: there is one step per machine, and every stored scan section is
  // listed whatever its day.
  progress->Range(static_cast<int>(machines.size()));
  for (const std::string& machine : machines) {
    out->Add(MachineBlock(machine));
    out->Add(DataTableOpening({{"Date Time", "40%"},
                               {"Detected", "15%"},
                               {"Deleted", "15%"},
                               {"Quarantined", "15%"},
                               {"Recovered", "15%"}},
                              ""));
    common::CConfig history;
    LoadHistory(layout, machine, &history);
    // The index restarts for each machine, so every machine's table begins in the first colour.
    size_t index = 0;
    for (const common::ConfigSection& section : history.sections()) {
      const size_t hash = section.name.find('#');
      // Only sections named "<day>#<n>" are scans. Others, such as LASTSCAN and the per-day count
      // sections, are skipped.
      if (hash == std::string::npos) continue;
      // Section day texts spelled "Auguast" are read as "August" before the date is built.
      const std::string day = platform::ReplaceAll(section.name.substr(0, hash), "Auguast", "August");
      const std::string when = ScanDateTimeText(r.locale, day, history.GetValue("TIME", section.name));
      std::string recovered = history.GetValue("Recovered", section.name);
      // A scan without a Recovered value shows 0.
      if (recovered.empty()) recovered = "0";
      out->Add(DataRow(Alternate(index++),
                       {Text(when, "40%"), Text(history.GetValue("Detected", section.name)),
                        Text(history.GetValue("Deleted", section.name)),
                        Text(history.GetValue("Quarantined", section.name)), Text(recovered)}));
    }
    out->Add(kMachineTableClose);
    progress->Step();
  }
}

// 7. The ten machines whose last scan detected most.
void TopTenInfectedMachines(const ReportRequest& r, const std::vector<std::string>& machines, TextWriter* out,
                            Progress* progress) {
  const store::StoreLayout layout(r.root);
  progress->Range(static_cast<int>(machines.size()));
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::string& machine : machines) {
    common::CConfig history;
    LoadHistory(layout, machine, &history);
    const std::string last = history.GetValue("Date", "LASTSCAN");
    const std::string detected = last.empty() ? "" : history.GetValue("Detected", last);
    // A machine without a recorded last scan has no count to rank.
    if (!detected.empty() && detected != "0") kept.emplace_back(machine, detected);
    progress->Step();
  }
  // Machines are sorted by their numeric count, largest first; equal counts keep listing order,
  // and atol reads a non-numeric count as 0.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return std::atol(a.second.c_str()) > std::atol(b.second.c_str());
  });
  // At most ten rows are written, all in the same colour.
  for (size_t i = 0; i < kept.size() && i < 10; ++i)
    out->Add(DataRow(kOtherRowColor, {Text(kept[i].first), Text(kept[i].second)}));
}

// Only these three kinds put all rows in one table that is opened in the head. The others open a
// table per machine in their row writers.
std::string TableHeadOf(ReportKind kind) {
  switch (kind) {
    case ReportKind::kSpyFoundSummary:
      return DataTableOpening({{"Machine Name", "20"}, {"Spyware", "70%"}}, "");
    case ReportKind::kSpywaresFoundDetails:
      return DataTableOpening({{"Sr.No.", "20%", true}, {"Spyware Name", "80%"}}, "50");
    case ReportKind::kTopTenInfectedMachines:
      return DataTableOpening({{"Machine Name", "30%"}, {"No. of Spy Found", "70%"}}, "30");
    default:
      return "";
  }
}

// This decides both whether the head gets a table opening and which closing GenerateReport writes.
bool ReportWideTable(ReportKind kind) { return !TableHeadOf(kind).empty(); }

// With no sink on the request, status lines go to the global status line instead.
void Status(const ReportRequest& r, const std::string& text) {
  if (r.status) {
    r.status->AddStatusLine(text);
  } else {
    AddStatusLine(text);
  }
}

void OpenWithShell(const std::string& path) { platform::ShellExecute("open", path, "", "", kShowMaximized); }

}  // namespace

const ReportInfo (&AllReports())[kReportKindCount] { return kReports; }

// A kind missing from the table gets the first report's info.
const ReportInfo& InfoOf(ReportKind kind) {
  for (const ReportInfo& info : kReports)
    if (info.kind == kind) return info;
  return kReports[0];
}

// Matches ignoring case against the command, the file name, or the file name without its last four
// characters. For example, "machine-history", "MachineHistory.htm" and "machinehistory" all find
// Machine History.
const ReportInfo* FindReport(std::string_view name) {
  for (const ReportInfo& info : kReports) {
    std::string_view file = info.file;
    if (platform::EqualsIgnoreCase(name, info.command) || platform::EqualsIgnoreCase(name, file) ||
        platform::EqualsIgnoreCase(name, file.substr(0, file.size() - 4)))
      return &info;
  }
  return nullptr;
}

std::string ReportPath(const std::string& root, ReportKind kind) { return root + "\\" + InfoOf(kind).file; }

bool WriteReportHead(const ReportRequest& request) {
  // Without a root there is no report path, so nothing is written.
  if (request.root.empty()) return false;
  const ReportInfo& info = InfoOf(request.kind);
  const std::string path = ReportPath(request.root, request.kind);
  // The old report is deleted and kCreateAlways starts a new file, so GenerateReport appends to a
  // fresh head.
  platform::DeleteFile(path);
  platform::File file;
  if (!file.Open(path, platform::kGenericWrite, platform::kShareRead, platform::kCreateAlways)) return false;
  std::string range;
  // Only kinds marked with a date range show From and To, as date-only texts.
  if (info.date_range) {
    range = RangeMarkup(request.locale.VarBstrFromDate(request.from, kVarDateValueOnly),
                        request.locale.VarBstrFromDate(request.to, kVarDateValueOnly));
  }
  TextWriter out(&file);
  out.Add(HeadMarkup(info.title, info.heading, range));
  out.Add(TableHeadOf(request.kind));
  return out.Flush();
}

bool GenerateReport(const ReportRequest& request) {
  if (request.root.empty()) return false;
  Status(request, "Generating report...");
  const std::string path = ReportPath(request.root, request.kind);
  platform::File file;
  // kOpenExisting means WriteReportHead must run first; without its file the report fails here
  // before any rows. The seek to the end keeps the head in front of the rows.
  if (!file.Open(path, platform::kGenericWrite, platform::kShareRead, platform::kOpenExisting)) return false;
  if (!file.Seek(0, platform::kSeekEnd)) return false;
  TextWriter out(&file);
  Progress progress(request.progress);
  const bool monitor = request.kind == ReportKind::kActiveMonitorLogDetails;
  // The machine list comes from the store, with the flag telling ListStoredMachines whether the
  // monitor report is the one being built.
  const std::vector<std::string> machines = ListStoredMachines(store::StoreLayout(request.root), monitor);
  switch (request.kind) {
    case ReportKind::kMachineHistory: MachineHistory(request, machines, &out, &progress); break;
    case ReportKind::kSpyFoundSummary: SpyFoundSummary(request, machines, &out, &progress); break;
    case ReportKind::kInfectedMachineSummary: InfectedMachineSummary(request, machines, &out, &progress); break;
    case ReportKind::kTopTenInfectedMachines: TopTenInfectedMachines(request, machines, &out, &progress); break;
    case ReportKind::kInfectedMachineDetails: InfectedMachineDetails(request, machines, &out, &progress); break;
    case ReportKind::kSpywaresFoundDetails: SpywaresFoundDetails(request, machines, &out, &progress); break;
    case ReportKind::kActiveMonitorLogDetails: ActiveMonitorLogDetails(request, machines, &out, &progress); break;
  }
  // Wide-table kinds close their single table; the others close the machine blocks.
  out.Add(ReportWideTable(request.kind) ? kReportTableEnd : kMachineBlocksEnd);
  const bool written = out.Flush();
  file.Close();
  // The progress target returns to 0 once the rows are written.
  progress.Reset();
  Status(request, "Finished generating the report!");
  // A given open callback replaces the shell's open. The report is opened even when a write
  // failed, and the return value only says whether everything was written.
  if (request.open) {
    request.open(path);
  } else {
    OpenWithShell(path);
  }
  return written;
}

}  // namespace vxadmin::reports
