// Test support for the store pages: an emulated console host with an
// installation folder, a fixed clock (10 December 2026, midday), a console
// whose status lines are kept, and a small store written the way collection
// leaves it (the scan history and one scan log per scan).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/shell/client_tree.h"
#include "VXAdmin/shell/console.h"
#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/store/store_layout.h"
#include "platform/clock.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::pages::testing {

class Lines : public StatusSink {
 public:
  void AddStatusLine(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::vector<std::string> Take();

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(int64_t ms) : ms_(ms) {}
  int64_t NowUnixMillis() override { return ms_; }

 private:
  int64_t ms_;
};

inline constexpr const char* kRoot = "C:\\Program Files\\Veltrix";

// One logged item of a scan.
struct Item {
  std::string type;
  std::string spy;
  std::string item;  // for cookies with "$" and the profile folders
  std::string status = "Detected";
};

class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  ~StoreTest() override;

  // The store's day text of today minus `days_ago`.
  static std::string Day(int days_ago);
  // Records one more scan of `machine` on that day at `time` with these
  // items: its history section (counts of the items' statuses) and its
  // scan log. Returns the section name "<day>#<n>".
  std::string AddScan(const std::string& machine, int days_ago, const std::string& time,
                      const std::vector<Item>& items);
  // The log line key of an item as the agent writes it.
  static std::string Key(const std::string& day, const std::string& time, const Item& item);
  // The real path of a file under the installation folder ("LogReport.txt").
  std::string Real(const std::string& relative) const;
  // Fills `tree` with the group "Office" holding these machines.
  static void FillTree(ClientTree& tree, const std::vector<std::string>& machines);

  platform::testing::TempHost host_;
  FixedClock clock_{1796904000000};  // 10 December 2026 12:00:00 UTC
  Lines lines_;
  std::unique_ptr<Console> console_;
  store::StoreLayout layout_{kRoot};
};

}  // namespace vxadmin::pages::testing
