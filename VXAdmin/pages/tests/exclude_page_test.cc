#include "VXAdmin/pages/exclude_page.h"

#include "VXAdmin/pages/store_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VXAdmin/shell/status_list.h"
#include "common/string_list.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::pages {
namespace {

constexpr const char* kRoot = "C:\\Program Files\\Veltrix";

class RecordingSink : public StatusSink {
 public:
  void AddStatusLine(const std::string& text) override { lines.push_back(text); }
  void ShowMessage(const std::string& text) override { lines.push_back("message: " + text); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
  std::vector<std::string> lines;
};

std::vector<std::string> Names(const std::vector<ExcludePage::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

class ExcludePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RegKey key;
    ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess), 0u);
    key.WriteString("InstalledPath", kRoot);
    platform::CreateDirectory("C:\\Program Files");
    ASSERT_TRUE(platform::CreateDirectory(kRoot));
  }
  std::string Path(const std::string& file) const { return std::string(kRoot) + "\\" + file; }
  void WriteFound(const common::StringMap& map) {
    ASSERT_TRUE(common::WriteStringMapFile(Path("AllSpyFound.db"), map, true));
  }
  void WriteExcluded(const std::vector<std::string>& names) {
    ASSERT_TRUE(platform::WriteStringToFile(Path("ExcludeDB.db"), common::StringList::Encode(names)));
  }
  std::vector<std::string> ReadExcluded() {
    std::string bytes;
    std::vector<std::string> names;
    EXPECT_TRUE(platform::ReadFileToString(Path("ExcludeDB.db"), &bytes));
    EXPECT_TRUE(common::StringList::Decode(bytes, &names));
    return names;
  }

  platform::testing::TempHost host_;
  RecordingSink sink_;
  Console console_{&sink_, AppSettings{}};
};

TEST_F(ExcludePageTest, ListsOpenWithoutExcludedSpiesAndMovesCheckedRows) {
  // One map entry per spy, whichever host found it last; "spyb" is excluded
  // already in other letter case and stays out of the left list.
  WriteFound({{"SpyA", "PC1"}, {"SpyB", "PC2"}, {"SpyC", "PC1"}, {"SpyD", "PC2"}});
  WriteExcluded({"spyb"});
  ExcludeList excluded;
  store::AllSpyFoundMap map;
  StoreFoundSpies found(map);
  {
    ExcludePage page(console_, excluded, found);
    page.WaitIdle();
    EXPECT_EQ(Names(page.rows(ExcludePage::kLeftList)), (std::vector<std::string>{"SpyA", "SpyC", "SpyD"}));
    EXPECT_EQ(Names(page.rows(ExcludePage::kRightList)), (std::vector<std::string>{"spyb"}));

    EXPECT_EQ(page.Exclude(), 0);
    EXPECT_EQ(sink_.Take(), (std::vector<std::string>{"Please select spyware(s) that you want to Exclude while scanning."}));
    EXPECT_EQ(excluded.names(), (std::vector<std::string>{"spyb"}));

    // Two adjacent checked rows: the second takes the first's index and is
    // moved too.
    ASSERT_TRUE(page.SetRowChecked(ExcludePage::kLeftList, 0, true));
    ASSERT_TRUE(page.SetRowChecked(ExcludePage::kLeftList, 1, true));
    EXPECT_FALSE(page.SetRowChecked(ExcludePage::kLeftList, 3, true));
    EXPECT_EQ(page.Exclude(), 2);
    EXPECT_EQ(sink_.Take(),
              (std::vector<std::string>{
                  "Spyware(s) excluded Successfully",
                  "To exclude these spyware(s) in Active Monitoring Please Disable and Enable Active Protection."}));
    EXPECT_EQ(Names(page.rows(ExcludePage::kLeftList)), (std::vector<std::string>{"SpyD"}));
    EXPECT_EQ(Names(page.rows(ExcludePage::kRightList)), (std::vector<std::string>{"spyb", "SpyA", "SpyC"}));
    EXPECT_EQ(excluded.names(), (std::vector<std::string>{"spyb", "SpyA", "SpyC"}));
    // The file changes only when the list is saved.
    EXPECT_EQ(ReadExcluded(), (std::vector<std::string>{"spyb"}));

    page.SetSelectAll(ExcludePage::kRightList, true);
    EXPECT_TRUE(page.select_all(ExcludePage::kRightList));
    ASSERT_TRUE(page.SetRowChecked(ExcludePage::kRightList, 1, false));
    EXPECT_EQ(page.Include(), 2);
    EXPECT_EQ(sink_.Take(),
              (std::vector<std::string>{
                  "Spywares included Successfully",
                  "To include these spyware(s) in Active Monitoring Please Disable and Enable Active Protection."}));
    EXPECT_FALSE(page.select_all(ExcludePage::kRightList));
    EXPECT_EQ(Names(page.rows(ExcludePage::kLeftList)), (std::vector<std::string>{"SpyD", "spyb", "SpyC"}));
    EXPECT_EQ(excluded.names(), (std::vector<std::string>{"SpyA"}));
    EXPECT_EQ(page.Include(), 0);
    EXPECT_EQ(sink_.Take(), (std::vector<std::string>{"Please select spywares that you want to include while scanning."}));
  }
  // The page saves both files when it goes.
  EXPECT_EQ(ReadExcluded(), (std::vector<std::string>{"SpyA"}));
  common::StringMap saved;
  ASSERT_TRUE(common::ReadStringMapFile(Path("AllSpyFound.db"), &saved));
  EXPECT_EQ(saved.size(), 4u);
}

