// vxctl monitor show|clear, over the active monitor log page.
#include <cstdio>

#include "VXAdmin/cli/page_args.h"
#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/pages/active_monitor_log_page.h"

namespace vxadmin::cli {

int MonitorVerb(const std::vector<std::string>& args) {
  using pages::ActiveMonitorLogPage;
  if (args.empty()) return UsageError("monitor: give show or clear");
  const std::string& verb = args[0];
  if (verb != "show" && verb != "clear") return UsageError("monitor: unknown verb '" + verb + "'");
  PageArgs pa;
  // Only --keep is accepted for clear, and only --period for show.
  if (!ParsePageArgs(args, 1, {verb == "clear" ? "--keep" : "--period"}, &pa)) return 2;

  CliConsole cli;
  Console& console = cli.console();
  ActiveMonitorLogPage page(console);
  cli.Watch(&page);
  page.SetView(&cli);
  SelectHosts(page.tree(), pa.hosts);
  if (verb == "clear") {
    const std::string keep = Option(pa, "--keep", "30days");
    if (keep == "30days") page.SetClearOption(pages::MonitorClearOption::kKeep30Days);
    else if (keep == "7days") page.SetClearOption(pages::MonitorClearOption::kKeep7Days);
    else if (keep == "all") page.SetClearOption(pages::MonitorClearOption::kClearAll);
    else return UsageError("monitor clear: --keep takes 30days, 7days or all");
    // A false result returns 1 before any rows are printed.
    if (!page.ClearActiveMonitorLog()) return 1;
  } else {
    const std::string period = Option(pa, "--period", "today");
    if (period == "today") page.SetPeriod(pages::MonitorPeriod::kToday);
    else if (period == "week") page.SetPeriod(pages::MonitorPeriod::kWeek);
    else if (period == "30days") page.SetPeriod(pages::MonitorPeriod::k30Days);
    else return UsageError("monitor show: --period takes today, week or 30days");
    if (console.InstalledPath().empty()) return 1;
    if (!page.ShowActiveMonitorLog()) return 1;
  }
  // Both branches end here, so clear also prints the page's rows and counts once the worker is
  // idle.
  page.WaitIdle();
  std::printf("Machine Name\tDate-Time\tType\tName\tPath\n");
  for (const pages::MonitorRow& row : page.rows())
    std::printf("%s\t%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                row[4].c_str());
  std::printf("%s\n", page.counts_text().c_str());
  std::fflush(stdout);
  // Rows are printed even when some fetches failed, but any failed fetch makes the exit code 1.
  return page.failed_fetches() == 0 ? 0 : 1;
}

}  // namespace vxadmin::cli
