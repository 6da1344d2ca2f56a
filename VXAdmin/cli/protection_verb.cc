// vxctl protection on|off|check, over the options page.
#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"

namespace vxadmin::cli {

int ProtectionVerb(const std::vector<std::string>& args) {
  // An empty list is refused before args[0] is read. UsageError returns 2.
  if (args.empty()) return UsageError("protection: give on, off or check, then the clients");
  int code;
  if (args[0] == "on")
    code = pages::kOptionsEnableProtection;
  else if (args[0] == "off")
    code = pages::kOptionsDisableProtection;
  else if (args[0] == "check")
    code = pages::kOptionsCheckProtection;
  else
    return UsageError("protection: unknown operation '" + args[0] + "' (on, off or check)");
  // Everything after the operation word is the client list. The null argument becomes an empty
  // std::function, so this run gets no services factory, unlike UninstallVerb.
  return RunOptionsOperation(code, std::vector<std::string>(args.begin() + 1, args.end()), nullptr);
}

}  // namespace vxadmin::cli
