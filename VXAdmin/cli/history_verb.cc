// vxctl history show|export|clear, over the scan history page.
#include <cstdio>

#include "VXAdmin/cli/page_args.h"
#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/pages/scan_history_page.h"
#include "VXAdmin/pages/store_clear.h"

namespace vxadmin::cli {

int HistoryVerb(const std::vector<std::string>& args) {
  using pages::ScanHistoryPage;
  if (args.empty()) return UsageError("history: give show, export or clear");
  const std::string& verb = args[0];
  if (verb != "show" && verb != "export" && verb != "clear")
    return UsageError("history: unknown verb '" + verb + "'");
  PageArgs pa;
  // Only --keep is accepted for clear, and only --scans for show and export. ParsePageArgs also
  // requires at least one host and returns false after printing its reason, hence 2.
  if (!ParsePageArgs(args, 1, {verb == "clear" ? "--keep" : "--scans"}, &pa)) return 2;

  CliConsole cli;
  Console& console = cli.console();
  ScanHistoryPage page(console);
  // The page acts on the tree's selection, so the tree is built from the hosts given before
  // anything runs.
  SelectHosts(page.tree(), pa.hosts);

  if (verb == "clear") {
    const std::string keep = Option(pa, "--keep", "30days");
    if (keep == "30days") page.SetClearOption(pages::HistoryClearOption::kKeep30Days);
    else if (keep == "7days") page.SetClearOption(pages::HistoryClearOption::kKeep7Days);
    else if (keep == "all") page.SetClearOption(pages::HistoryClearOption::kClearAll);
    else return UsageError("history clear: --keep takes 30days, 7days or all");
    // Checked only after the option has parsed, so a bad --keep is reported as a usage error even
    // without an install path.
    if (console.InstalledPath().empty()) return 1;
    // Each machine under the selection is cleared. No result is checked, so clear returns 0 once
    // started.
    for (const std::string& host : pages::MachinesBelowSelection(page.tree())) page.ClearScanHistory(host);
    return 0;
  }

  const std::string scans = Option(pa, "--scans", "all");
  if (scans == "last") page.SetHistoryOption(pages::HistoryOption::kLastScan);
  else if (scans == "3") page.SetHistoryOption(pages::HistoryOption::kLast3Scans);
  else if (scans == "all") page.SetHistoryOption(pages::HistoryOption::kFull);
  else return UsageError("history: --scans takes last, 3 or all");

  if (verb == "export") {
    // Export returns the written file's path, or an empty string on failure.
    const std::string path = page.Export(false);
    if (path.empty()) return 1;
    std::printf("%s\n", path.c_str());
    return 0;
  }
  if (!page.ShowScanHistory(ScanHistoryPage::Mode::kDisplay)) return 1;
  // The output is tab-separated, and each row's first six cells are printed under this header.
  std::printf("Machine Name\tDate and Time\tSpy Found\tSpy Deleted\tSpy Quarantined\tSpy Recovered\n");
  for (const pages::HistoryRow& row : page.rows())
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                row[4].c_str(), row[5].c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace vxadmin::cli
