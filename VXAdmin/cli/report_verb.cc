// vxctl report KIND [--from DATE] [--to DATE] [--open]: one of the console's
// HTML reports from its store. KIND is a report's command name or its file
// name; DATEs are read in the console host's locale, as typed into the
// report page's pickers, and both default to now, as the pickers start.
// Prints the report's Windows path and its real path; --open also opens it
// with the shell, as the page does. 0 written, 1 no installation folder or
// the file could not be written, 2 bad usage.
#include <cstdio>

#include "VXAdmin/cli/page_verbs.h"

#include "VXAdmin/reports/html_report.h"
#include "VXAdmin/shell/app_settings.h"
#include "VXAdmin/shell/locale_date.h"
#include "platform/path.h"

namespace vxadmin::cli {

namespace {

constexpr char kReportUsage[] =
    "  vxctl report KIND [--from DATE] [--to DATE] [--open]\n"
    "      write an HTML report of the console's store and print its path; KIND is one of\n"
    "      spy-found-summary infected-machine-details spywares-found-details machine-history\n"
    "      active-monitor-log infected-machine-summary top-ten (DATEs in the console's locale)\n";

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "vxctl: report: %s\nusage:\n%s", message.c_str(), kReportUsage);
  return 2;
}

}  // namespace

int ReportVerb(const std::vector<std::string>& args) {
  if (args.empty()) return ReportUsageError("which report?");
  const reports::ReportInfo* info = reports::FindReport(args[0]);
  if (!info) return ReportUsageError("unknown report '" + args[0] + "'");
  reports::ReportRequest request;
  request.kind = info->kind;
  request.locale = DateLocale::ForCurrentHost();
  request.from = request.to = OleDate::Now();
  bool open = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--open") {
      open = true;
    } else if ((args[i] == "--from" || args[i] == "--to") && i + 1 < args.size()) {
      OleDate* date = args[i] == "--from" ? &request.from : &request.to;
      if (!request.locale.VarDateFromStr(args[i + 1], date))
        return ReportUsageError("'" + args[i + 1] + "' is no date (the console's short date is " +
                                request.locale.short_date() + ")");
      ++i;
    } else {
      return ReportUsageError("unexpected '" + args[i] + "'");
    }
  }
  if (!open) request.open = [](const std::string&) {};
  request.root = GetInstalledPath();
  if (request.root.empty()) return 1;
  const std::string path = reports::ReportPath(request.root, request.kind);
  if (!reports::WriteReportHead(request) || !reports::GenerateReport(request)) {
    std::fprintf(stderr, "vxctl: report: %s could not be written\n", path.c_str());
    return 1;
  }
  std::string real;
  if (platform::ResolvePath(path, &real)) {
    std::printf("%s\t%s\n", path.c_str(), real.c_str());
  } else {
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

}  // namespace vxadmin::cli
