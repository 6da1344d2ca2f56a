// ConsoleCore: everything one console window works with, without widgets:
// the status list, the Console context, the exclusion list, the list of
// spies found on clients, the updater launcher, and the eight page models
// in the order of the window's tabs. The window draws these; tests drive
// them through the window or directly. Going away, it cancels every
// page's workers and waits for them: views must no longer block them.
#pragma once

#include <memory>
#include <string>

#include "VXAdmin/pages/active_monitor_log_page.h"
#include "VXAdmin/pages/exclude_list.h"
#include "VXAdmin/pages/exclude_page.h"
#include "VXAdmin/pages/log_page.h"
#include "VXAdmin/pages/options_page.h"
#include "VXAdmin/pages/report_page.h"
#include "VXAdmin/pages/scan_history_page.h"
#include "VXAdmin/pages/scan_page.h"
#include "VXAdmin/pages/schedule_scan_page.h"
#include "VXAdmin/pages/store_services.h"
#include "VXAdmin/shell/console.h"
#include "VXAdmin/shell/status_list.h"
#include "VXAdmin/store/all_spy_found.h"
#include "VXAdmin/update/console_update.h"

namespace vxadmin::ui {

class ConsoleCore : public FrameListener {
 public:
  // Reads the settings of the current host's console and loads the
  // exclusion list and the found-spies list from its installation folder.
  ConsoleCore();
  ~ConsoleCore() override;
  ConsoleCore(const ConsoleCore&) = delete;
  ConsoleCore& operator=(const ConsoleCore&) = delete;

  StatusList& status_list() { return status_; }
  Console& console() { return console_; }

  pages::ScanPage& scan() { return *scan_; }
  pages::ScheduleScanPage& schedule() { return *schedule_; }
  pages::ScanHistoryPage& history() { return *history_; }
  pages::LogPage& log() { return *log_; }
  pages::OptionsPage& options() { return *options_; }
  pages::ExcludePage& exclude() { return *exclude_; }
  pages::ReportPage& report() { return *report_; }
  pages::ActiveMonitorLogPage& monitor() { return *monitor_; }

  // A log collection or scan ended: the found-spies list is saved, so that
  // nothing collected is lost when the console ends.
  void OnCollectionEnded(bool from_options) override;

 private:
  StatusList status_;
  Console console_;
  pages::ExcludeList excluded_;
  store::AllSpyFoundMap found_map_;
  pages::StoreFoundSpies found_{found_map_};
  update::UpdaterLauncher updater_;
  std::unique_ptr<pages::ScanPage> scan_;
  std::unique_ptr<pages::ScheduleScanPage> schedule_;
  std::unique_ptr<pages::ScanHistoryPage> history_;
  std::unique_ptr<pages::LogPage> log_;
  std::unique_ptr<pages::OptionsPage> options_;
  std::unique_ptr<pages::ExcludePage> exclude_;
  std::unique_ptr<pages::ReportPage> report_;
  std::unique_ptr<pages::ActiveMonitorLogPage> monitor_;
};

}  // namespace vxadmin::ui
