// vxctl's verbs over the page models, one file each. Every verb takes its
// arguments after the verb and returns vxctl's exit code (0 every client
// succeeded, 1 some client failed, 2 bad usage). The console host is
// current when they run.
#pragma once

#include <string>
#include <vector>

namespace vxadmin::cli {

// schedule set|remove|list, unschedule (schedule_verb.cc)
int ScheduleVerb(const std::vector<std::string>& args);
int UnscheduleVerb(const std::vector<std::string>& args);
// protection on|off|check (protection_verb.cc)
int ProtectionVerb(const std::vector<std::string>& args);
// collect-logs (collect_logs_verb.cc)
int CollectLogsVerb(const std::vector<std::string>& args);
// versions (versions_verb.cc)
int VersionsVerb(const std::vector<std::string>& args);
// exclude list|add|remove (exclude_verb.cc)
int ExcludeVerb(const std::vector<std::string>& args);
// settings (settings_verb.cc)
int SettingsVerb(const std::vector<std::string>& args);
// clients list|add|remove (clients_verb.cc)
int ClientsVerb(const std::vector<std::string>& args);
// scan; install and update, the scan page's Install/Update run (scan_verb.cc)
int ScanVerb(const std::vector<std::string>& args);
int InstallUpdateVerb(const std::vector<std::string>& args);
// uninstall, the options page's uninstall run (scan_verb.cc)
int UninstallVerb(const std::vector<std::string>& args);
// report KIND [--from DATE] [--to DATE] [--open] (report_verb.cc)
int ReportVerb(const std::vector<std::string>& args);
// updates (updates_verb.cc)
int UpdatesVerb(const std::vector<std::string>& args);
// logs show|export|delete|quarantine|recover|clear (logs_verb.cc)
int LogsVerb(const std::vector<std::string>& args);
// history show|export|clear (history_verb.cc)
int HistoryVerb(const std::vector<std::string>& args);
// monitor show|clear (monitor_verb.cc)
int MonitorVerb(const std::vector<std::string>& args);

// The verbs above by name; null for another word.
using PageVerb = int (*)(const std::vector<std::string>& args);
PageVerb FindPageVerb(const std::string& verb);
// Their lines of vxctl's usage text.
const char* PageVerbsUsage();

}  // namespace vxadmin::cli
