// A console store written through the same file formats the collection
// writes (sectioned config histories, string map scan logs, day counts and
// monitor day logs), on a temporary console host.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VXAdmin/reports/html_report.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::reports::testing {

inline constexpr char kRoot[] = "C:\\Program Files\\Veltrix";

struct ScanRecord {
  std::string day;   // "10 December 2026"
  std::string time;  // "09:03:07"
  std::string detected, deleted, quarantined, recovered;  // "" leaves the key out
  // Scan log pairs: key -> status.
  std::vector<std::pair<std::string, std::string>> log;
};

class StoreBuilder {
 public:
  explicit StoreBuilder(const platform::testing::TempHost& host) : host_(host) {}

  // Adds a scan of `machine` (numbered after the day's earlier scans) to its
  // history, writes its scan log and counts its spies in the day file, as
  // collection does. The last scan added is the machine's LASTSCAN.
  void AddScan(const std::string& machine, const ScanRecord& scan);
  // Writes a history file of that name as it stands (e.g. "pc.corp.ini").
  void WriteHistoryFile(const std::string& file_name, const std::string& text);
  // Adds a monitor event to <day><extension> of the machine's monitor folder.
  void AddMonitorEvent(const std::string& machine, const std::string& day, const std::string& extension,
                       const std::string& date_time, const std::string& name, const std::string& path,
                       const std::string& type);
  // Writes a day count file directly (spy -> "count$stem").
  void WriteDayCounts(const std::string& machine, const std::string& day,
                      const std::map<std::string, std::string>& counts);

 private:
  const platform::testing::TempHost& host_;
};

// Two machines over 10 and 11 December 2026: PC1 with three scans (File,
// Registry Key, Process and Cookie items of SpyA, SpyB, SpyC), PC2 with one
// clean scan.
void AddSampleStore(StoreBuilder* store);

// A scan log key as the agent writes it.
std::string LogKey(const std::string& day_time, const std::string& type, const std::string& spy,
                   const std::string& item);

// The file's bytes (real path of the Windows path on the current host).
std::string ReadReport(const platform::testing::TempHost& host, ReportKind kind);

// The data rows of a report: for each <tr> with a row background, its
// background and the text of each cell with the markup removed.
struct HtmlRow {
  std::string background;
  std::vector<std::string> cells;
};
std::vector<HtmlRow> DataRows(const std::string& html);

// The machine names of the "Machine Name:" blocks, in order.
std::vector<std::string> MachineBlocks(const std::string& html);

}  // namespace vxadmin::reports::testing
