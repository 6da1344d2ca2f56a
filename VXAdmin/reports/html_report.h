// The console's seven HTML reports over its store (report_store.h). Each is
// one file in the installation folder, written in two stages: the head
// (`WriteReportHead`, at once, on the page's thread) and the body
// (`GenerateReport`, on one of the page's workers), which ends with the
// status line "Finished generating the report!" and opens the file with the
// shell. The markup is
// fixed (docs/formats/html-reports.md); every text taken from the store is
// HTML-escaped, so a spy name, path or machine name never becomes markup.
#pragma once

#include <functional>
#include <string>

#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/shell/status.h"

namespace vxadmin::reports {

// The worker's report kinds.
enum class ReportKind : int {
  kMachineHistory = 0,
  kSpyFoundSummary = 1,
  kInfectedMachineSummary = 2,
  kTopTenInfectedMachines = 3,
  kInfectedMachineDetails = 4,
  kSpywaresFoundDetails = 5,
  kActiveMonitorLogDetails = 6,
};
inline constexpr int kReportKindCount = 7;

struct ReportInfo {
  ReportKind kind;
  const char* command;   // vxctl's name for it ("spy-found-summary")
  const char* file;      // "SpyFoundSummary.htm"
  const char* title;     // the page title
  const char* heading;   // the heading text
  const char* tooltip;   // the button's tooltip
  bool date_range;       // covers From..To (else the whole stored history)
};

// In the order of the page's buttons.
const ReportInfo (&AllReports())[kReportKindCount];
const ReportInfo& InfoOf(ReportKind kind);
// The report of a vxctl name (case-insensitive) or of its file name; null
// when none matches.
const ReportInfo* FindReport(std::string_view name);

// The page's progress bar; the worker moves it forward while it writes.
class ReportProgress {
 public:
  virtual ~ReportProgress() = default;
  virtual void SetRange(int upper) = 0;
  virtual void SetPos(int pos) = 0;
};

struct ReportRequest {
  ReportKind kind = ReportKind::kSpyFoundSummary;
  std::string root;     // the installation folder (Windows path); "" = unreadable
  OleDate from, to;     // the pickers' dates and times
  DateLocale locale;    // the console host's locale
  ReportProgress* progress = nullptr;
  // Where the status lines go; null: the process's current sink.
  StatusSink* status = nullptr;
  // Opens the finished file; empty: ShellExecute "open", maximized.
  std::function<void(const std::string& path)> open;
};

// root + "\" + the report's file name.
std::string ReportPath(const std::string& root, ReportKind kind);

// Replaces the report file with its head. False (nothing written) when the
// root is empty or the file cannot be created.
bool WriteReportHead(const ReportRequest& request);

// Appends the body and the closing tags to the file the head began, with
// the status lines "Generating report..." and "Finished generating the
// report!", resets the progress and opens the file. False, without the
// finishing line, when the root is empty or the file cannot be opened.
bool GenerateReport(const ReportRequest& request);

}  // namespace vxadmin::reports
