// vxctl exclude list|found|add|remove, over the exclusion page.
#include <cstdio>

#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/pages/exclude_page.h"

namespace vxadmin::cli {
namespace {

using pages::ExcludePage;

void Print(const std::vector<ExcludePage::Row>& rows) {
  for (const auto& r : rows) std::printf("%s\n", r.name.c_str());
}

// Checks the rows of `list` named in `names` (exact names); false, with
// the names that are not there on standard error, when any is missing.
bool CheckRows(ExcludePage& page, ExcludePage::List list, const std::vector<std::string>& names,
               const char* missing) {
  const std::vector<ExcludePage::Row> rows = page.rows(list);
  bool all = true;
  for (const std::string& name : names) {
    bool found = false;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) found = page.SetRowChecked(list, i, true);
    if (!found) {
      std::fprintf(stderr, "vxctl: '%s' %s\n", name.c_str(), missing);
      all = false;
    }
  }
  return all;
}

}  // namespace

int ExcludeVerb(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("exclude: give list, found, add or remove");
  const std::string& op = args[0];
  const std::vector<std::string> names(args.begin() + 1, args.end());
  if (op != "list" && op != "found" && op != "add" && op != "remove")
    return UsageError("exclude: unknown operation '" + op + "' (list, found, add or remove)");
  if ((op == "list" || op == "found") && !names.empty()) return UsageError("exclude " + op + " takes no arguments");
  if ((op == "add" || op == "remove") && names.empty()) return UsageError("exclude " + op + ": give spy names");

  CliConsole cli;
  if (cli.console().InstalledPath().empty()) return 1;
  std::unique_ptr<pages::FoundSpies> found = MakeFoundSpies(cli);
  // The page saves the exclusion list (and the found spies) when it goes.
  ExcludePage page(cli.console(), cli.excluded(), *found);
  page.WaitIdle();  // the found list fills on the page's worker
  if (op == "list") {
    Print(page.rows(ExcludePage::kRightList));
    return 0;
  }
  if (op == "found") {
    Print(page.rows(ExcludePage::kLeftList));
    return 0;
  }
  const bool add = op == "add";
  // Nothing changes unless every name can be moved.
  if (!CheckRows(page, add ? ExcludePage::kLeftList : ExcludePage::kRightList, names,
                 add ? "has not been found on any client (or is excluded already); nothing excluded"
                     : "is not excluded; nothing included"))
    return 1;
  add ? page.Exclude() : page.Include();
  return 0;
}

}  // namespace vxadmin::cli
