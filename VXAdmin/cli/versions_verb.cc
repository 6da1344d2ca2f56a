// vxctl versions: the options page's version information, packed in a ZIP.
#include <cstdio>

#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"

namespace vxadmin::cli {

int VersionsVerb(const std::vector<std::string>& args) {
  std::string zip;
  const int rc = RunOptionsOperation(
      pages::kOptionsVersionInfo, args,
      [](CliConsole& cli) {
        pages::OptionsServices services;
        // LogFromUI.txt: the status lines this run has shown so far.
        services.save_status_list = [&cli](const std::string& path) { return cli.status_list().Save(path); };
        return services;
      },
      &zip);
  if (rc == 2) return rc;
  if (zip.empty()) {
    std::fprintf(stderr, "vxctl: no archive was written\n");
    return 1;
  }
  std::printf("archive: %s\n", zip.c_str());
  return rc;
}

}  // namespace vxadmin::cli
