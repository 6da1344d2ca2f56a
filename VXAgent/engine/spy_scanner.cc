/*
 * Drives one spy scan: it loads the spy database into seven trace collections, then runs each
 * collection's detection loop in a fixed order, with an optional deep walk of the other fixed
 * drives, and logs its progress to a trace file in the system folder. RunSpyScan resets the
 * counters and flags, fills otherDrives and calls LoadSpyDatabase before any phase runs. Each
 * phase counts its detections as the change in foundCount across it. The collections call back
 * through RecordDetection, AnnounceDetection and the counters, and CReportingScanner also appends
 * each detection to the spyware log, which RunSpyScan empties at its start.
 */
#include "VXAgent/engine/spy_scanner.h"

#include <algorithm>
#include <cstdio>

#include "VXAgent/engine/spy_database.h"
#include "VXAgent/engine/trace_syntax.h"
#include "common/dates.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folder_list.h"
#include "platform/host.h"
#include "platform/pause.h"
#include "platform/strings.h"

namespace engine {
namespace {

// Pause after each scan phase, and once more after the summary lines.
constexpr uint32_t kPhasePauseMs = 1000;
// During loading, a pause of kLoadPauseMs comes before spy 11, 21, 31 and so on, that is, once
// every kSpiesPerPause spies after the first ten.
constexpr uint32_t kLoadPauseMs = 2;
constexpr int kSpiesPerPause = 10;

// Empty when there is no current host.
std::string SystemFolder() {
  const platform::Host* host = platform::Host::Current();
  return host ? host->system_dir() : std::string();
}

// Appends `line` to a file of the system folder, creating it; a file that
// cannot be opened drops the line.
void AppendLine(const char* file_name, const std::string& line) {
  platform::File file;
  // kOpenAlways creates the file when it is missing, and seeking to the end before writing keeps
  // the earlier lines; a failed seek also drops the line.
  if (!file.Open(SystemFolder() + "\\" + file_name, platform::kGenericWrite,
                 platform::kShareRead | platform::kShareWrite, platform::kOpenAlways))
    return;
  if (file.Seek(0, platform::kSeekEnd)) file.WriteAll(line + "\r\n");
}

// Opening of every log line: the day text sits between " On [ " and a space, and the time and "] -
// " follow it.
std::string DayStamp(const platform::LocalTime& t) { return " On [ " + common::DayText(t) + " "; }

}  // namespace

// The arguments come in the order of the printed labels; seven ints keep the text well under the
// 199 characters snprintf can write here.
std::string ScanCountsLine(int cookies, int processes, int files, int folders, int reg_keys,
                           int reg_values, int reg_data) {
  char line[200];
  std::snprintf(line, sizeof(line),
                "Cookies :%d,Processes :%d,Files: %d,Folders: %d,RegKey: %d:RegVal: %d,RegData: %d",
                cookies, processes, files, folders, reg_keys, reg_values, reg_data);
  return line;
}

// Each collection is created once here and lives as long as the scanner; LoadSpyDatabase fills
// them.
CSpyScanner::CSpyScanner()
    : processes_(std::make_unique<CProcessList>()),
      cookies_(std::make_unique<CCookieList>()),
      files_(std::make_unique<CFileList>()),
      folders_(std::make_unique<CFolderList>()),
      reg_keys_(std::make_unique<CRegKeyList>()),
      reg_values_(std::make_unique<CRegValueList>()),
      reg_data_(std::make_unique<CRegDataList>()) {}

CSpyScanner::~CSpyScanner() = default;

void CSpyScanner::set_restart_map(RestartDeleteMap* map) {
  // The one map goes to all seven collections, so every Scan consults and fills the same
  // pending-delete state.
  for (CSpyItemList* list : std::initializer_list<CSpyItemList*>{
           processes_.get(), cookies_.get(), files_.get(), folders_.get(), reg_keys_.get(),
           reg_values_.get(), reg_data_.get()})
    list->set_restart_map(map);
}

// The base keeps only the trace; the status text is used by CReportingScanner's override.
void CSpyScanner::RecordDetection(std::unique_ptr<CSpyItem> trace, const std::string&) {
  found_.push_back(std::move(trace));
}

bool CSpyScanner::TakeFirstDetectionPending() {
  // Read and clear, so only the first caller after the flag was set sees true.
  bool pending = firstDetectionPending;
  firstDetectionPending = false;
  return pending;
}

bool CSpyScanner::AnnounceDetection(const std::string& text) {
  // Without a pipe nothing is sent.
  if (!pipe_) return false;
  std::string message = text.empty() ? "[" + computerName + "] Spywares found." : text;
  // The record is always kAnnouncementSize bytes of zeros, and the message is cut to one byte
  // less, so at least one trailing zero remains.
  std::string record(kAnnouncementSize, '\0');
  message.copy(record.data(), std::min(message.size(), kAnnouncementSize - 1));
  pipe_->WriteRecord(record);
  return true;
}

void CSpyScanner::TraceLine(const std::string& first, const std::string& second) {
  platform::LocalTime t = platform::GetLocalTime();
  char clock[48];
  // 12-hour clock without zero padding: 14:05:09 gives "2:5:9 PM ] - ", and 9:30:00 gives "9:30:0
  // AM ] - ".
  std::snprintf(clock, sizeof(clock), "%d:%d:%d %s ] - ", t.hour < 12 ? t.hour : t.hour - 12,
                t.minute, t.second, t.hour < 12 ? "AM" : "PM");
  // An empty `first` leaves two spaces before `second`.
  AppendLine(kTraceLogFile, DayStamp(t) + clock + " " + first + " " + second);
}

void CReportingScanner::RecordDetection(std::unique_ptr<CSpyItem> trace, const std::string& status) {
  platform::LocalTime t = platform::GetLocalTime();
  // The line is written before the base call, because that call moves the trace away; after the
  // stamp it reads, for example, "File:SomeSpy <C:\x.exe>Deleted".
  AppendLine(kSpywareLogFile, DayStamp(t) + common::TimeText(t) + " ] - " + trace->GetTypeName() +
                                  ":" + trace->spy_name() + " <" + trace->trace() + ">" + status);
  CSpyScanner::RecordDetection(std::move(trace), status);
}

void CSpyScanner::RunSpyScan(bool fullScan, ScanPipe* pipe, const std::string& name, int action) {
  // Empties the spyware log, so it holds only this scan's detections.
  platform::WriteStringToFile(SystemFolder() + "\\" + kSpywareLogFile, "");
  computerName = name;
  pipe_ = pipe;
  otherDrives.clear();
  const std::string system_dir = SystemFolder();
  // A system folder of "C:\WINDOWS\system32" gives "C:", so a fixed D: adds "D:\," to otherDrives
  // while C: is skipped. With no host, system_drive is empty, find("") matches at 0, and no drive
  // is listed.
  const std::string system_drive = system_dir.substr(0, system_dir.find('\\'));
  if (const platform::Host* host = platform::Host::Current()) {
    for (const platform::Drive& drive : host->drives()) {
      std::string root = std::string(1, drive.letter) + ":\\";
      if (drive.type == platform::DriveType::kFixed && root.find(system_drive) == std::string::npos)
        otherDrives += root + ",";
    }
  }
  // Reset on every run, so counts and flags from a previous scan don't carry over.
  restartRequired = false;
  foundCount = deletedCount = quarantinedCount = 0;
  deepScan = fullScan;
  action_ = action;
  // Loading has to come before the phases, because each Scan works over the traces that loading
  // added.
  LoadSpyDatabase();

  // The slot order differs from the phase order; ScanCountsLine takes the slots in the order
  // listed here.
  int counts[7] = {};  // cookies, processes, files, folders, keys, values, data
  // Each phase logs its start, runs one collection's Scan (or DeepScan when the list is null) and
  // adds the rise in foundCount to its slot.
  auto phase = [&](const char* line, CSpyItemList* list, int* count) {
    TraceLine("", line);
    int before = foundCount;
    if (list)
      list->Scan(*this, action_);
    else
      DeepScan();
    *count += foundCount - before;
    platform::CourtesyPause(kPhasePauseMs);
  };
  phase("Start Cookie scanning", cookies_.get(), &counts[0]);
  phase("Start process scanning", processes_.get(), &counts[1]);
  // The deep walk runs only for a full scan, before file scanning; its finds, folders included, go
  // into the files slot together with those of the file phase.
  if (deepScan) phase("Start Deep scanning", nullptr, &counts[2]);
  phase("Start File scanning", files_.get(), &counts[2]);
  phase("start Folder scanning", folders_.get(), &counts[3]);
  phase("start RegData scan", reg_data_.get(), &counts[6]);
  phase("start Regval scanning", reg_values_.get(), &counts[5]);
  phase("start Regkey scanning", reg_keys_.get(), &counts[4]);
  TraceLine("", "Start DONE scanning");
  TraceLine("", ScanCountsLine(counts[0], counts[1], counts[2], counts[3], counts[4], counts[5],
                               counts[6]));
  platform::CourtesyPause(kPhasePauseMs);
}

void CSpyScanner::LoadSpyDatabase() {
  TraceLine("", "Starting to load");
  auto map = std::make_unique<SpyMap>();
  ReadSpyDatabase(map.get());
  auto excluded = std::make_unique<ExcludeList>();
  // Excluded spies are erased before any trace is made, so they add nothing to the collections.
  for (const std::string& name : excluded->names()) map->erase(name);
  TraceLine("", "Befor second for loop");
  int visited = 0;
  for (const auto& [name, spy] : *map) {
    if (visited > 0 && visited % kSpiesPerPause == 0) platform::CourtesyPause(kLoadPauseMs);
    ++visited;
    // A null spy still counts toward the pauses but adds no traces.
    if (!spy) continue;
    const SpyName spy_name(name);  // one copy for all of the spy's traces
    processes_->AddDefinitions(spy_name, spy->processes);
    cookies_->AddDefinitions(spy_name, spy->cookies);
    files_->AddDefinitions(spy_name, spy->files);
    folders_->AddDefinitions(spy_name, spy->folders);
    reg_keys_->AddDefinitions(spy_name, spy->regKeys);
    reg_values_->AddDefinitions(spy_name, spy->regValues);
    // The spy's file definitions also feed the process collection, through AddExecutableFiles.
    processes_->AddExecutableFiles(spy_name, spy->files);
    reg_data_->AddDefinitions(spy_name, spy->regData);
  }
  TraceLine("", "Done loading");
  excluded.reset();  // writes the list back
  map.reset();
}

void CSpyScanner::DeepScan() {
  // An empty piece, such as one after the trailing comma, is dropped by WalkDirectory once it
  // trims to nothing.
  for (const std::string& root : platform::Split(otherDrives, ',')) WalkDirectory(root);
}

void CSpyScanner::WalkDirectory(const std::string& path_in) {
  std::string path = platform::TrimBlanks(path_in);
  if (path.empty()) return;
  // Dropping the trailing backslash gives a root "D:\" and a folder "D:\dir" exactly one separator
  // each in `full`.
  if (path.back() == '\\') path.pop_back();
  // The drive-less part starts at the same place for every entry here.
  const size_t colon = path.find(':');
  // Skips the drive letter, the colon and the backslash: for "D:\dir" the colon at 1 gives start
  // 3, so "D:\dir\spy.exe" is keyed as "dir\spy.exe". A path without a colon is keyed as a whole.
  const size_t driveless_start = colon == std::string::npos ? 0 : colon + 2;
  std::string full = path + "\\";
  const size_t name_start = full.size();
  // The view is rebuilt on each call, because resizing and appending to `full` may move its
  // buffer.
  auto driveless = [&] {
    return std::string_view(full).substr(std::min(driveless_start, full.size()));
  };
  // Entries are visited in the file system's order; only the folders and
  // the files the index holds have anything to do, and only they are put
  // into FindFile's order, which the detections then follow.
  struct Pending {
    std::string name;
    bool directory;
  };
  std::vector<Pending> pending;
  // A failed visit ends this folder and discards whatever was collected.
  if (!platform::VisitFolder(full, [&](std::string_view name, bool directory) {
        // A file's full path is built here only to ask the index, and a file without a template is
        // not kept; folders are always kept so the walk can recurse.
        if (!directory) {
          full.resize(name_start);
          full.append(name);
          if (!files_->HoldsTemplate(driveless())) return;
        }
        pending.push_back({std::string(name), directory});
      }))
    return;
  std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
    return platform::FindFileOrderLess(a.name, b.name);
  });
  for (const auto& entry : pending) {
    full.resize(name_start);
    full.append(entry.name);
    // Copied, because CheckDeepMatch takes a std::string.
    const std::string key(driveless());
    if (entry.directory) {
      // The folder is checked before the walk descends into it.
      folders_->CheckDeepMatch(key, full, *this);
      WalkDirectory(full);
    } else {
      files_->CheckDeepMatch(key, full, *this);
    }
  }
}

}  // namespace engine
