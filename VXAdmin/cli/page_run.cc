/*
 * Wraps the console for a terminal. Status lines go to standard output and messages to standard
 * error, and a progress bar is drawn on standard error when it is a terminal. All three share mu_,
 * so a partial bar is erased before any line is printed. Found spies are loaded only on first
 * request and saved when a collection ends. RunOptionsOperation drives an options page: it selects
 * clients from the arguments, attaches the console as the page's view, starts the operation,
 * waits, then detaches before printing the counts. UsageError's return value of 2 is the exit code
 * for bad arguments.
 */
#include "VXAdmin/cli/page_run.h"

#include <unistd.h>

#include <cstdio>

#include "VXAdmin/cli/terminal_prompt.h"
#include "VXAdmin/pages/store_services.h"
#include "VXAdmin/store/store_layout.h"
#include "VXAdmin/shell/app_settings.h"
#include "platform/strings.h"

namespace vxadmin::cli {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

// Whether to draw a bar is decided once, from whether standard error is a terminal.
CliConsole::CliConsole() : console_(&status_, ReadStartupSettings()), tty_(isatty(STDERR_FILENO) == 1) {
  status_.SetLineObserver([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    ClearBar();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  status_.SetMessageObserver([this](const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    ClearBar();
    std::fprintf(stderr, "%s\n", text.c_str());
  });
  console_.SetCredentialsPrompt(TerminalPrompt());
  // Loaded once: pages save it before they send it to clients.
  excluded_.Load(console_.InstalledPath());
  // Registered here and removed in the destructor, so frames never reach a destroyed console.
  console_.AddFrameListener(this);
}

CliConsole::~CliConsole() {
  console_.RemoveFrameListener(this);
  std::lock_guard<std::mutex> lock(mu_);
  // Erasing the bar last leaves the terminal on a clean line after the command.
  ClearBar();
}

store::AllSpyFoundMap& CliConsole::found_spies() {
  if (!found_spies_loaded_) {
    // The flag is set before loading, so without an install path the map stays empty and is not
    // retried.
    found_spies_loaded_ = true;
    const std::string root = console_.InstalledPath();
    if (!root.empty()) found_spies_.Load(store::StoreLayout(root).AllSpyFoundFile());
  }
  return found_spies_;
}

void CliConsole::OnCollectionEnded(bool /*from_options*/) {
  // Saves only when the map was requested, so a run that never loaded it does not write an empty
  // map over the file.
  if (!found_spies_loaded_) return;
  const std::string root = console_.InstalledPath();
  if (!root.empty()) found_spies_.Save(store::StoreLayout(root).AllSpyFoundFile());
}

void CliConsole::Watch(pages::PageModel* page) {
  std::lock_guard<std::mutex> lock(mu_);
  page_ = page;
}

void CliConsole::ClearBar() {
  if (!bar_shown_) return;
  std::fprintf(stderr, "\r\033[K");
  bar_shown_ = false;
}

void CliConsole::OnPageChanged(const pages::PageChange& change) {
  // The tty check comes before the lock, so non-terminal runs never take the mutex for progress.
  if (change.aspect != pages::Aspect::kProgress || !tty_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (!page_) return;
  const pages::Progress p = page_->progress();
  const int span = p.high - p.low;
  // A zero or negative range, or no progress past low, just erases the bar, which also keeps span
  // from being a divisor of 0.
  if (span <= 0 || p.position <= p.low) {
    ClearBar();
    return;
  }
  // With low 0, high 200 and position 50, filled is 50*30/200 = 7 and the percentage is 25.
  const int filled = (p.position - p.low) * kBarWidth / span;
  std::fprintf(stderr, "\r[%s%s] %d%%", std::string(filled, '#').c_str(), std::string(kBarWidth - filled, ' ').c_str(),
               (p.position - p.low) * 100 / span);
  std::fflush(stderr);
  bar_shown_ = true;
}

int RunOptionsOperation(int code, const std::vector<std::string>& clients,
                        const std::function<pages::OptionsServices(CliConsole&)>& services, std::string* zip) {
  CliConsole cli;
  pages::OptionsPage page(cli.console(), &cli.excluded(), services ? services(cli) : pages::OptionsServices{});
  // Bad client arguments return 2 before the page is watched or started.
  if (!SelectClients(page, clients)) return 2;
  cli.Watch(&page);
  page.SetView(&cli);
  const bool started = page.StartOperation(code);
  page.WaitIdle();
  // The view and the watched page are cleared before the page goes out of scope, so no later
  // progress change reaches it.
  page.SetView(nullptr);
  cli.Watch(nullptr);
  // An operation that did not start returns 1 without printing counts or setting *zip.
  if (!started) return 1;
  std::printf("%s\n", page.counts_text().c_str());
  if (zip) *zip = page.last_zip();
  return RunExitCode(page.failed());
}

std::unique_ptr<pages::FoundSpies> MakeFoundSpies(CliConsole& cli) {
  return std::make_unique<pages::StoreFoundSpies>(cli.found_spies());
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vxctl: %s\n", message.c_str());
  return 2;
}

bool SelectClients(pages::PageModel& page, const std::vector<std::string>& args) {
  ClientListRead read = page.ReloadTree();
  // Anything other than a readable list is treated as having no clients, including an unusable
  // file.
  if (read != ClientListRead::kRead) {
    UsageError("no client list on the console (" + ClientListPath() + "); add clients first");
    return false;
  }
  ClientTree& tree = page.tree();
  bool any = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--all") {
      // --all checks every child of every top-level item.
      for (TreeItemId top : tree.TopLevel())
        for (TreeItemId child : tree.Children(top)) tree.SetChecked(child, true), any = true;
    } else if (args[i] == "--group") {
      if (i + 1 >= args.size()) {
        UsageError("--group: give a group name");
        return false;
      }
      const std::string& name = args[++i];
      TreeItemId group = kNoItem;
      // Names are compared ignoring case, and if several groups match, the last one wins.
      for (TreeItemId top : tree.TopLevel())
        if (platform::EqualsIgnoreCase(tree.Text(top), name)) group = top;
      if (group == kNoItem) {
        UsageError("unknown group '" + name + "': it is not in the client list");
        return false;
      }
      for (TreeItemId child : tree.Children(group)) tree.SetChecked(child, true), any = true;
    } else if (args[i].rfind("--", 0) == 0) {
      UsageError("unknown option " + args[i]);
      return false;
    } else {
      std::string host = args[i];
      while (!host.empty() && host.front() == '\\') host.erase(0, 1);
      TreeItemId item = tree.FindMachine(host);
      if (item == kNoItem) {
        UsageError("unknown host '" + args[i] + "': it is not in the client list");
        return false;
      }
      tree.SetChecked(item, true);
      any = true;
    }
  }
  // At least one machine must end up checked, so --all or --group on an empty group fails here.
  if (!any) {
    UsageError("no client given (hosts, --group NAME or --all)");
    return false;
  }
  return true;
}

}  // namespace vxadmin::cli
