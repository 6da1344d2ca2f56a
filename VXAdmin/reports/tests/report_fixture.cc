/*
 * Builds a report test store under kRoot through the config and string map file writers. AddScan
 * appends a numbered scan to a machine's ScanHistory ini, writes the scan's log, and updates that
 * day's .db count file. AddMonitorEvent, WriteDayCounts and WriteHistoryFile write the other files
 * directly, and AddSampleStore fills a fixed two-machine store. DataRows and MachineBlocks pull
 * rows and machine names out of report HTML with regular expressions, so a test can compare the
 * file with a browser DOM.
 */
#include "VXAdmin/reports/tests/report_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "common/config.h"
#include "common/string_map_file.h"
#include "platform/file.h"

namespace vxadmin::reports::testing {
namespace {

// For example, ("LogFolder", "PC1") gives kRoot\LogFolder\PC1.
std::string Folder(const std::string& sub, const std::string& machine) {
  return std::string(kRoot) + "\\" + sub + "\\" + machine;
}

void MakeFolders(const std::string& path) {
  // The search starts past kRoot, so the backslashes inside kRoot itself are never split on. For
  // kRoot\LogFolder\PC1 this creates kRoot, then kRoot\LogFolder, then the full path.
  size_t at = std::string(kRoot).size();
  platform::CreateDirectory(kRoot);
  while ((at = path.find('\\', at + 1)) != std::string::npos) platform::CreateDirectory(path.substr(0, at));
  platform::CreateDirectory(path);
}

}  // namespace

std::string LogKey(const std::string& day_time, const std::string& type, const std::string& spy,
                   const std::string& item) {
  // For example, "File", "SpyA", "C:\a\spya.exe" gives " [ <day_time> ]  - File < SpyA >
  // C:\a\spya.exe#". AddScan reads the spy back from between "< " and " >".
  return " [ " + day_time + " ] " + " - " + type + " < " + spy + " > " + item + "#";
}

void AddSampleStore(StoreBuilder* store) {
  // The fields are detected, deleted, quarantined and recovered. Only the third scan sets
  // recovered; "" leaves it out. PC1's two scans on 10 December become #1 and #2.
  store->AddScan("PC1", {"10 December 2026", "09:00:00", "2", "0", "0", "", {
      {LogKey("10 December 2026 09:00:01", "File", "SpyA", "C:\\a\\spya.exe"), "Detected"},
      {LogKey("10 December 2026 09:00:02", "Registry Key", "SpyB", "HKEY_LOCAL_MACHINE\\Software\\SpyB"), "Detected"},
  }});
  store->AddScan("PC1", {"10 December 2026", "15:30:00", "1", "1", "0", "", {
      {LogKey("10 December 2026 15:30:01", "File", "SpyA", "C:\\a\\spya.exe"), "Deleted"},
  }});
  store->AddScan("PC1", {"11 December 2026", "08:00:00", "3", "0", "1", "1", {
      {LogKey("11 December 2026 08:00:05", "Cookie", "SpyC", "spyc.com$Administrator,Guest,"), "Detected"},
      {LogKey("11 December 2026 08:00:01", "Process", "SpyA", "C:\\a\\spya.exe"), "Quarantined"},
  }});
  // The log is empty, so AddScan writes no day count file for PC2.
  store->AddScan("PC2", {"11 December 2026", "10:00:00", "0", "0", "0", "", {}});
}

void StoreBuilder::AddScan(const std::string& machine, const ScanRecord& scan) {
  MakeFolders(std::string(kRoot) + "\\ScanHistory");
  MakeFolders(Folder("LogFolder", machine));
  const std::string history_path = std::string(kRoot) + "\\ScanHistory\\" + machine + ".ini";
  // n is declared outside the config scope so that the log file name below uses the same scan
  // number.
  int n = 0;
  {
    common::CConfig history;
    // With both switched off, the history is saved and loaded as plain text.
    history.SetEncryptOnSave(false);
    history.SetDecryptOnLoad(false);
    history.SetFileName(history_path);
    if (platform::PathFileExists(history_path)) history.Load(history_path);
    n = history.GetInt("noofscans", scan.day);
    // A negative count is treated as zero before this scan is added.
    if (n < 0) n = 0;
    ++n;
    // For example, the second scan of "10 December 2026" gets the section "10 December 2026#2".
    const std::string section = scan.day + "#" + std::to_string(n);
    history.SetInt("noofscans", n, "", scan.day);
    history.SetValue("TIME", scan.time, "", section);
    history.SetValue("Detected", scan.detected, "", section);
    history.SetValue("Deleted", scan.deleted, "", section);
    history.SetValue("Quarantined", scan.quarantined, "", section);
    history.SetValue("Recovered", scan.recovered, "", section);
    // Every call overwrites LASTSCAN's Date, so the last scan added becomes the machine's last
    // scan.
    history.SetValue("Date", section, "", "LASTSCAN");
    ASSERT_TRUE(history.Save());
  }
  const std::string section = scan.day + "#" + std::to_string(n);
  // For example, LogFolder\PC1\10 December 2026#2.txt.
  const std::string log_path = Folder("LogFolder", machine) + "\\" + section + ".txt";
  common::StringMap log(scan.log.begin(), scan.log.end());
  ASSERT_TRUE(common::WriteStringMapFile(log_path, log, false));
  // The day count: spy -> scans of the day that found it, with the stem
  // of the last one.
  const std::string day_path = Folder("LogFolder", machine) + "\\" + scan.day + ".db";
  common::StringMap counts;
  common::ReadStringMapFile(day_path, &counts);
  // The stem is everything before the first '.'; for kRoot and the sample machines, that drops
  // ".txt".
  const std::string stem = log_path.substr(0, log_path.find('.'));
  for (const auto& [key, value] : log) {
    const size_t lt = key.find('<'), gt = key.find('>');
    // lt + 2 skips "< ", and the length gt - lt - 3 stops before " >". For "< SpyA >", lt is 0, gt
    // is 7, and substr(2, 4) is "SpyA".
    std::string spy = key.substr(lt + 2, gt - lt - 3);
    auto it = counts.find(spy);
    const int count = it == counts.end() ? 0 : std::atoi(it->second.c_str());
    // The count rises only when the stored stem differs from this scan's, so several items of one
    // spy in a scan count once. SpyA on 10 December gives "1$...#1" and then "2$...#2".
    if (it == counts.end() || it->second.substr(it->second.find('$') + 1) != stem)
      counts[spy] = std::to_string(count + 1) + "$" + stem;
  }
  // With an empty log, any existing day file is left as it was.
  if (!log.empty()) {
    ASSERT_TRUE(common::WriteStringMapFile(day_path, counts, false));
  }
}

void StoreBuilder::WriteHistoryFile(const std::string& file_name, const std::string& text) {
  // The text goes to disk as given, without the config writer.
  host_.WriteFile(std::string(kRoot) + "\\ScanHistory\\" + file_name, text);
}

void StoreBuilder::AddMonitorEvent(const std::string& machine, const std::string& day, const std::string& extension,
                                   const std::string& date_time, const std::string& name, const std::string& path,
                                   const std::string& type) {
  MakeFolders(Folder("LiveMonitorLogFolder", machine));
  const std::string file = Folder("LiveMonitorLogFolder", machine) + "\\" + day + extension;
  common::StringMap events;
  common::ReadStringMapFile(file, &events);
  // The key takes the form "[ date_time]  name<path>". Adding the same key again replaces its
  // event type.
  events["[ " + date_time + "]  " + name + "<" + path + ">"] = type;
  ASSERT_TRUE(common::WriteStringMapFile(file, events, false));
}

void StoreBuilder::WriteDayCounts(const std::string& machine, const std::string& day,
                                  const std::map<std::string, std::string>& counts) {
  MakeFolders(Folder("LogFolder", machine));
  common::StringMap map(counts.begin(), counts.end());
  ASSERT_TRUE(common::WriteStringMapFile(Folder("LogFolder", machine) + "\\" + day + ".db", map, true));
}

std::string ReadReport(const platform::testing::TempHost& host, ReportKind kind) {
  // A missing report file gives an empty string.
  std::ifstream in(host.Real(ReportPath(kRoot, kind)), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<HtmlRow> DataRows(const std::string& html) {
  std::vector<HtmlRow> rows;
  // Only rows with one of the two row colours count. The lazy .*? ends each match at the first
  // </tr>, and '.' does not match newlines, so a row that spans lines is not matched.
  static const std::regex row_re("<tr bgcolor=\"(#C7D3F1|#E3EAF9)\"[^>]*>(.*?)</tr>");
  static const std::regex cell_re("<td[^>]*>(.*?)</td>");
  static const std::regex tag_re("<[^>]*>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row_re); it != std::sregex_iterator(); ++it) {
    HtmlRow row;
    row.background = (*it)[1];
    const std::string body = (*it)[2];
    for (auto c = std::sregex_iterator(body.begin(), body.end(), cell_re); c != std::sregex_iterator(); ++c)
      row.cells.push_back(std::regex_replace(std::string((*c)[1]), tag_re, ""));
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> MachineBlocks(const std::string& html) {
  std::vector<std::string> names;
  // Matches only this exact markup, with a single space between the two bold elements.
  static const std::regex re("<b>Machine Name:</b> <b>(.*?)</b>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

}  // namespace vxadmin::reports::testing
