/*
 * Maps vxctl's page verb words to the verb functions declared in page_verbs.h, and holds those
 * verbs' lines of the usage text. FindPageVerb looks the word up in a fixed table and returns the
 * function pointer. A caller that gets a non-null result calls it with the arguments that follow
 * the verb. PageVerbsUsage returns one static text. Nothing ties that text to the table, so a verb
 * added to the table needs its own usage lines written by hand.
 */
#include "VXAdmin/cli/page_verbs.h"

namespace vxadmin::cli {

PageVerb FindPageVerb(const std::string& verb) {
  // One row per verb word. The name is compared with std::string's operator==, so a match must be
  // exact and in the same case.
  struct Entry {
    const char* name;
    PageVerb run;
  };
  // This static table is built on the first call. Two words can share one function: install and
  // update both map to InstallUpdateVerb, so that function cannot tell which word was typed.
  static const Entry kVerbs[] = {
      {"schedule", ScheduleVerb},     {"unschedule", UnscheduleVerb}, {"protection", ProtectionVerb},
      {"collect-logs", CollectLogsVerb}, {"versions", VersionsVerb},  {"exclude", ExcludeVerb},
      {"settings", SettingsVerb},     {"clients", ClientsVerb},       {"scan", ScanVerb},
      {"install", InstallUpdateVerb}, {"update", InstallUpdateVerb},  {"uninstall", UninstallVerb},
      {"report", ReportVerb},         {"updates", UpdatesVerb},
      {"logs", LogsVerb},             {"history", HistoryVerb},       {"monitor", MonitorVerb},
  };
  // Linear scan over the 17 entries, returning the first match. No name appears twice in the
  // table.
  for (const Entry& e : kVerbs)
    if (verb == e.name) return e.run;
  // Null means the word is not a page verb; for example, "frobnicate" gives null. The caller
  // decides what to report.
  return nullptr;
}

// Returns a string literal that stays valid for the whole run and must not be freed. Its report
// lines match kReportUsage in report_verb.cc word for word, so a change to one belongs in the
// other too.
const char* PageVerbsUsage() {
  return "  CLIENTS are host names of the client list, --group NAME or --all\n"
         "  vxctl clients [list] | add [--group NAME] HOST... | remove HOST...\n"
         "      the console's client list (what the window's client picker writes)\n"
         "  vxctl scan quick|full [log|delete|quarantine] CLIENTS\n"
         "      scan the clients at once, collect what they found and list it\n"
         "  vxctl install CLIENTS   (also: vxctl update CLIENTS)\n"
         "      the Install/Update run: install the agent, or bring an older one up to date\n"
         "  vxctl uninstall CLIENTS\n"
         "      remove the agent through the uninstaller service\n"
         "  vxctl schedule set daily HH:MM|weekly DAY HH:MM [quick|full] [log|delete|quarantine] CLIENTS\n"
         "      send the schedule to each client's agent (DAY: Sunday .. Saturday)\n"
         "  vxctl schedule remove CLIENTS   (also: vxctl unschedule CLIENTS)\n"
         "      drop the schedules this console set\n"
         "  vxctl schedule list\n"
         "      the schedules this console set, per client\n"
         "  vxctl protection on|off|check CLIENTS\n"
         "      switch active protection on or off, or check which clients are protected\n"
         "  vxctl collect-logs CLIENTS\n"
         "      the options page's log collection: histories, scan logs and monitor logs into the store\n"
         "  vxctl versions CLIENTS\n"
         "      collect the file versions of the console and the clients into a ZIP\n"
         "  vxctl exclude list|found|add NAME...|remove NAME...\n"
         "      the spies later scans skip; add takes spies found on clients\n"
         "  vxctl settings [auto-update on|off] [ask-password on|off]\n"
         "      show or change the console's update and password settings\n"
         "  vxctl report KIND [--from DATE] [--to DATE] [--open]\n"
         "      write an HTML report of the console's store and print its path; KIND is one of\n"
         "      spy-found-summary infected-machine-details spywares-found-details machine-history\n"
         "      active-monitor-log infected-machine-summary top-ten (DATEs in the console's locale)\n"
         "  vxctl updates\n"
         "      check the update host as the console does at start in manual mode\n"
         "  HOSTS are host names; several stand for their group, as a group selected in a page's tree\n"
         "  vxctl logs show|export [--period last|week|30days] [--status STATUS] HOSTS\n"
         "      list the stored spy items (numbered rows; STATUS All, Detected, Deleted, Quarantined or\n"
         "      Recovered, Detected by default) or write them to LogReport.txt\n"
         "  vxctl logs delete|quarantine|recover [--period P] [--status STATUS] [--rows N,M,...] HOSTS\n"
         "      send the operation for those rows of the list (all rows without --rows) to the agents\n"
         "  vxctl logs clear [--keep 30days|7days|all] HOSTS\n"
         "      clear the stored logs (and history), keeping the last 30 days by default\n"
         "  vxctl history show|export [--scans last|3|all] HOSTS\n"
         "      list the stored scans, newest first, or write them to ExportScanHistory.txt\n"
         "  vxctl history clear [--keep 30days|7days|all] HOSTS\n"
         "      clear the stored history (and logs), keeping the last 30 days by default\n"
         "  vxctl monitor show [--period today|week|30days] HOSTS\n"
         "      fetch the hosts' active monitor logs into the store and list the period's events\n"
         "  vxctl monitor clear [--keep 30days|7days|all] HOSTS\n"
         "      clear the stored active monitor logs, keeping the last 30 days by default\n";
}

}  // namespace vxadmin::cli
