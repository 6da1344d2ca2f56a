/*
 * Backs the store page tests with an emulated installation. StoreTest points the platform clock at
 * its fixed clock, writes the installed path into the settings key, creates the installation
 * folder and builds a Console whose status lines go to Lines. AddScan then writes store files the
 * way collection leaves them: the scan history sections and one scan log per scan, placed through
 * the StoreLayout rooted at kRoot. The destructor removes the clock hook again.
 */
#include "VXAdmin/pages/tests/store_fixture.h"

#include "VXAdmin/shell/app_settings.h"
#include "VXAdmin/shell/client_tree.h"
#include "VXAdmin/store/scan_log_key.h"
#include "common/config.h"
#include "common/string_map_file.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace vxadmin::pages::testing {

void Lines::AddStatusLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(text);
}

// The "message: " prefix keeps messages apart from plain status lines in what Take returns.
void Lines::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back("message: " + text);
}

// Swapping with an empty vector hands back everything gathered so far and leaves the list empty,
// so each line is returned by one Take only.
std::vector<std::string> Lines::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  out.swap(lines_);
  return out;
}

// The clock goes in first so that every date computed from here on, Day included, sees the fixed
// time. The settings key is written before the Console is built.
StoreTest::StoreTest() {
  platform::SetClockForTesting(&clock_);
  platform::RegKey key;
  EXPECT_EQ(key.Create(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess), 0u);
  key.WriteString("InstalledPath", kRoot);
  key.WriteDword("PauseScale", 0);
  // The parent folder is created before kRoot itself.
  platform::CreateDirectory("C:\\Program Files");
  platform::CreateDirectory(kRoot);
  console_ = std::make_unique<Console>(&lines_, AppSettings{});
}

StoreTest::~StoreTest() { platform::SetClockForTesting(nullptr); }

std::string StoreTest::Day(int days_ago) { return StoreDayText(OleDate::Now().DateOnly().AddDays(-days_ago)); }

std::string StoreTest::Key(const std::string& day, const std::string& time, const Item& item) {
  return store::BuildScanLogKey(day + " " + time, item.type, item.spy, item.item);
}

std::string StoreTest::AddScan(const std::string& machine, int days_ago, const std::string& time,
                               const std::vector<Item>& items) {
  const std::string day = Day(days_ago);
  platform::CreateDirectory(layout_.ScanHistoryFolder());
  platform::CreateDirectory(layout_.LogFolder());
  platform::CreateDirectory(layout_.ClientLogFolder(machine));
  common::CConfig history;
  history.SetEncryptOnSave(false);
  history.SetDecryptOnLoad(false);
  history.SetFileName(layout_.ScanHistoryFile(machine));
  history.Load(layout_.ScanHistoryFile(machine));
  // A day with no scans yet reads as zero or less and gets 1; otherwise the count grows, so a
  // second scan that day gets section "<day>#2".
  int n = history.GetInt("noofscans", day);
  n = n > 0 ? n + 1 : 1;
  history.SetInt("noofscans", n, "", day);
  const std::string section = day + "#" + std::to_string(n);
  // Each comparison adds 1 or 0, so an item counts only toward its own status. An item with any
  // other status is logged but counted nowhere.
  int detected = 0, deleted = 0, quarantined = 0;
  common::StringMap log;
  for (const Item& item : items) {
    log[Key(day, time, item)] = item.status;
    detected += item.status == "Detected";
    deleted += item.status == "Deleted";
    quarantined += item.status == "Quarantined";
  }
  history.SetValue("TIME", time, "", section);
  history.SetInt("Detected", detected, "", section);
  history.SetInt("Deleted", deleted, "", section);
  history.SetInt("Quarantined", quarantined, "", section);
  // LASTSCAN names the section just added, so the newest AddScan call becomes the machine's last
  // scan.
  history.SetValue("Date", section, "", "LASTSCAN");
  EXPECT_TRUE(history.Save());
  EXPECT_TRUE(common::WriteStringMapFile(layout_.ScanLogFile(machine, section), log, true));
  return section;
}

std::string StoreTest::Real(const std::string& relative) const {
  return host_.Real(std::string(kRoot) + "\\" + relative);
}

void StoreTest::FillTree(ClientTree& tree, const std::vector<std::string>& machines) {
  // The group "Office" comes first, then each machine in the given order, all with the same zero
  // fields.
  std::vector<ClientListEntry> entries = {{0, "Office", 0}};
  for (const std::string& m : machines) entries.push_back({0, m, 0});
  tree.Fill(entries);
}

}  // namespace vxadmin::pages::testing
