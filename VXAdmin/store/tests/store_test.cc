// The store's files on one emulated host: day counts, merged string maps,
// the last-scan summary, AllSpyFound.db and the operation counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "VXAdmin/store/all_spy_found.h"
#include "VXAdmin/store/client_log_store.h"
#include "VXAdmin/store/scan_log_key.h"
#include "VXAdmin/store/spy_operation.h"
#include "VXAdmin/store/store_files.h"
#include "common/string_map_file.h"
#include "platform/file.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::store {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// A Windows-style root. ReadReal reaches the files under it on the emulated host through
// host_.Real.
constexpr const char* kRoot = "C:\\Program Files\\Veltrix";

// Builds keys the way the store writes them, so the tests never spell out the delimiters by hand.
// The last check of ScanLogKeyTest pins one exact key.
std::string Key(const std::string& when, const std::string& type, const std::string& spy, const std::string& item) {
  return BuildScanLogKey(when, type, spy, item);
}

// Members are built in declaration order, so host_ and all_ exist before store_ takes &all_. The
// constructor body then creates the root, the log folder, PC1's client-log folder and the
// scan-history folder before any test writes into them.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : store_(StoreLayout(kRoot), &all_, CollectionOptions{0}) {
    EnsureFolder(kRoot);
    EnsureFolder(store_.layout().LogFolder());
    EnsureFolder(store_.layout().ClientLogFolder("PC1"));
    EnsureFolder(store_.layout().ScanHistoryFolder());
  }
  // Reads in binary, so encoded bytes and line ends are compared exactly. A missing file gives an
  // empty string.
  std::string ReadReal(const std::string& windows_path) {
    std::ifstream in(host_.Real(windows_path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // An unreadable file records a non-fatal failure and gives an empty map, so the following
  // ElementsAre check fails too.
  common::StringMap ReadMap(const std::string& path) {
    common::StringMap m;
    EXPECT_TRUE(common::ReadStringMapFile(path, &m)) << path;
    return m;
  }
  // ASSERT inside a void helper returns only from the helper, so a test goes on after a failed
  // write.
  void WriteMap(const std::string& path, const common::StringMap& m) {
    ASSERT_TRUE(common::WriteStringMapFile(path, m, true)) << path;
  }

  platform::testing::TempHost host_;
  AllSpyFoundMap all_;
  ClientLogStore store_;
};

// The no-delimiter case shows that every parsed field and the summary name come back empty when
// the key cannot be cut.
TEST(ScanLogKeyTest, CutsKeysAtTheirDelimiters) {
  struct Case {
    std::string key;
    ScanLogKey want;
    std::string summary;
  } cases[] = {
      {Key("5 January 2006 09:03:07", "File", "Cool Search", "C:\\cs\\cs.exe"),
       {"5 January 2006 09:03:07", "File", "Cool Search", "C:\\cs\\cs.exe"},
       "Cool Search"},
      {Key("5 January 2006 09:03:07", "Cookie", "Tracker", "ads.example$alice,bob,"),
       {"5 January 2006 09:03:07", "Cookie", "Tracker", "ads.example$alice,bob,"},
       "Tracker"},
      // A "-" in the name: the day count and the pages read a shorter name,
      // the summary the whole one.
      {Key("5 January 2006 09:03:07", "Registry Key", "Web-Bar", "HKEY_LOCAL_MACHINE\\Software\\WebBar"),
       {"5 January 2006 09:03:07", "Registry Key", "Web", "Bar > HKEY_LOCAL_MACHINE\\Software\\WebBar"},
       "Web-Bar"},
      {"no delimiters at all", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // date_time is the text inside the brackets, and item drops the closing '#'. A Cookie item
    // keeps its '$' and user list whole; splitting them is left to callers, as the lab test does.
    ScanLogKey got = ParseScanLogKey(c.key);
    EXPECT_EQ(got.date_time, c.want.date_time);
    EXPECT_EQ(got.type, c.want.type);
    EXPECT_EQ(got.spy, c.want.spy);
    EXPECT_EQ(got.item, c.want.item);
    // SummarySpyName returns the full text between the angle brackets, so "Web-Bar" stays whole
    // even though ParseScanLogKey gives "Web".
    EXPECT_EQ(SummarySpyName(c.key), c.summary);
  }
  // Pins BuildScanLogKey's exact layout: two spaces before the dash, and '#' closing the item.
  EXPECT_EQ(Key("d t", "File", "S", "C:\\x"), " [ d t ]  - File < S > C:\\x#");
}

TEST_F(StoreTest, DayCountCountsEachScanOnceAndKeepsTheStemOfTheLastCounted) {
  const std::string folder = store_.layout().ClientLogFolder("PC1");
  const std::string a = Key("5 January 2006 09:00:00", "File", "Alpha", "C:\\a.exe");
  const std::string b = Key("5 January 2006 09:00:01", "Folder", "Beta", "C:\\beta");
  const std::string a2 = Key("5 January 2006 09:00:02", "Registry Key", "Alpha", "HKEY_LOCAL_MACHINE\\Software\\A");
  WriteMap(folder + "\\5 January 2006#1.txt", {{a, "Detected"}, {b, "Detected"}, {a2, "Detected"}});
  WriteMap(folder + "\\5 January 2006#2.txt", {{a, "Quarantined"}});

  // #1 lists Alpha twice (a and a2) but adds only one. #2 adds a second Alpha. Merging #2 again
  // changes nothing. So Alpha ends at 2 with #2's stem, and Beta at 1 with #1's stem.
  store_.MergeScanLogIntoDayCount(folder + "\\5 January 2006#1.txt");
  store_.MergeScanLogIntoDayCount(folder + "\\5 January 2006#2.txt");
  store_.MergeScanLogIntoDayCount(folder + "\\5 January 2006#2.txt");  // collected again
  // The stem is the log's path up to and including '#'. Each value is the count, '$', the stem,
  // and then the number of the last scan counted.
  const std::string stem = folder + "\\5 January 2006#";
  EXPECT_THAT(ReadMap(folder + "\\5 January 2006.db"),
              ElementsAre(Pair("Alpha", "2$" + stem + "2"), Pair("Beta", "1$" + stem + "1")));

  // No "#" in the name, or an empty log: no day file.
  WriteMap(folder + "\\6 January 2006#1.txt", {});
  WriteMap(folder + "\\notes.txt", {{a, "Detected"}});
  store_.MergeScanLogIntoDayCount(folder + "\\6 January 2006#1.txt");
  store_.MergeScanLogIntoDayCount(folder + "\\notes.txt");
  // An empty log and a name without '#' leave no day file behind.
  EXPECT_FALSE(platform::PathFileExists(folder + "\\6 January 2006.db"));
  EXPECT_FALSE(platform::PathFileExists(folder + "\\notes.db"));
}

TEST_F(StoreTest, DayAndStemComeFromTheFileNameEvenWhenFoldersHoldDotsOrHashes) {
  // This store gets no found-spies map; merging day counts works without one.
  ClientLogStore store(StoreLayout("C:\\Apps\\Veltrix 5.1 #2"), nullptr, CollectionOptions{0});
  const std::string folder = store.layout().ClientLogFolder("PC1");
  ASSERT_TRUE(EnsureFolder("C:\\Apps") && EnsureFolder(store.layout().root()) &&
              EnsureFolder(store.layout().LogFolder()) && EnsureFolder(folder));
  const std::string a = Key("5 January 2006 09:00:00", "File", "Alpha", "C:\\a.exe");
  WriteMap(folder + "\\5 January 2006#1.txt", {{a, "Detected"}});
  WriteMap(folder + "\\5 January 2006#2.txt", {{a, "Detected"}});
  store.MergeScanLogIntoDayCount(folder + "\\5 January 2006#1.txt");
  store.MergeScanLogIntoDayCount(folder + "\\5 January 2006#2.txt");
  // The '#' and the dot in the root's folder name stay in the stem. Only the file name's last '#'
  // splits the day from the scan number.
  EXPECT_THAT(ReadMap(folder + "\\5 January 2006.db"),
              ElementsAre(Pair("Alpha", "2$" + folder + "\\5 January 2006#2")));
}

TEST_F(StoreTest, MergeStringMapFileTakesIncomingPairsAndKeepsBothFilesWhenOneIsUnreadable) {
  const std::string x = std::string(kRoot) + "\\x.db";
  const std::string y = std::string(kRoot) + "\\x.db.tmp";
  WriteMap(x, {{"k1", "old"}, {"k2", "kept"}});
  WriteMap(y, {{"k1", "new"}, {"k3", "added"}});
  // Incoming pairs win on shared keys ("k1" becomes "new"), the other existing pairs are kept, and
  // the incoming file is deleted.
  ASSERT_TRUE(store_.MergeStringMapFile(x, y));
  EXPECT_THAT(ReadMap(x), ElementsAre(Pair("k1", "new"), Pair("k2", "kept"), Pair("k3", "added")));
  EXPECT_FALSE(platform::PathFileExists(y));

  // A damaged existing file is not replaced by the incoming pairs alone.
  const std::string damaged = common::StringMapFile::Encode({{"k1", "v"}, {"k2", "v"}});
  // Dropping the last three encoded bytes leaves a file that cannot be read. The merge then fails,
  // the bytes of x stay unchanged, and y stays on disk.
  ASSERT_TRUE(platform::WriteStringToFile(x, damaged.substr(0, damaged.size() - 3)));
  WriteMap(y, {{"k9", "v"}});
  EXPECT_FALSE(store_.MergeStringMapFile(x, y));
  EXPECT_EQ(ReadReal(x), damaged.substr(0, damaged.size() - 3));
  EXPECT_TRUE(platform::PathFileExists(y));

  // Nothing incoming: the existing file stays as it is, the incoming one goes.
  WriteMap(x, {{"k1", "v"}});
  const std::string before = ReadReal(x);
  WriteMap(y, {});
  // An empty incoming map still counts as a successful merge.
  EXPECT_TRUE(store_.MergeStringMapFile(x, y));
  EXPECT_EQ(ReadReal(x), before);
  EXPECT_FALSE(platform::PathFileExists(y));
}

TEST_F(StoreTest, SummaryListsTheLastScansSpiesAndRecordsThemInAllSpyFound) {
  // The history file's LASTSCAN section names the log of the scan to summarise under its Date key.
  ASSERT_TRUE(platform::WriteStringToFile(store_.layout().ScanHistoryFile("PC1"),
                                          "\n[LASTSCAN]\nDate=5 January 2006#2\n"));
  WriteMap(store_.layout().ScanLogFile("PC1", "5 January 2006#2"),
           {{Key("5 January 2006 09:00:00", "File", "Alpha", "C:\\a.exe"), "Detected"},
            {Key("5 January 2006 09:00:01", "Registry Key", "Web-Bar", "HKEY_USERS\\x"), "Deleted"}});
  // The summary replaces Alpha's earlier host, PC7, with PC1.
  all_.Set("Alpha", "PC7");
  store_.WriteSpyFoundSummary("PC1");
  // The expected bytes are pinned exactly: 66 '=' characters, a mix of \r\n and \r\r\n line ends,
  // and no line end after the last name.
  EXPECT_EQ(ReadReal(store_.layout().SpyFoundFile("PC1")),
            "\r\n\t\t Spywares Found on PC1\r\r\n\r\r\n\r\n  " + std::string(66, '=') +
                "\r\r\n\r\n\tAlpha\r\n\tWeb-Bar");
  EXPECT_THAT(all_.Snapshot(), ElementsAre(Pair("Alpha", "PC1"), Pair("Web-Bar", "PC1")));

  // No history, or a last scan whose log is gone: nothing written.
  store_.WriteSpyFoundSummary("PC2");
  EXPECT_FALSE(platform::PathFileExists(store_.layout().SpyFoundFile("PC2")));
  ASSERT_TRUE(platform::WriteStringToFile(store_.layout().ScanHistoryFile("PC1"),
                                          "\n[LASTSCAN]\nDate=5 January 2006#3\n"));
  // The old summary is removed first, so the check below shows that nothing new was written, not
  // that an old file was left in place.
  ASSERT_TRUE(platform::DeleteFile(store_.layout().SpyFoundFile("PC1")));
  store_.WriteSpyFoundSummary("PC1");
  EXPECT_FALSE(platform::PathFileExists(store_.layout().SpyFoundFile("PC1")));
}

TEST_F(StoreTest, AllSpyFoundMapSavesAnewLoadsAndTakesWritersFromManyThreads) {
  const std::string path = store_.layout().AllSpyFoundFile();
  {
    AllSpyFoundMap big;
    for (int i = 0; i < 50; ++i) big.Set("spy" + std::to_string(i), "PC1");
    // A 50-entry file is saved first. The 20-entry save later must equal exactly its own encoding,
    // with no bytes left over from the larger file.
    ASSERT_TRUE(big.Save(path));
  }
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      // Four threads set the same 20 names 200 times each. Only the final count is checked, not
      // which host wins a name.
      for (int i = 0; i < 200; ++i) all_.Set("spy" + std::to_string(i % 20), "PC" + std::to_string(t));
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(all_.size(), 20u);
  ASSERT_TRUE(all_.Save(path));
  EXPECT_EQ(ReadReal(path), common::StringMapFile::Encode(all_.Snapshot())) << "created anew, no old tail";

  AllSpyFoundMap loaded;
  loaded.Set("other", "PC9");
  // Load adds the file's 20 entries to what the map already holds, so "other" survives and the
  // total is 21.
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.size(), 21u);
  EXPECT_EQ(loaded.HostOf("other"), "PC9");
  EXPECT_TRUE(loaded.Remove("other"));
  // HostOf returns an empty string for a name that is not in the map.
  EXPECT_EQ(loaded.HostOf("other"), "");

  AllSpyFoundMap none;
  // A missing file fails to load and leaves the map empty.
  EXPECT_FALSE(none.Load(std::string(kRoot) + "\\missing.db"));
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(StoreTest, OperationCountsGoToTheLastScanOnly) {
  const std::string history = store_.layout().ScanHistoryFile("PC1");
  ASSERT_TRUE(platform::WriteStringToFile(
      history, "\n[5 January 2006#1]\nDeleted=1\n\n[5 January 2006#2]\nDeleted=4\n\n[LASTSCAN]\nDate=5 January 2006#2\n"));
  // Only the section that LASTSCAN's Date names changes: its Deleted goes from 4 to 6, and
  // Recovered is added after it at 1. Section #1 and the file's other bytes stay as they were.
  EXPECT_TRUE(AddOperationCounts(store_.layout(), "PC1", "Deleted", 2));
  EXPECT_TRUE(AddOperationCounts(store_.layout(), "PC1", "Recovered", 1));
  EXPECT_EQ(ReadReal(history),
            "\n[5 January 2006#1]\nDeleted=1\n\n[5 January 2006#2]\nDeleted=6\nRecovered=1\n\n[LASTSCAN]\nDate=5 "
            "January 2006#2\n");
  // No history: nothing is made up.
  EXPECT_FALSE(AddOperationCounts(store_.layout(), "PC2", "Deleted", 1));
  EXPECT_FALSE(platform::PathFileExists(store_.layout().ScanHistoryFile("PC2")));
  // An empty root has no history to change, so the call fails.
  EXPECT_FALSE(AddOperationCounts(StoreLayout(""), "PC1", "Deleted", 1));
}

TEST(StoreFilesTest, TextModeAndHostNames) {
  // A "\r" is added before every "\n", even one already after a "\r", so "\r\n" becomes "\r\r\n".
  EXPECT_EQ(TextModeBytes("a\nb\r\n"), "a\r\nb\r\r\n");
  // Empty names, names of dots only, and names with a path separator, a colon or a wildcard are
  // refused. Letters, digits, '-' and '.' pass.
  for (const char* bad : {"", ".", "..", "PC1\\..", "a/b", "C:", "PC*"}) EXPECT_FALSE(IsStoreHostName(bad)) << bad;
  EXPECT_TRUE(IsStoreHostName("PC1"));
  EXPECT_TRUE(IsStoreHostName("client-7.lab"));
}

}  // namespace
}  // namespace vxadmin::store
