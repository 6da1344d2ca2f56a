// vxctl settings: the options page's update and password settings.
#include <cstdio>

#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"

namespace vxadmin::cli {

int SettingsVerb(const std::vector<std::string>& args) {
  // Arguments come in name/value pairs, so an odd count is refused at once.
  if (args.size() % 2 != 0) return UsageError("settings: give auto-update on|off and/or ask-password on|off");
  // Every pair is checked before any is applied, so one bad pair leaves both settings unchanged.
  for (size_t i = 0; i < args.size(); i += 2) {
    if (args[i] != "auto-update" && args[i] != "ask-password")
      return UsageError("settings: unknown setting '" + args[i] + "' (auto-update or ask-password)");
    if (args[i + 1] != "on" && args[i + 1] != "off")
      return UsageError("settings: " + args[i] + " is on or off, not '" + args[i + 1] + "'");
  }
  CliConsole cli;
  // The page is built only to change settings, so its services are left empty.
  pages::OptionsPage page(cli.console(), &cli.excluded(), {});
  bool ok = true;
  for (size_t i = 0; i < args.size(); i += 2) {
    const bool on = args[i + 1] == "on";
    // ok comes last in the expression, so every pair is still applied after one fails. Any failure
    // makes the result 1.
    ok = (args[i] == "auto-update" ? page.SetAutoUpdate(on) : page.SetAskPassword(on)) && ok;
  }
  // Read back from the console after the changes, so a call with no arguments just shows both
  // settings.
  const AppSettings s = cli.console().settings();
  std::printf("auto update: %s\nask password: %s\n", s.auto_update ? "on" : "off", s.ask_password ? "on" : "off");
  return ok ? 0 : 1;
}

}  // namespace vxadmin::cli
