// Collection from a lab client over its ADMIN$ share: histories merged and
// renumbered, scan logs moved and counted, monitor logs merged, signatures
// appended, and nothing lost or counted twice when a collection is cut short.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAdmin/store/client_log_store.h"
#include "VXAdmin/store/scan_log_key.h"
#include "common/config.h"
#include "common/string_map_file.h"
#include "platform/file.h"

namespace vxadmin::store {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
namespace fs = std::filesystem;

// The store root as the lab installs the console; the expected day-count values are built from it
// with backslashes.
constexpr const char* kRoot = vxadmin::testing::kInstalledPath;
constexpr const char* kDay5 = "5 January 2006";
constexpr const char* kDay6 = "6 January 2006";

// Reads a file's bytes unchanged, so line ends can be compared exactly.
std::string ReadReal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the parent folders first, so neither a client folder nor a store folder has to exist
// beforehand.
void WriteReal(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that does not decode fails the current test, with its path in the message.
common::StringMap DecodeReal(const std::string& path) {
  common::StringMap m;
  EXPECT_TRUE(common::StringMapFile::Decode(ReadReal(path), &m)) << path;
  return m;
}

// Item(kDay5, "Alpha") is the key of a File found at "5 January 2006 10:00:00" by the spy Alpha,
// the item being C:\Alpha\Alpha.exe. The key keeps a "-" in a spy name such as "Web-Bar".
std::string Item(const std::string& day, const std::string& spy) {
  return BuildScanLogKey(day + " 10:00:00", "File", spy, "C:\\" + spy + "\\" + spy + ".exe");
}

// A scan section that counts `found` items as both detected and quarantined, and none as deleted.
std::string Record(const std::string& section, const std::string& time, int found) {
  return "\n[" + section + "]\nTIME=" + time + "\nDetected=" + std::to_string(found) +
         "\nDeleted=0\nQuarantined=" + std::to_string(found) + "\n";
}

class CollectionLabTest : public vxadmin::testing::LabTest {
 protected:
  // The share connection is made once here, and Take empties the sink so that each test sees only
  // its own status lines.
  void SetUp() override {
    LabTest::SetUp();
    if (HasFatalFailure()) return;
    client::ClientConnection c("PC1", "RemoteAdminLogPipe");
    ASSERT_TRUE(c.ConnectShare());
    sink_.Take();
  }
  // The client's System32 folder, as the lab maps pc1's share onto a real folder.
  std::string Client(const std::string& rel) const { return Root("pc1") + "/C/WINDOWS/system32/" + rel; }
  std::string Store(const std::string& rel) const { return Installed(rel); }

  // The client's records of four scans: one more on the 5th, two on the 6th
  // ... as the agent leaves them: numbered from 1 per day in its own file.
  void ClientRecordsFourScans() {
    // Two scans on each day, with LASTSCAN naming "6 January 2006#2". The 5th's second scan finds
    // Alpha and Beta, and the 6th's second scan finds Gamma and Web-Bar.
    WriteReal(Client("ScanHistory.ini"), "\n[" + std::string(kDay5) + "]\nnoofscans=2\n" +
                                             Record(std::string(kDay5) + "#1", "10:00:00", 1) +
                                             Record(std::string(kDay5) + "#2", "11:00:00", 2) +
                                             "\n[LASTSCAN]\nDate=" + kDay6 + "#2\n" + "\n[" + kDay6 +
                                             "]\nnoofscans=2\n" + Record(std::string(kDay6) + "#1", "09:00:00", 1) +
                                             Record(std::string(kDay6) + "#2", "09:30:00", 2));
    WriteReal(Client("LogFolder/5 January 2006#1.txt"), common::StringMapFile::Encode({{Item(kDay5, "Alpha"), "Quarantined"}}));
    WriteReal(Client("LogFolder/5 January 2006#2.txt"),
              common::StringMapFile::Encode({{Item(kDay5, "Alpha"), "Quarantined"}, {Item(kDay5, "Beta"), "Quarantined"}}));
    WriteReal(Client("LogFolder/6 January 2006#1.txt"), common::StringMapFile::Encode({{Item(kDay6, "Gamma"), "Quarantined"}}));
    WriteReal(Client("LogFolder/6 January 2006#2.txt"),
              common::StringMapFile::Encode({{Item(kDay6, "Gamma"), "Quarantined"}, {Item(kDay6, "Web-Bar"), "Quarantined"}}));
  }
  // The store already holds two scans of the 5th, Alpha found in both.
  void StoreHoldsTwoScansOfTheFifth() {
    // The day count says Alpha was found in 2 scans of the 5th, the last of them #2.
    WriteReal(Store("ScanHistory/PC1.ini"), "\n[" + std::string(kDay5) + "]\nnoofscans=2\n" +
                                                Record(std::string(kDay5) + "#1", "08:00:00", 1) +
                                                Record(std::string(kDay5) + "#2", "08:30:00", 1) +
                                                "\n[LASTSCAN]\nDate=" + kDay5 + "#2\n");
    WriteReal(Store("LogFolder/PC1/5 January 2006#1.txt"), common::StringMapFile::Encode({{Item(kDay5, "Alpha"), "Detected"}}));
    WriteReal(Store("LogFolder/PC1/5 January 2006#2.txt"), common::StringMapFile::Encode({{Item(kDay5, "Alpha"), "Detected"}}));
    WriteReal(Store("LogFolder/PC1/5 January 2006.db"),
              common::StringMapFile::Encode({{"Alpha", "2$" + std::string(kRoot) + "\\LogFolder\\PC1\\5 January 2006#2"}}));
  }
  std::string Stem(const std::string& section) const {
    return std::string(kRoot) + "\\LogFolder\\PC1\\" + section;
  }
  // Checks the store after a full collection of ClientRecordsFourScans on top of
  // StoreHoldsTwoScansOfTheFifth.
  void ExpectMergedStore() {
    common::CConfig l;
    l.SetDecryptOnLoad(false);
    l.ParseContent(ReadReal(Store("ScanHistory/PC1.ini")));
    l.ClearDirty();
    // The store held 2 scans of the 5th and the client brings 2 more, giving 4.
    EXPECT_EQ(l.GetInt("noofscans", kDay5), 4);
    EXPECT_EQ(l.GetInt("noofscans", kDay6), 2);
    EXPECT_EQ(l.GetValue("Date", "LASTSCAN"), std::string(kDay6) + "#2");
    // The client's 5th #1 and #2 are the store's #3 and #4.
    EXPECT_EQ(l.GetValue("TIME", std::string(kDay5) + "#1"), "08:00:00");
    EXPECT_EQ(l.GetValue("TIME", std::string(kDay5) + "#3"), "10:00:00");
    EXPECT_EQ(l.GetValue("TIME", std::string(kDay5) + "#4"), "11:00:00");
    EXPECT_EQ(l.GetInt("Quarantined", std::string(kDay5) + "#4"), 2);
    EXPECT_EQ(l.GetValue("TIME", std::string(kDay6) + "#2"), "09:30:00");
    // There is no #5, so each of the client's scans was added once.
    EXPECT_EQ(l.GetValue("TIME", std::string(kDay5) + "#5"), "");
    // clients_logs_[1] is the client's "5 January 2006#2", now stored as #4.
    EXPECT_EQ(ReadReal(Store("LogFolder/PC1/5 January 2006#4.txt")), ReadReal(clients_logs_[1]));
    EXPECT_EQ(ReadReal(Store("LogFolder/PC1/6 January 2006#2.txt")), ReadReal(clients_logs_[3]));
    // Alpha was in 2 stored scans and in the client's 2, giving 4, last seen in #4. Beta was only
    // in the client's #2, so it reads 1 at #4.
    EXPECT_THAT(DecodeReal(Store("LogFolder/PC1/5 January 2006.db")),
                ElementsAre(Pair("Alpha", "4$" + Stem("5 January 2006#4")), Pair("Beta", "1$" + Stem("5 January 2006#4"))));
    // Gamma was in both scans of the 6th. The day count holds "Web" for Web-Bar because its reader
    // cuts the spy name at "-", while the summary keeps the whole name.
    EXPECT_THAT(DecodeReal(Store("LogFolder/PC1/6 January 2006.db")),
                ElementsAre(Pair("Gamma", "2$" + Stem("6 January 2006#2")), Pair("Web", "1$" + Stem("6 January 2006#2"))));
    // The client keeps nothing of it.
    EXPECT_FALSE(fs::exists(Client("ScanHistory.ini")));
    EXPECT_TRUE(fs::is_empty(Client("LogFolder")));
    // The summary names the last scan's spies.
    EXPECT_EQ(ReadReal(Store("LogFolder/PC1/SpyFound.txt")),
              "\r\n\t\t Spywares Found on PC1\r\r\n\r\r\n\r\n  " + std::string(66, '=') + "\r\r\n\r\n\tGamma\r\n\tWeb-Bar");
    // all_ learns each summary spy's host under its whole name.
    EXPECT_EQ(all_.HostOf("Gamma"), "PC1");
    EXPECT_EQ(all_.HostOf("Web-Bar"), "PC1");
  }

  AllSpyFoundMap all_;
  // The store adds what it finds to all_, the map that HostOf and Snapshot read.
  ClientLogStore store_{StoreLayout(kRoot), &all_, CollectionOptions{0}};
  // Copies of the client's logs, taken before a collection moves them away.
  std::vector<std::string> clients_logs_;
};

TEST_F(CollectionLabTest, MergesRenumbersCountsAndTakesTheClientsFilesOnce) {
  ClientRecordsFourScans();
  // Keep copies of the client's logs to compare with what the store gets.
  for (const char* n : {"5 January 2006#1.txt", "5 January 2006#2.txt", "6 January 2006#1.txt", "6 January 2006#2.txt"}) {
    clients_logs_.push_back(dir_.path() + "/" + n);
    fs::copy_file(Client(std::string("LogFolder/") + n), clients_logs_.back());
  }
  StoreHoldsTwoScansOfTheFifth();
  store_.GetScanHistoryFromRemotePC("PC1");
  ExpectMergedStore();
  EXPECT_TRUE(sink_.Take().empty()) << "collection itself adds no status line";

  // Nothing new on the client: a second collection changes nothing.
  const std::string before = ReadReal(Store("ScanHistory/PC1.ini"));
  // The client's history and logs are gone, so the second collection finds nothing to merge and
  // the stored file stays byte for byte the same.
  store_.GetScanHistoryFromRemotePC("PC1");
  EXPECT_EQ(ReadReal(Store("ScanHistory/PC1.ini")), before);
}

TEST_F(CollectionLabTest, ACollectionCutShortIsRepeatedWholeWithoutCountingTwice) {
  ClientRecordsFourScans();
  for (const char* n : {"5 January 2006#1.txt", "5 January 2006#2.txt", "6 January 2006#1.txt", "6 January 2006#2.txt"}) {
    clients_logs_.push_back(dir_.path() + "/" + n);
    fs::copy_file(Client(std::string("LogFolder/") + n), clients_logs_.back());
  }
  StoreHoldsTwoScansOfTheFifth();
  // The merged history cannot be put in place (its file refuses replacing):
  // the client keeps its history and every scan log.
  const std::string history = std::string(kRoot) + "\\ScanHistory\\PC1.ini";
  // Read-only makes the move in ReplaceFileContent fail, so the merged history never replaces the
  // stored one.
  ASSERT_TRUE(platform::SetFileAttributes(history, platform::kAttrReadOnly));
  store_.GetScanHistoryFromRemotePC("PC1");
  EXPECT_TRUE(fs::exists(Client("ScanHistory.ini")));
  // All four scan logs are still on the client.
  EXPECT_EQ(std::distance(fs::directory_iterator(Client("LogFolder")), fs::directory_iterator()), 4);
  // Alpha still reads 2 at #2, so the retry below can count the client's scans once and reach 4,
  // not 6.
  EXPECT_EQ(DecodeReal(Store("LogFolder/PC1/5 January 2006.db")).at("Alpha"), "2$" + Stem("5 January 2006#2"));

  ASSERT_TRUE(platform::SetFileAttributes(history, platform::kAttrNormal));
  store_.GetScanHistoryFromRemotePC("PC1");
  // The retry leaves the same store as a collection that was never cut short.
  ExpectMergedStore();
}

TEST_F(CollectionLabTest, FirstCollectionTakesTheHistoryWholeAndMovesEveryLog) {
  ClientRecordsFourScans();
  // With no stored history the client's file is taken byte for byte, its numbering unchanged.
  const std::string history = ReadReal(Client("ScanHistory.ini"));
  WriteReal(Client("LogFolder/SpyFound.txt"), "left by someone");  // any file of the folder moves
  store_.GetScanHistoryFromRemotePC("PC1");
  EXPECT_EQ(ReadReal(Store("ScanHistory/PC1.ini")), history);
  EXPECT_FALSE(fs::exists(Client("ScanHistory.ini")));
  EXPECT_TRUE(fs::is_empty(Client("LogFolder")));
  // The counts come from the client's logs alone: Alpha was in #1 and #2 of the 5th, Beta only in
  // #2.
  EXPECT_THAT(DecodeReal(Store("LogFolder/PC1/5 January 2006.db")),
              ElementsAre(Pair("Alpha", "2$" + Stem("5 January 2006#2")), Pair("Beta", "1$" + Stem("5 January 2006#2"))));
  EXPECT_THAT(DecodeReal(Store("LogFolder/PC1/6 January 2006.db")),
              ElementsAre(Pair("Gamma", "2$" + Stem("6 January 2006#2")), Pair("Web", "1$" + Stem("6 January 2006#2"))));
  // The summary was written after the log folder moved: it is the store's.
  EXPECT_THAT(all_.Snapshot(), ElementsAre(Pair("Gamma", "PC1"), Pair("Web-Bar", "PC1")));
}

TEST_F(CollectionLabTest, MonitorLogsAndSignaturesWithoutAnyHistory) {
  // No ScanHistory.ini: only the monitor's logs come.
  WriteReal(Client("LiveMonitorLogFolder/5 January 2006.pdb"),
            common::StringMapFile::Encode({{"k1", "client"}, {"k3", "new"}}));
  WriteReal(Client("LiveMonitorLogFolder/6 January 2006.pdb"), common::StringMapFile::Encode({{"k9", "v"}}));
  // A day file on both sides: the merge keeps the stored key k2, adds the client's k3, and lets
  // the client's value win for k1.
  WriteReal(Store("LiveMonitorLogFolder/PC1/5 January 2006.pdb"),
            common::StringMapFile::Encode({{"k1", "stored"}, {"k2", "kept"}}));
  WriteReal(Client("LogFolder/5 January 2006#1.txt"), common::StringMapFile::Encode({{Item(kDay5, "Alpha"), "Detected"}}));
  store_.GetScanHistoryFromRemotePC("PC1");
  EXPECT_THAT(DecodeReal(Store("LiveMonitorLogFolder/PC1/5 January 2006.pdb")),
              ElementsAre(Pair("k1", "client"), Pair("k2", "kept"), Pair("k3", "new")));
  // A day that only the client has is copied as it is.
  EXPECT_THAT(DecodeReal(Store("LiveMonitorLogFolder/PC1/6 January 2006.pdb")), ElementsAre(Pair("k9", "v")));
  EXPECT_TRUE(fs::is_empty(Client("LiveMonitorLogFolder")));
  // The merge leaves no ".tmp" file beside its result.
  EXPECT_FALSE(fs::exists(Store("LiveMonitorLogFolder/PC1/5 January 2006.pdb.tmp")));
  EXPECT_TRUE(fs::exists(Client("LogFolder/5 January 2006#1.txt"))) << "no history: the scan logs wait for it";
  EXPECT_FALSE(fs::exists(Store("ScanHistory/PC1.ini")));

  // Signatures: appended to the store's file, then the client's is emptied.
  WriteReal(Store("SpywareSignatures.txt"), "old\n");
  // Two signature lines, to be appended after the store's "old" line.
  WriteReal(Client("SpySignatures.txt"), "C:\\a.exe ab12\nC:\\b.exe cd34\n");
  EXPECT_TRUE(store_.CollectSpySignatures("PC1"));
  EXPECT_EQ(ReadReal(Store("SpywareSignatures.txt")), "old\nC:\\a.exe ab12\nC:\\b.exe cd34\n");
  // The client's file stays, emptied to 0 bytes rather than removed.
  EXPECT_TRUE(fs::exists(Client("SpySignatures.txt")));
  EXPECT_EQ(fs::file_size(Client("SpySignatures.txt")), 0u);
  // An empty client file appends nothing and still reports success.
  EXPECT_TRUE(store_.CollectSpySignatures("PC1"));
  EXPECT_EQ(ReadReal(Store("SpywareSignatures.txt")), "old\nC:\\a.exe ab12\nC:\\b.exe cd34\n");

  // A store file that cannot be written: the client keeps its records.
  WriteReal(Client("SpySignatures.txt"), "C:\\c.exe ef56\n");
  // With the store's file read-only the append fails, false comes back, and the client's records
  // are left in place.
  ASSERT_TRUE(platform::SetFileAttributes(std::string(kRoot) + "\\SpywareSignatures.txt", platform::kAttrReadOnly));
  EXPECT_FALSE(store_.CollectSpySignatures("PC1"));
  EXPECT_EQ(ReadReal(Client("SpySignatures.txt")), "C:\\c.exe ef56\n");
}

}  // namespace
}  // namespace vxadmin::store
