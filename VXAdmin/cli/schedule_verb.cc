// vxctl schedule set|remove|list and unschedule, over the schedule page.
#include <cstdio>
#include <cstdlib>

#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/pages/schedule_scan_page.h"
#include "platform/clock.h"
#include "platform/strings.h"

namespace vxadmin::cli {
namespace {

using pages::ScheduleForm;
using pages::ScheduleScanPage;

// "HH:MM" (24-hour) as today's local time.
bool ParseTime(const std::string& text, int64_t* out) {
  // sscanf returns 2 only when hour and minute are read and nothing follows. A trailing character
  // fills tail and makes the count 3, so "07:30x" is refused, while "7:5" passes as 07:05.
  int hour = -1, minute = -1;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%d%c", &hour, &minute, &tail) != 2 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59)
    return false;
  // Today's local date is kept and only the time of day is replaced, with seconds set to zero;
  // 21:15 becomes today at 21:15:00 local time.
  platform::LocalTime t = platform::GetLocalTime();
  t.hour = hour;
  t.minute = minute;
  t.second = 0;
  *out = platform::FromLocalTime(t);
  return true;
}

// Shared by set and remove. The page reports to the console while it runs and is detached once
// idle. A run that did not start returns 1 and prints no counts.
int RunPage(ScheduleScanPage& page, CliConsole& cli, bool set) {
  cli.Watch(&page);
  page.SetView(&cli);
  const bool started = set ? page.ScheduleSelected() : page.RemoveSelected();
  page.WaitIdle();
  page.SetView(nullptr);
  cli.Watch(nullptr);
  if (!started) return 1;
  std::printf("%s\n", page.counts_text().c_str());
  return RunExitCode(page.failed());
}

int Set(const std::vector<std::string>& args) {
  ScheduleForm form;
  // args[0] is "set". i then moves through a fixed order: daily or weekly with its values, an
  // optional kind, an optional action, and finally the clients.
  size_t i = 1;
  if (i < args.size() && args[i] == "daily") {
    if (i + 1 >= args.size() || !ParseTime(args[i + 1], &form.daily_time))
      return UsageError("schedule set daily: give the time as HH:MM");
    i += 2;
  } else if (i < args.size() && args[i] == "weekly") {
    form.weekly = true;
    int day = -1;
    // The day word is compared without regard to case against the page's day texts for 1..7. day
    // stays -1 if nothing matches or no word follows.
    if (i + 1 < args.size())
      for (int d = 1; d <= 7; ++d)
        if (platform::EqualsIgnoreCase(args[i + 1], pages::ScheduleDayText(d))) day = d;
    if (day < 0) return UsageError("schedule set weekly: give a day, Sunday .. Saturday, then HH:MM");
    // The form's weekday index starts at zero, so day 1 becomes index 0.
    form.weekday_index = day - 1;
    if (i + 2 >= args.size() || !ParseTime(args[i + 2], &form.weekly_time))
      return UsageError("schedule set weekly: give the time as HH:MM");
    i += 3;
  } else {
    return UsageError("schedule set: give daily HH:MM or weekly DAY HH:MM");
  }
  // Kind and action are optional and positional: each is taken only right after the time, in this
  // order. Any other word is left as the first client. full is stored as 1 and quick as 0.
  if (i < args.size() && (args[i] == "quick" || args[i] == "full")) form.scan_kind = args[i++] == "full" ? 1 : 0;
  if (i < args.size() && (args[i] == "log" || args[i] == "delete" || args[i] == "quarantine")) {
    // Stored as numbers: log 0, delete 1, quarantine 2.
    form.action = args[i] == "log" ? 0 : args[i] == "delete" ? 1 : 2;
    ++i;
  }
  CliConsole cli;
  ScheduleScanPage page(cli.console(), &cli.excluded());
  // The rest of args is the client list. An empty or unknown list fails selection and returns 2.
  if (!SelectClients(page, std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end())))
    return 2;
  page.SetForm(form);
  return RunPage(page, cli, /*set=*/true);
}

// from skips the operation word: 1 for "schedule remove", 0 for "unschedule", whose args start
// directly with the clients.
int Remove(const std::vector<std::string>& args, size_t from) {
  CliConsole cli;
  ScheduleScanPage page(cli.console(), &cli.excluded());
  if (!SelectClients(page, std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(from), args.end())))
    return 2;
  return RunPage(page, cli, /*set=*/false);
}

int List(const std::vector<std::string>& args) {
  // args holds only the word "list" itself.
  if (args.size() != 1) return UsageError("schedule list takes no arguments");
  CliConsole cli;
  ScheduleScanPage page(cli.console(), &cli.excluded());
  // Prints the schedules the page holds, per host, without selecting clients or starting a run.
  // Nothing is printed when there are none.
  for (const auto& [host, description] : page.schedule_list())
    std::printf("%s: %s\n", host.c_str(), description.c_str());
  return 0;
}

}  // namespace

int ScheduleVerb(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("schedule: give set, remove or list");
  if (args[0] == "set") return Set(args);
  if (args[0] == "remove") return Remove(args, 1);
  if (args[0] == "list") return List(args);
  return UsageError("schedule: unknown operation '" + args[0] + "' (set, remove or list)");
}

int UnscheduleVerb(const std::vector<std::string>& args) { return Remove(args, 0); }

}  // namespace vxadmin::cli
