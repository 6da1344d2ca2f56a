/*
 * Tests CSpyItemList's detection loop and deep-scan index through fakes. World decides which
 * traces are present and which actions fail, and it logs every action call. FakeList makes
 * FakeItems from definitions or templates, and FakeScanner records what the loop hands it. Each
 * test fills a list, runs Scan or CheckDeepMatch against a scanner whose action it picks, then
 * checks the recorded "trace=status" strings, the counters, the items left, the action calls and
 * the restart-delete map.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <set>

#include "VXAgent/engine/restart_delete_map.h"
#include "VXAgent/engine/spy_item_list.h"

namespace engine {
namespace {

// What the fake traces do, by trace string.
struct World {
  // Traces whose IsPresent answers true.
  std::set<std::string> present;
  // Traces whose Remove returns kTraceFailed; quarantine_fails does the same for Quarantine.
  std::set<std::string> removal_fails;
  std::set<std::string> quarantine_fails;
  std::vector<std::string> calls;  // "Remove:<trace>:<mode>", "Quarantine:<trace>"
};

// The trace does whatever its World says; copies made by Clone share the same World pointer.
class FakeItem : public CSpyItem {
 public:
  FakeItem(std::string trace, SpyName spy, World* world)
      : CSpyItem(std::move(trace), std::move(spy)), world_(world) {}
  std::unique_ptr<CSpyItem> Clone() const override { return std::make_unique<FakeItem>(*this); }
  bool IsPresent() override { return world_->present.count(trace()) != 0; }
  int Quarantine() override {
    world_->calls.push_back("Quarantine:" + trace());
    return world_->quarantine_fails.count(trace()) ? kTraceFailed : kTraceDone;
  }
  int Remove(const std::string& spy, const std::string& trace, const std::string& type,
             int mode) override {
    // Logs the arguments it receives rather than its own trace, so tests see exactly what the loop
    // passes.
    world_->calls.push_back("Remove:" + spy + ":" + trace + ":" + type + ":" + std::to_string(mode));
    return world_->removal_fails.count(trace) ? kTraceFailed : kTraceDone;
  }
  // Every fake reports the type "File", which shows up in Remove calls and in restart-map entries
  // such as "File#Delete".
  std::string GetTypeName() const override { return "File"; }

 private:
  World* world_;
};

class FakeList : public CSpyItemList {
 public:
  explicit FakeList(World* world) : world_(world) {}
  void AddDefinitions(const SpyName& spy, const std::vector<std::string>& defs) override {
    // One FakeItem per string, in order, so items() keeps the definition order.
    for (const auto& d : defs) Append(std::make_unique<FakeItem>(d, spy, world_));
  }
  // The template is held under the drive-less part of `path`.
  void AddTemplateFor(const std::string& path) { AddTemplate(path, "Spy"); }

 protected:
  // Deep-scan traces carry the full path given to CheckDeepMatch, not the template's path.
  std::unique_ptr<CSpyItem> NewTrace(std::string path, const SpyName& spy) const override {
    return std::make_unique<FakeItem>(std::move(path), spy, world_);
  }

 private:
  World* world_;
};

class FakeScanner : public SpyScannerInterface {
 public:
  explicit FakeScanner(int action = kActionLogOnly) : action_(action) {}
  void RecordDetection(std::unique_ptr<CSpyItem> trace, const std::string& status) override {
    // Keeps the trace after recording it, so it outlives its removal from the list.
    recorded.push_back(trace->trace() + "=" + status);
    found_items.push_back(std::move(trace));
  }
  bool AnnounceDetection(const std::string& text) override {
    announcements.push_back(text);
    return true;
  }
  void CountFound() override { ++found; }
  void CountDeleted() override { ++deleted; }
  void CountQuarantined() override { ++quarantined; }
  void SetRestartRequired() override { restart = true; }
  bool TakeFirstDetectionPending() override {
    bool was = first_pending;
    first_pending = false;
    return was;
  }
  int action() const override { return action_; }

  std::vector<std::string> recorded;
  std::vector<std::unique_ptr<CSpyItem>> found_items;
  std::vector<std::string> announcements;
  int found = 0, deleted = 0, quarantined = 0;
  bool restart = false, first_pending = true;

 private:
  int action_;
};

class DetectionLoopTest : public ::testing::Test {
 protected:
  DetectionLoopTest() : list_(&world_) {
    ::setenv("VX_PAUSE_SCALE", "0", 1);
    // Scan then consults and fills this fixture's map.
    list_.set_restart_map(&map_);
  }
  // Trace strings of the items still in the list, in list order.
  std::vector<std::string> Remaining() const {
    std::vector<std::string> out;
    for (const auto& i : list_.items()) out.push_back(i->trace());
    return out;
  }
  World world_;
  RestartDeleteMap map_;
  FakeList list_;
};

// t3 and t4 are neighbours: taking t3 out of the list during the loop must not skip t4.
TEST_F(DetectionLoopTest, AdjacentDetectionsAreBothFound) {
  list_.AddDefinitions("Spy", {"t0", "t1", "t2", "t3", "t4", "t5"});
  world_.present = {"t3", "t4"};
  FakeScanner scanner;
  list_.Scan(scanner, kActionLogOnly);
  EXPECT_EQ((std::vector<std::string>{"t3=Detected", "t4=Detected"}), scanner.recorded);
  EXPECT_EQ(2, scanner.found);
  EXPECT_EQ(0, scanner.deleted);
  EXPECT_EQ((std::vector<std::string>{"t0", "t1", "t2", "t5"}), Remaining());
  EXPECT_TRUE(world_.calls.empty()) << "log only touches nothing";
  // One announcement per scan, empty text = the scanner's standard text.
  EXPECT_EQ((std::vector<std::string>{""}), scanner.announcements);
  EXPECT_FALSE(scanner.restart);
}

// With all 120 present, every item is removed in turn and none may be skipped.
TEST_F(DetectionLoopTest, EveryTraceFoundLeavesTheListEmpty) {
  std::vector<std::string> defs;
  for (int i = 0; i < 120; ++i) defs.push_back("t" + std::to_string(i));
  list_.AddDefinitions("Spy", defs);
  world_.present.insert(defs.begin(), defs.end());
  FakeScanner scanner;
  list_.Scan(scanner, kActionLogOnly);
  EXPECT_EQ(120, scanner.found);
  EXPECT_TRUE(list_.items().empty());
}

// "a" is already pending, so the loop only raises the restart flag and leaves it in the list; "b"
// is removed, counted and recorded.
TEST_F(DetectionLoopTest, PendingTraceOnlyRaisesRestart) {
  list_.AddDefinitions("Spy", {"a", "b"});
  world_.present = {"a", "b"};
  map_.SetPendingDelete("a", "File");
  FakeScanner scanner(kActionDelete);
  list_.Scan(scanner, kActionDelete);
  EXPECT_TRUE(scanner.restart);
  EXPECT_EQ((std::vector<std::string>{"b=Deleted"}), scanner.recorded);
  EXPECT_EQ(1, scanner.found);
  EXPECT_EQ((std::vector<std::string>{"a"}), Remaining()) << "the pending trace stays";
  EXPECT_EQ((std::vector<std::string>{"Remove:Spy:b:File:2"}), world_.calls);
}

// A failed action still records and counts the action's status. What failure adds is the restart
// flag and a map entry for the trace, "File#Delete" or "File#Quarantine"; success leaves no entry.
TEST_F(DetectionLoopTest, ActionsAndFailures) {
  struct Case {
    const char* what;
    int action;
    bool fails;
    const char* status;
    const char* call;
    int deleted, quarantined;
    std::optional<std::string> pending;
  } cases[] = {
      {"delete", kActionDelete, false, "Deleted", "Remove:Spy:x:File:2", 1, 0, std::nullopt},
      {"failing delete", kActionDelete, true, "Deleted", "Remove:Spy:x:File:2", 1, 0, "File#Delete"},
      {"quarantine", kActionQuarantine, false, "Quarantined", "Quarantine:x", 0, 1, std::nullopt},
      {"failing quarantine", kActionQuarantine, true, "Quarantined", "Quarantine:x", 0, 1,
       "File#Quarantine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    world.present = {"x"};
    // Both fail sets are filled, so whichever action runs fails.
    if (c.fails) world.removal_fails = world.quarantine_fails = {"x"};
    RestartDeleteMap map;
    FakeList list(&world);
    list.set_restart_map(&map);
    list.AddDefinitions("Spy", {"x"});
    FakeScanner scanner(c.action);
    list.Scan(scanner, c.action);
    EXPECT_EQ((std::vector<std::string>{std::string("x=") + c.status}), scanner.recorded);
    EXPECT_EQ((std::vector<std::string>{c.call}), world.calls);
    EXPECT_EQ(1, scanner.found);
    EXPECT_EQ(c.deleted, scanner.deleted);
    EXPECT_EQ(c.quarantined, scanner.quarantined);
    EXPECT_EQ(c.fails, scanner.restart);
    EXPECT_EQ(c.pending, map.Find("x"));
  }
}

// No pending first detection means no announcement, but the find is still counted.
TEST_F(DetectionLoopTest, SecondScanDoesNotAnnounceAgain) {
  list_.AddDefinitions("Spy", {"a"});
  world_.present = {"a"};
  FakeScanner scanner;
  scanner.first_pending = false;
  list_.Scan(scanner, kActionLogOnly);
  EXPECT_TRUE(scanner.announcements.empty());
  EXPECT_EQ(1, scanner.found);
}

TEST_F(DetectionLoopTest, DeepMatchActsOnATraceBuiltFromTheTemplate) {
  list_.AddTemplateFor("C:\\WINDOWS\\spy.exe");
  // Both paths have the drive-less key "WINDOWS\spy.exe".
  list_.AddTemplateFor("D:\\WINDOWS\\spy.exe");  // the same key: the first template stays
  // The deep find below acts on this path even though it is pending.
  map_.SetPendingDelete("D:\\WINDOWS\\spy.exe", "File");
  FakeScanner scanner(kActionDelete);
  list_.CheckDeepMatch("windows\\spy.exe", "D:\\windows\\spy.exe", scanner);
  EXPECT_TRUE(scanner.recorded.empty()) << "the index is case-sensitive";
  // No restart-map check and no announcement for deep finds.
  list_.CheckDeepMatch("WINDOWS\\spy.exe", "D:\\WINDOWS\\spy.exe", scanner);
  // The same template matches on another drive, and each find builds a new trace.
  list_.CheckDeepMatch("WINDOWS\\spy.exe", "E:\\WINDOWS\\spy.exe", scanner);
  EXPECT_EQ((std::vector<std::string>{"D:\\WINDOWS\\spy.exe=Deleted", "E:\\WINDOWS\\spy.exe=Deleted"}),
            scanner.recorded);
  EXPECT_EQ((std::vector<std::string>{"Remove:Spy:D:\\WINDOWS\\spy.exe:File:2",
                                      "Remove:Spy:E:\\WINDOWS\\spy.exe:File:2"}),
            world_.calls);
  EXPECT_EQ(2, scanner.found);
  EXPECT_EQ(2, scanner.deleted);
  EXPECT_TRUE(scanner.announcements.empty());
  ASSERT_EQ(1u, list_.template_count()) << "the template stays for further finds";
  EXPECT_EQ("C:\\WINDOWS\\spy.exe", list_.template_path(0));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// After 3000 templates, the probes that must miss are a number past the last, the key in another
// case, the empty key and a longer path with a matching prefix.
TEST_F(DetectionLoopTest, EveryTemplateIsHeldAsTheIndexGrows) {
  // Enough templates to outgrow the index's first bit table several times.
  for (int i = 0; i < 3000; ++i)
    list_.AddTemplateFor("C:\\dir\\f" + std::to_string(i) + ".txt");
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(list_.HoldsTemplate("dir\\f" + std::to_string(i) + ".txt")) << i;
  for (const char* absent : {"dir\\f3000.txt", "DIR\\f1.txt", "", "dir\\f1.txt\\x"})
    EXPECT_FALSE(list_.HoldsTemplate(absent)) << absent;
}

}  // namespace
}  // namespace engine
