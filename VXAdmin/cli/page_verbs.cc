#include "VXAdmin/cli/page_verbs.h"

namespace vxadmin::cli {

PageVerb FindPageVerb(const std::string& verb) {
  struct Entry {
    const char* name;
    PageVerb run;
  };
  static const Entry kVerbs[] = {
      {"schedule", ScheduleVerb},     {"unschedule", UnscheduleVerb}, {"protection", ProtectionVerb},
      {"collect-logs", CollectLogsVerb}, {"versions", VersionsVerb},  {"exclude", ExcludeVerb},
      {"settings", SettingsVerb},     {"report", ReportVerb},
      {"updates", UpdatesVerb},
  };
  for (const Entry& e : kVerbs)
    if (verb == e.name) return e.run;
  return nullptr;
}

const char* PageVerbsUsage() {
  return "  CLIENTS are host names of the client list, --group NAME or --all\n"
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
         "      check the update host as the console does at start in manual mode\n";
}

}  // namespace vxadmin::cli
