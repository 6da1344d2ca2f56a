// vxctl collect-logs: the options page's log collection into the store.
#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/pages/store_services.h"

namespace vxadmin::cli {

int CollectLogsVerb(const std::vector<std::string>& args) {
  return RunOptionsOperation(pages::kOptionsCollectLogs, args, [](CliConsole& cli) {
    // The spies of the collected scans join the list that is saved when
    // the collection ends.
    return pages::StoreOptionsServices(cli.console(), &cli.found_spies());
  });
}

}  // namespace vxadmin::cli
