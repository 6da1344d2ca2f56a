// vxctl logs show|export|delete|quarantine|recover|clear, over the log page.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "VXAdmin/cli/page_args.h"
#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/pages/log_page.h"
#include "VXAdmin/pages/store_clear.h"
#include "platform/strings.h"

namespace vxadmin::cli {

namespace {

using pages::LogPage;

// *out is set only for the three known words; on false it is left as it was.
bool ParsePeriod(const std::string& text, pages::LogPeriod* out) {
  if (text == "last") *out = pages::LogPeriod::kLast;
  else if (text == "week") *out = pages::LogPeriod::kWeek;
  else if (text == "30days") *out = pages::LogPeriod::k30Days;
  else return false;
  return true;
}

// Rows are numbered from 1, which is the numbering --rows takes.
void PrintRows(const LogPage& page) {
  std::printf("#\tMachine Name\tThreat Level\tDate-Time\tSpy Type\tSpy Name\tWorm\tStatus\tCookieFilePath\n");
  for (size_t i = 0; i < page.RowCount(); ++i) {
    std::printf("%zu", i + 1);
    for (int c : {pages::kLogMachine, pages::kLogThreatLevel, pages::kLogDateTime, pages::kLogSpyType,
                  pages::kLogSpyName, pages::kLogWorm, pages::kLogStatus, pages::kLogCookiePath})
      std::printf("\t%s", page.CellText(i, c).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

// "1,3,4" -> {0, 2, 3}; false for anything that is no row of the list.
bool ParseRows(const std::string& text, size_t count, std::set<size_t>* rows) {
  for (const std::string& part : platform::Split(text, ',')) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(part.c_str(), &end, 10);
    // Rejects an empty part, trailing characters after the digits, zero, and anything above count.
    // A repeated number collapses in the set, so "2,2" picks one row.
    if (part.empty() || *end != '\0' || n == 0 || n > count) return false;
    rows->insert(n - 1);
  }
  return !rows->empty();
}

}  // namespace

int LogsVerb(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("logs: give show, export, delete, quarantine, recover or clear");
  const std::string& verb = args[0];
  const bool operation = verb == "delete" || verb == "quarantine" || verb == "recover";
  if (verb != "show" && verb != "export" && verb != "clear" && !operation)
    return UsageError("logs: unknown verb '" + verb + "'");
  PageArgs pa;
  // clear takes only --keep. show and export take --period and --status, and delete, quarantine
  // and recover take --rows as well.
  std::vector<std::string> known = {"--keep"};
  if (verb != "clear") known = {"--period", "--status"};
  if (operation) known.push_back("--rows");
  if (!ParsePageArgs(args, 1, known, &pa)) return 2;

  CliConsole cli;
  Console& console = cli.console();
  LogPage page(console);
  // Watching the page and making the console its view lets progress changes drive the bar on
  // standard error.
  cli.Watch(&page);
  page.SetView(&cli);
  SelectHosts(page.tree(), pa.hosts);

  if (verb == "clear") {
    const std::string keep = Option(pa, "--keep", "30days");
    if (keep == "30days") page.SetClearOption(pages::LogClearOption::kKeep30Days);
    else if (keep == "7days") page.SetClearOption(pages::LogClearOption::kKeep7Days);
    else if (keep == "all") page.SetClearOption(pages::LogClearOption::kClearAll);
    else return UsageError("logs clear: --keep takes 30days, 7days or all");
    if (console.InstalledPath().empty()) return 1;
    for (const std::string& host : pages::MachinesBelowSelection(page.tree())) page.ClearLog(host);
    return 0;
  }

  pages::LogPeriod period;
  // The period defaults to last and the status to Detected. The install check comes only after
  // both are accepted.
  if (!ParsePeriod(Option(pa, "--period", "last"), &period))
    return UsageError("logs: --period takes last, week or 30days");
  page.SetPeriod(period);
  if (!page.SetStatusFilter(Option(pa, "--status", "Detected")))
    return UsageError("logs: --status takes All, Detected, Deleted, Quarantined or Recovered");
  if (console.InstalledPath().empty()) return 1;
  page.ShowLog();

  if (verb == "show") {
    PrintRows(page);
    return 0;
  }
  if (verb == "export") {
    const std::string path = page.ExportLog(false);
    if (path.empty()) return 1;
    std::printf("%s\n", path.c_str());
    return 0;
  }

  const int control = verb == "delete" ? LogPage::kDelete : verb == "quarantine" ? LogPage::kQuarantine
                                                                                   : LogPage::kRecover;
  // Whether an action is offered depends on the status filter and period just applied. Refusal is
  // a usage error, returning 2.
  if (!page.IsEnabled(control))
    return UsageError("logs " + verb + ": not offered for status " + page.status_filter() + " and period " +
                      Option(pa, "--period", "last"));
  if (page.RowCount() == 0) {
    std::printf("no rows\n");
    return 0;
  }
  std::set<size_t> rows;
  const std::string wanted = Option(pa, "--rows", "");
  // Without --rows, every row shown is acted on.
  if (wanted.empty()) {
    for (size_t i = 0; i < page.RowCount(); ++i) rows.insert(i);
  } else if (!ParseRows(wanted, page.RowCount(), &rows)) {
    return UsageError("logs " + verb + ": --rows takes row numbers 1.." + std::to_string(page.RowCount()) +
                      " separated by commas");
  }
  // Each chosen index is toggled once, since the set holds no duplicates.
  for (size_t i : rows) page.ToggleRowCheck(i);
  const bool started = verb == "delete" ? page.Delete() : verb == "quarantine" ? page.Quarantine() : page.Recover();
  if (!started) return 1;
  // The action runs on the page's worker, so the rows are read only after it is idle.
  page.WaitIdle();
  // Rows carried out leave the list; what is still checked was not done.
  size_t left = 0;
  // For example, 5 rows chosen and 2 still checked prints "3 of 5 rows done" and exits 1.
  for (size_t i = 0; i < page.RowCount(); ++i) left += page.RowChecked(i);
  std::printf("%zu of %zu rows done\n", rows.size() - left, rows.size());
  return left == 0 ? 0 : 1;
}

}  // namespace vxadmin::cli