TEST_F(ExcludePageTest, CollectionEndRefillsTheFoundListFromMemory) {
  ExcludeList excluded;
  // No AllSpyFound.db: the list is rebuilt from each listed client's last
  // stored scan (PC2 has none).
  ASSERT_TRUE(WriteClientList({{kClientListGroup, "Office", 0}, {0, "PC1", 0}, {0, "PC2", 0}}));
  ASSERT_TRUE(platform::CreateDirectory(Path("ScanHistory")));
  ASSERT_TRUE(platform::WriteStringToFile(Path("ScanHistory\\PC1.ini"),
                                          "\n[10 December 2026]\nnoofscans=1\n\n[LASTSCAN]\nDate=10 December 2026#1\n"));
  ASSERT_TRUE(platform::CreateDirectory(Path("LogFolder")));
  ASSERT_TRUE(platform::CreateDirectory(Path("LogFolder\\PC1")));
  ASSERT_TRUE(common::WriteStringMapFile(
      Path("LogFolder\\PC1\\10 December 2026#1.txt"),
      {{" [ 10 December 2026 10:00:00 ]  - File < SpyOne > C:\\one.exe#", "Detected"},
       {" [ 10 December 2026 10:00:01 ]  - Process < SpyTwo > C:\\two.exe#", "Quarantined"}},
      true));
  store::AllSpyFoundMap map;
  StoreFoundSpies found(map);
  ExcludePage page(console_, excluded, found);
  page.WaitIdle();
  EXPECT_EQ(Names(page.rows(ExcludePage::kLeftList)), (std::vector<std::string>{"SpyOne", "SpyTwo"}));

  // A collection records a new spy; the list shows it once the frame says
  // the collection ended.
  map.Set("NewSpy", "PC2");
  EXPECT_EQ(page.rows(ExcludePage::kLeftList).size(), 2u);
  console_.NotifyCollectionEnded(false);
  EXPECT_EQ(Names(page.rows(ExcludePage::kLeftList)), (std::vector<std::string>{"NewSpy", "SpyOne", "SpyTwo"}));
}

