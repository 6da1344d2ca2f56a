// vxctl updates: the console's start-up check against the update host.
#include <cstdio>

#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/update/console_update.h"

namespace vxadmin::cli {

int UpdatesVerb(const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("updates takes no arguments");
  return update::CheckForUpdatesCommand(stdout);
}

}  // namespace vxadmin::cli
