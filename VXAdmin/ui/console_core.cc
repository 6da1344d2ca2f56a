#include "VXAdmin/ui/console_core.h"

namespace vxadmin::ui {

ConsoleCore::ConsoleCore() : console_(&status_, ReadStartupSettings()) {
  // The exclusion page loads both lists from the installation folder;
  // the pages made after it work with what it loaded.
  exclude_ = std::make_unique<pages::ExcludePage>(console_, excluded_, found_);
  scan_ = std::make_unique<pages::ScanPage>(console_, &found_map_, &excluded_);
  schedule_ = std::make_unique<pages::ScheduleScanPage>(console_, &excluded_);
  history_ = std::make_unique<pages::ScanHistoryPage>(console_);
  log_ = std::make_unique<pages::LogPage>(console_);
  pages::OptionsServices services = pages::StoreOptionsServices(console_, &found_map_);
  services.save_status_list = [this](const std::string& path) { return status_.Save(path); };
  services.start_updater = update::UpdateButton(
      &updater_, [this] { return console_.InstalledPath(); }, [this] { options_->RefreshLastUpdate(); });
  services.last_net_refresh = update::LastNetRefreshForPage;
  options_ = std::make_unique<pages::OptionsPage>(console_, &excluded_, std::move(services));
  report_ = std::make_unique<pages::ReportPage>(console_);
  monitor_ = std::make_unique<pages::ActiveMonitorLogPage>(console_);
  console_.AddFrameListener(this);
}

ConsoleCore::~ConsoleCore() {
  console_.RemoveFrameListener(this);
  // Pages whose workers write the lists go before the exclusion page,
  // which saves both lists when it goes.
  scan_.reset();
  schedule_.reset();
  options_.reset();
  log_.reset();
  history_.reset();
  report_.reset();
  monitor_.reset();
  exclude_.reset();
}

void ConsoleCore::OnCollectionEnded(bool /*from_options*/) {
  const std::string root = console_.InstalledPath();
  if (!root.empty()) found_.Save(root);
}

}  // namespace vxadmin::ui