// The found list pauses per name while it fills: a long one takes seconds,
// so the page fills it on its worker and the window is never held up.
TEST_F(ExcludePageTest, TheFoundListFillsOnTheWorkerAndALeavingPageStopsItAndSaves) {
  common::StringMap many;
  for (int i = 0; i < 300; ++i) many["Spy" + std::to_string(1000 + i)] = "PC1";
  WriteFound(many);
  WriteExcluded({"Spy1200"});
  ExcludeList excluded;
  store::AllSpyFoundMap map;
  StoreFoundSpies found(map);
  {
    // 300 names at 10 ms each: the constructor returns long before the
    // fill ends; the right list is there at once.
    ExcludePage page(console_, excluded, found);
    EXPECT_EQ(page.row_count(ExcludePage::kLeftList), 0u);
    EXPECT_EQ(Names(page.rows(ExcludePage::kRightList)), (std::vector<std::string>{"Spy1200"}));
    // Excluding by hand meanwhile is not undone by the fill.
    excluded.Append("Spy1001");
    page.WaitIdle();
    EXPECT_EQ(page.row_count(ExcludePage::kLeftList), 298u);
    ExcludePage::Row first;
    ASSERT_TRUE(page.row(ExcludePage::kLeftList, 0, &first));
    EXPECT_EQ(first.name, "Spy1000");
    ASSERT_TRUE(page.row(ExcludePage::kLeftList, 1, &first));
    EXPECT_EQ(first.name, "Spy1002");
  }
  EXPECT_EQ(ReadExcluded(), (std::vector<std::string>{"Spy1200", "Spy1001"}));

  // A page that goes while it fills ends the fill and still saves.
  {
    ExcludePage page(console_, excluded, found);
    excluded.Append("Spy1002");
  }
  EXPECT_EQ(ReadExcluded(), (std::vector<std::string>{"Spy1200", "Spy1001", "Spy1002"}));
}

// Found spies whose list is long at the first look and short after.
class ShrinkingFoundSpies : public FoundSpies {
 public:
  void Load(const std::string&) override {}
  void Save(const std::string&) const override {}
  common::StringMap Snapshot() const override {
    common::StringMap map;
    const int count = looks_++ == 0 ? 300 : 1;
    for (int i = 0; i < count; ++i) map["Spy" + std::to_string(1000 + i)] = "PC1";
    return map;
  }
  int looks() const { return looks_; }

 private:
  mutable std::atomic<int> looks_{0};
};

TEST_F(ExcludePageTest, AFillThatBeganBeforeTheListInPlaceIsDropped) {
  ExcludeList excluded;
  ShrinkingFoundSpies found;
  ExcludePage page(console_, excluded, found);  // the first fill: 300 names, 3 s
  while (found.looks() == 0) std::this_thread::yield();
  page.RefillFoundList();  // a later one: 1 name, done first
  EXPECT_EQ(Names(page.rows(ExcludePage::kLeftList)), (std::vector<std::string>{"Spy1000"}));
  page.WaitIdle();
  EXPECT_EQ(Names(page.rows(ExcludePage::kLeftList)), (std::vector<std::string>{"Spy1000"}));
}

TEST(ExcludeListTest, MissingOrDamagedFileGivesAnEmptyListAndSaveReplacesTheFile) {
  platform::testing::TempHost host;
  ASSERT_TRUE(platform::CreateDirectory("C:\\Veltrix"));
  ExcludeList list;
  list.Append("kept");
  list.Load("C:\\Veltrix");
  EXPECT_TRUE(list.names().empty());
  ASSERT_TRUE(platform::WriteStringToFile("C:\\Veltrix\\ExcludeDB.db", std::string("\x02\x00\x04Spy", 6)));
  list.Load("C:\\Veltrix");
  EXPECT_TRUE(list.names().empty()) << "a list cut short";

  list.Append("Spy A");
  list.Append("spy a");
  EXPECT_TRUE(list.ContainsIgnoringCase("SPY A"));
  EXPECT_TRUE(list.RemoveFirst("spy a"));
  EXPECT_FALSE(list.RemoveFirst("spy a"));
  ASSERT_TRUE(list.Save("C:\\Veltrix"));
  std::string bytes;
  ASSERT_TRUE(platform::ReadFileToString("C:\\Veltrix\\ExcludeDB.db", &bytes));
  EXPECT_EQ(bytes, std::string("\x01\x00\x05Spy A", 8));
  EXPECT_FALSE(platform::PathFileExists("C:\\Veltrix\\ExcludeDB.db.new"));
  EXPECT_FALSE(list.Save(""));

  // A list nobody loaded or changed (a page that only sends the file on)
  // leaves the file's names in place.
  ExcludeList fresh;
  ASSERT_TRUE(fresh.Save("C:\\Veltrix"));
  ASSERT_TRUE(platform::ReadFileToString("C:\\Veltrix\\ExcludeDB.db", &bytes));
  EXPECT_EQ(bytes, std::string("\x01\x00\x05Spy A", 8));
  EXPECT_EQ(fresh.names(), (std::vector<std::string>{"Spy A"}));
}

}  // namespace
}  // namespace vxadmin::pages
