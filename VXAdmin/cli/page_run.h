// What vxctl's page verbs share: the console of one run, choosing the
// clients in a page's tree, the progress bar and the exit code.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/pages/exclude_list.h"
#include "VXAdmin/pages/found_spies.h"
#include "VXAdmin/pages/options_page.h"
#include "VXAdmin/pages/page_model.h"
#include "VXAdmin/shell/console.h"
#include "VXAdmin/shell/status_list.h"
#include "VXAdmin/store/all_spy_found.h"

namespace vxadmin::cli {

// The console of one vxctl run, for the current host: status lines on
// standard output as the status list shows them ("[HH:MM:SS] text"),
// message boxes on standard error, the settings of the console's registry,
// the terminal's credentials prompt, and the console's exclusion list.
// When standard error is a terminal, the page's progress is drawn there as
// a bar (PageView). It also stands for the window's frame: the list of
// spies found on clients (AllSpyFoundMap), loaded on first use, is saved
// when a log collection ends, since the run ends with the process.
class CliConsole : public pages::PageView, public FrameListener {
 public:
  CliConsole();
  ~CliConsole() override;

  Console& console() { return console_; }
  StatusList& status_list() { return status_; }
  pages::ExcludeList& excluded() { return excluded_; }
  // AllSpyFoundMap, read from the store on the first call.
  store::AllSpyFoundMap& found_spies();

  void OnPageChanged(const pages::PageChange& change) override;
  // Sets the page whose progress is drawn (null: none).
  void Watch(pages::PageModel* page);

  void OnCollectionEnded(bool from_options) override;

 private:
  void ClearBar();  // mu_ held

  StatusList status_;
  Console console_;
  pages::ExcludeList excluded_;
  store::AllSpyFoundMap found_spies_;
  bool found_spies_loaded_ = false;
  std::mutex mu_;
  pages::PageModel* page_ = nullptr;
  bool tty_ = false;
  bool bar_shown_ = false;
};

// Loads the page's tree from the client list file and checks the clients
// that `args` name: host names, "--group NAME" (every machine of that
// group) or "--all" (every machine). False, with the reason on standard
// error, for an unknown host or group, a missing client list, or no
// client named.
bool SelectClients(pages::PageModel& page, const std::vector<std::string>& args);

// vxctl's exit code for a run: 0 when every client succeeded, else 1.
inline int RunExitCode(int failed) { return failed == 0 ? 0 : 1; }

// Runs operation `code` of the options page on the clients `clients`
// names, with the services `services` makes for the run's console; prints
// the counts and gives the archive written (versions) in `*zip`.
int RunOptionsOperation(int code, const std::vector<std::string>& clients,
                        const std::function<pages::OptionsServices(CliConsole&)>& services,
                        std::string* zip = nullptr);

// The exclusion page's view of cli.found_spies().
std::unique_ptr<pages::FoundSpies> MakeFoundSpies(CliConsole& cli);

// "vxctl: <message>" on standard error; returns 2 (bad usage).
int UsageError(const std::string& message);

}  // namespace vxadmin::cli
