// vxctl scan, install and update: the scan page's two runs; uninstall, the
// options page's uninstall run.
#include <cstdio>

#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/pages/scan_page.h"
#include "VXAdmin/pages/store_services.h"

namespace vxadmin::cli {
namespace {

// The found items as the results list shows them.
void PrintRows(const pages::ScanPage& page) {
  // Nothing is printed when nothing was found, so a clean scan shows only the counts line.
  if (page.row_count() == 0) return;
  // The total line, then a header, then one row per item. The first item row is therefore the
  // third line printed here.
  std::printf("%s\n", page.total_text().c_str());
  std::printf("%-4s %-14s %-6s %-14s %-24s %-12s %s\n", "#", "Machine", "Threat", "Spy Type", "Spy Name", "Status",
              "Worm");
  // Rows are numbered from 1 in the first column; the first item prints as 1.
  for (size_t r = 0; r < page.row_count(); ++r)
    std::printf("%-4zu %-14s %-6s %-14s %-24s %-12s %s\n", r + 1, page.Cell(r, pages::kLogMachine).c_str(),
                page.Cell(r, pages::kLogThreatLevel).c_str(), page.Cell(r, pages::kLogSpyType).c_str(),
                page.Cell(r, pages::kLogSpyName).c_str(), page.Cell(r, pages::kLogStatus).c_str(),
                page.Cell(r, pages::kLogWorm).c_str());
}

// Runs `start` on a scan page whose tree holds the clients `clients`
// names, waits for the run and prints its counts.
template <typename Start>
int RunScanPage(const std::vector<std::string>& clients, pages::ScanKind kind, pages::OnDetection action,
                Start start) {
  CliConsole cli;
  pages::ScanPage page(cli.console(), &cli.found_spies(), &cli.excluded());
  // A failed selection counts as bad usage and returns 2: an unknown host or group, a missing
  // client list, or no client named.
  if (!SelectClients(page, clients)) return 2;
  page.SetScanKind(kind);
  page.SetOnDetection(action);
  // The console watches the page for its progress bar and receives the page's callbacks. Both
  // links are set before the run starts and undone in reverse order once the page is idle, before
  // page and cli leave scope.
  cli.Watch(&page);
  page.SetView(&cli);
  const bool started = start(page);
  // Blocks until the started run has finished, so the counts and rows are read after the run and
  // not during it.
  page.WaitIdle();
  page.SetView(nullptr);
  cli.Watch(nullptr);
  // A run that did not start prints no counts and gives 1, not 2.
  if (!started) return 1;
  std::printf("%s\n", page.counts_text().c_str());
  PrintRows(page);
  return RunExitCode(page.failed());
}

}  // namespace

// Words may come in any order. quick, full, log, delete and quarantine are taken wherever they
// appear, and every other word is a client, so "scan pc1 quick" equals "scan quick pc1". A later
// word of the same kind overrides an earlier one.
int ScanVerb(const std::vector<std::string>& args) {
  pages::ScanKind kind = pages::ScanKind::kQuick;
  pages::OnDetection action = pages::OnDetection::kLogOnly;
  bool kind_given = false;
  std::vector<std::string> clients;
  for (const std::string& a : args) {
    if (a == "quick" || a == "full") {
      kind = a == "full" ? pages::ScanKind::kFull : pages::ScanKind::kQuick;
      kind_given = true;
    } else if (a == "log" || a == "delete" || a == "quarantine") {
      action = a == "log" ? pages::OnDetection::kLogOnly
               : a == "delete" ? pages::OnDetection::kDelete
                               : pages::OnDetection::kQuarantine;
    } else {
      clients.push_back(a);
    }
  }
  // The action defaults to log only, but a scan kind is required. Without one the call is bad
  // usage even if clients were named.
  if (!kind_given) return UsageError("scan: give quick or full, the clients and optionally log, delete or quarantine");
  return RunScanPage(clients, kind, action, [](pages::ScanPage& page) { return page.StartScan(); });
}

// Install and update both run StartInstallUpdate with the same fixed kind and action. Every
// argument is treated as a client.
int InstallUpdateVerb(const std::vector<std::string>& args) {
  return RunScanPage(args, pages::ScanKind::kQuick, pages::OnDetection::kLogOnly,
                     [](pages::ScanPage& page) { return page.StartInstallUpdate(); });
}

}  // namespace vxadmin::cli

namespace vxadmin::cli {

int UninstallVerb(const std::vector<std::string>& args) {
  // Uninstall runs on the options page, with services built over the store and this run's
  // found-spies map.
  return RunOptionsOperation(pages::kOptionsUninstall, args, [](CliConsole& cli) {
    return pages::StoreOptionsServices(cli.console(), &cli.found_spies());
  });
}

}  // namespace vxadmin::cli
