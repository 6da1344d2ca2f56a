/*
 * Tests file and folder traces and the file list against a TempHost, whose Windows paths map to
 * real ones through Real. It covers presence with case and wildcards, deletion of protected files
 * and whole trees, quarantine under a reversed name with recovery and deletion, Run-key cleanup,
 * library unregistration, the access-denied log line, and how CFileList expands definitions into
 * traces and templates. The fixture's helpers read files and the HKLM Run key through the platform
 * layer, so the checks see what the code under test sees.
 */
#include "VXAgent/engine/file_items.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "VXAgent/engine/trace_syntax.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHost;

class FileItemsTest : public ::testing::Test {
 protected:
  // Checks the real file that the host maps the Windows path to.
  bool Exists(const std::string& windows_path) { return fs::exists(host_.Real(windows_path)); }
  std::string Content(const std::string& windows_path) {
    std::string out;
    platform::ReadFileToString(windows_path, &out);
    return out;
  }
  // Creates the Run key if needed and sets one string value; a failing ASSERT returns from this
  // helper only, not from the test.
  void SetRun(const std::string& name, const std::string& data) {
    platform::RegKey run;
    ASSERT_EQ(0u, run.Create(platform::RootKey::kLocalMachine, kRunKey, platform::kKeyAllAccess));
    ASSERT_EQ(0u, run.WriteString(name, data));
  }
  // Value names in enumeration order; the list is empty when the key can't be opened.
  std::vector<std::string> RunNames() {
    std::vector<std::string> names;
    platform::RegKey run;
    if (run.Open(platform::RootKey::kLocalMachine, kRunKey, platform::kKeyRead) != 0) return names;
    platform::RegValue v;
    for (uint32_t i = 0; run.EnumValue(i, &v) == 0; ++i) names.push_back(v.name);
    return names;
  }
  TempHost host_;
};

// The file trace matches without regard to case and with * and ?; only the folder trace finds a
// folder, and only the file trace finds a file.
TEST_F(FileItemsTest, Presence) {
  host_.WriteFile("C:\\x\\spy.exe", "spy");
  host_.WriteFile("C:\\x\\sub\\inner.txt", "t");
  struct Case {
    const char* path;
    bool file, folder;
  } cases[] = {
      {"C:\\x\\spy.exe", true, false},
      {"C:\\X\\SPY.EXE", true, false},
      {"C:\\x\\spy*.exe", true, false},
      {"C:\\x\\s?y.exe", true, false},
      {"C:\\x\\sub", false, true},
      {"C:\\x\\missing.exe", false, false},
      {"C:\\nowhere\\spy.exe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.file, CFileItem(c.path, "Spy").IsPresent());
    EXPECT_EQ(c.folder, CFolderItem(c.path, "Spy").IsPresent());
  }
  EXPECT_EQ("File", CFileItem("a", "b").GetTypeName());
  EXPECT_EQ("Folder", CFolderItem("a", "b").GetTypeName());
}

TEST_F(FileItemsTest, DeleteDetectedReadOnlyFile) {
  host_.WriteFile("C:\\x\\spy.exe", "spy");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\x\\spy.exe", platform::kAttrReadOnly));
  CFileItem item("C:\\x\\spy.exe", "Spy");
  // A read-only file is still deleted, and a second call reports the trace absent.
  EXPECT_EQ(kTraceDone, item.Remove("Spy", item.trace(), "File", kDeleteDetected));
  EXPECT_FALSE(Exists("C:\\x\\spy.exe"));
  EXPECT_EQ(kTraceAbsent, item.Remove("Spy", item.trace(), "File", kDeleteDetected));
}

TEST_F(FileItemsTest, QuarantineRecoverAndStaleQuarantinedFile) {
  host_.WriteFile("C:\\x\\spy.exe", "spy");
  CFileItem item("C:\\x\\spy.exe", "Spy");
  // Quarantine renames the file in place to its reversed name: "spy.exe" becomes "exe.yps".
  ASSERT_EQ(kTraceDone, item.Quarantine());
  EXPECT_FALSE(Exists("C:\\x\\spy.exe"));
  EXPECT_EQ("spy", Content("C:\\x\\exe.yps"));
  ASSERT_EQ(kTraceDone, item.Remove("Spy", item.trace(), "File", kRecoverQuarantined));
  EXPECT_EQ("spy", Content("C:\\x\\spy.exe"));
  EXPECT_FALSE(Exists("C:\\x\\exe.yps"));
  // A stale quarantined copy is replaced, read-only or not.
  host_.WriteFile("C:\\x\\exe.yps", "stale");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\x\\exe.yps", platform::kAttrReadOnly));
  // Remove in kQuarantineMode quarantines as well.
  ASSERT_EQ(kTraceDone, item.Remove("Spy", item.trace(), "File", kQuarantineMode));
  EXPECT_EQ("spy", Content("C:\\x\\exe.yps"));
  // Deletes the quarantined copy; with both forms gone, recovery and quarantine answer absent.
  ASSERT_EQ(kTraceDone, item.Remove("Spy", item.trace(), "File", kDeleteQuarantined));
  EXPECT_FALSE(Exists("C:\\x\\exe.yps"));
  EXPECT_FALSE(Exists("C:\\x\\spy.exe"));
  EXPECT_EQ(kTraceAbsent, item.Remove("Spy", item.trace(), "File", kRecoverQuarantined));
  EXPECT_EQ(kTraceAbsent, item.Quarantine());
}

// A and B both name the file, A in lowercase with an argument. Quarantine takes out only A, and
// RemoveRunEntry then takes out B, reports its name and data, and answers false once none is left.
TEST_F(FileItemsTest, QuarantineRemovesTheFirstRunEntryOnly) {
  host_.WriteFile("C:\\x\\spy.exe", "spy");
  SetRun("Other", "C:\\good.exe");
  SetRun("A", "c:\\x\\spy.exe /run");
  SetRun("B", "C:\\X\\SPY.EXE");
  CFileItem item("C:\\x\\spy.exe", "Spy");
  ASSERT_EQ(kTraceDone, item.Quarantine());
  EXPECT_EQ((std::vector<std::string>{"Other", "B"}), RunNames());
  std::string name, data;
  ASSERT_TRUE(RemoveRunEntry("C:\\x\\spy.exe", &name, &data));
  EXPECT_EQ("B", name);
  EXPECT_EQ("C:\\X\\SPY.EXE", data);
  EXPECT_FALSE(RemoveRunEntry("C:\\x\\spy.exe", &name, &data));
}

// Read-only, hidden and system files in nested folders don't stop the whole tree from going.
TEST_F(FileItemsTest, FolderTreeWithProtectedFilesIsRemoved) {
  host_.WriteFile("C:\\Spy\\a.txt", "a");
  host_.WriteFile("C:\\Spy\\sub\\deeper\\b.dll", "b");
  host_.WriteFile("C:\\Spy\\sub\\c.ini", "c");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\Spy\\a.txt", platform::kAttrReadOnly | platform::kAttrHidden));
  ASSERT_TRUE(platform::SetFileAttributes("C:\\Spy\\sub\\deeper\\b.dll",
                                          platform::kAttrReadOnly | platform::kAttrSystem));
  CFolderItem folder("C:\\Spy", "Spy");
  ASSERT_TRUE(folder.IsPresent());
  EXPECT_EQ(kTraceDone, folder.Remove("Spy", folder.trace(), "Folder", kDeleteDetected));
  EXPECT_FALSE(Exists("C:\\Spy"));
  EXPECT_EQ(kTraceAbsent, folder.Remove("Spy", folder.trace(), "Folder", kDeleteDetected));
}

// The open handle shares only reading, so Remove reports failure but still deletes the other file;
// after the handle closes, the folder goes.
TEST_F(FileItemsTest, FolderThatResistsIsReportedAsFailed) {
  host_.WriteFile("C:\\Spy\\held.dll", "h");
  host_.WriteFile("C:\\Spy\\free.txt", "f");
  platform::File held;
  ASSERT_TRUE(held.Open("C:\\Spy\\held.dll", platform::kGenericRead, platform::kShareRead,
                        platform::kOpenExisting));
  CFolderItem folder("C:\\Spy", "Spy");
  EXPECT_EQ(kTraceFailed, folder.Remove("Spy", folder.trace(), "Folder", kDeleteDetected));
  EXPECT_FALSE(Exists("C:\\Spy\\free.txt")) << "the rest still goes";
  held.Close();
  EXPECT_EQ(kTraceDone, folder.Remove("Spy", folder.trace(), "Folder", kDeleteDetected));
}

// Folder quarantine reverses the folder's name ("SpyCo" becomes "oCypS"), and a folder already
// there is replaced, so its stale file is gone.
TEST_F(FileItemsTest, FolderQuarantineRecoverDelete) {
  host_.WriteFile("C:\\Data\\SpyCo\\x.dat", "x");
  host_.WriteFile("C:\\Data\\oCypS\\stale.dat", "stale");
  CFolderItem folder("C:\\Data\\SpyCo", "Spy");
  ASSERT_EQ(kTraceDone, folder.Quarantine());
  EXPECT_FALSE(Exists("C:\\Data\\SpyCo"));
  EXPECT_TRUE(Exists("C:\\Data\\oCypS\\x.dat"));
  EXPECT_FALSE(Exists("C:\\Data\\oCypS\\stale.dat"));
  ASSERT_EQ(kTraceDone, folder.Remove("Spy", folder.trace(), "Folder", kRecoverQuarantined));
  EXPECT_TRUE(Exists("C:\\Data\\SpyCo\\x.dat"));
  ASSERT_EQ(kTraceDone, folder.Quarantine());
  ASSERT_EQ(kTraceDone, folder.Remove("Spy", folder.trace(), "Folder", kDeleteQuarantined));
  EXPECT_FALSE(Exists("C:\\Data\\oCypS"));
  EXPECT_EQ(kTraceAbsent, folder.Quarantine());
}

// The file is found under the quarantined folder and renamed there, with "bin" left as it is;
// recovery runs in the other order, folder first, then file.
TEST_F(FileItemsTest, FileUnderAQuarantinedFolderIsQuarantinedAndRecovered) {
  host_.WriteFile("C:\\Data\\SpyCo\\bin\\spy.exe", "spy");
  CFolderItem folder("C:\\Data\\SpyCo", "Spy");
  CFileItem file("C:\\Data\\SpyCo\\bin\\spy.exe", "Spy");
  ASSERT_EQ(kTraceDone, folder.Quarantine());
  ASSERT_EQ(kTraceDone, file.Quarantine());
  EXPECT_TRUE(Exists("C:\\Data\\oCypS\\bin\\exe.yps"));
  ASSERT_EQ(kTraceDone, folder.Remove("Spy", folder.trace(), "Folder", kRecoverQuarantined));
  ASSERT_EQ(kTraceDone, file.Remove("Spy", file.trace(), "File", kRecoverQuarantined));
  EXPECT_EQ("spy", Content("C:\\Data\\SpyCo\\bin\\spy.exe"));
}

// "abba" reversed is itself, so quarantine fails and the file keeps its content.
TEST_F(FileItemsTest, PalindromeNamesAreNotQuarantined) {
  host_.WriteFile("C:\\x\\abba", "keep");
  CFileItem file("C:\\x\\abba", "Spy");
  EXPECT_EQ(kTraceFailed, file.Quarantine());
  EXPECT_EQ("keep", Content("C:\\x\\abba"));
}

// UnregisterAndDelete takes a quarantined name. "lld.xyz" reverses to "zyx.dll", is handled as a
// library and removed, with no restored copy left behind; "txt.a" reverses to "a.txt", so the call
// answers false and the file stays.
TEST_F(FileItemsTest, UnregisterAndDeleteOnlyLibraries) {
  host_.WriteFile("C:\\x\\lld.xyz", "library");
  host_.WriteFile("C:\\x\\txt.a", "text");
  EXPECT_TRUE(UnregisterAndDelete("C:\\x\\lld.xyz"));
  EXPECT_FALSE(Exists("C:\\x\\lld.xyz"));
  EXPECT_FALSE(Exists("C:\\x\\zyx.dll"));
  EXPECT_FALSE(UnregisterAndDelete("C:\\x\\txt.a"));
  EXPECT_TRUE(Exists("C:\\x\\txt.a"));
  EXPECT_FALSE(Exists("C:\\x\\a.txt"));
  // Deleting the quarantined form of a control: restored, unregistered, gone.
  host_.WriteFile("C:\\x\\xco.a", "control");
  // The trace names the original "a.ocx"; kDeleteQuarantined acts on its reversed form "xco.a".
  CFileItem item("C:\\x\\a.ocx", "Spy");
  EXPECT_EQ(kTraceDone, item.Remove("Spy", item.trace(), "File", kDeleteQuarantined));
  EXPECT_FALSE(Exists("C:\\x\\xco.a"));
  EXPECT_FALSE(Exists("C:\\x\\a.ocx"));
}

class FixedClock : public platform::Clock {
 public:
  // A fixed instant: the Unix seconds of `t`, times 1000.
  explicit FixedClock(const platform::LocalTime& t) : millis_(platform::FromLocalTime(t) * 1000) {}
  int64_t NowUnixMillis() override { return millis_; }

 private:
  int64_t millis_;
};

// Expects a 24-hour, zero-padded time and one appended line per call; the clock is reset
// afterwards, so later tests use the real one.
TEST_F(FileItemsTest, AccessDeniedLine) {
  platform::LocalTime t;
  t.year = 2006;
  t.month = 3;
  t.day = 7;
  t.hour = 14;
  t.minute = 5;
  t.second = 9;
  FixedClock clock(t);
  platform::SetClockForTesting(&clock);
  LogAccessDenied("SomeSpy", "C:\\WINDOWS\\x.exe");
  LogAccessDenied("Other", "C:\\y.dll");
  platform::SetClockForTesting(nullptr);
  EXPECT_EQ(" On [ 7 March 2006 14:05:09 ] -  SomeSpy C:\\WINDOWS\\x.exe\r\n"
            " On [ 7 March 2006 14:05:09 ] -  Other C:\\y.dll\r\n",
            Content("C:\\WINDOWS\\system32\\AccessDenied.txt"));
}

TEST_F(FileItemsTest, FileListIntake) {
  ::setenv("VX_ACCOUNT", "SYSTEM", 1);
  CFileList list;
  ::unsetenv("VX_ACCOUNT");
  list.AddDefinitions("Spy", {"%WINDIR%\\spy.exe", "%PROFILE%\\Application Data\\spy.dat",
                              "C:\\WINDOWS\\spy.exe", "\\nodrive.exe"});
  std::vector<std::string> traces;
  for (const auto& i : list.items()) {
    EXPECT_EQ("Spy", i->spy_name());
    EXPECT_EQ("File", i->GetTypeName());
    traces.push_back(i->trace());
  }
  // Profile order is the directory search's; compare as sets of traces.
  std::sort(traces.begin(), traces.end());
  // %WINDIR% and the literal path give the same trace, which is kept twice; %PROFILE% gives one
  // trace per profile; a path without a drive is kept as a trace.
  EXPECT_EQ((std::vector<std::string>{
                "C:\\Documents and Settings\\Administrator\\Application Data\\spy.dat",
                "C:\\Documents and Settings\\All Users\\Application Data\\spy.dat",
                "C:\\WINDOWS\\spy.exe",
                "C:\\WINDOWS\\spy.exe",
                "\\nodrive.exe",
            }),
            traces);
  std::vector<std::string> keys;
  for (size_t i = 0; i < list.template_count(); ++i) {
    EXPECT_EQ("Spy", list.template_spy_name(i));
    keys.push_back(*DrivelessPath(list.template_path(i)));
  }
  std::sort(keys.begin(), keys.end());
  // Only three keys: the duplicate drive-less key is held once, and the path without a drive gets
  // no template.
  EXPECT_EQ((std::vector<std::string>{
                "Documents and Settings\\Administrator\\Application Data\\spy.dat",
                "Documents and Settings\\All Users\\Application Data\\spy.dat",
                "WINDOWS\\spy.exe",
            }),
            keys);
  EXPECT_EQ(2u, list.profiles().size());
}

TEST(FileListProfilesTest, OneTracePerProfile) {
  platform::HostOptions options;
  options.users = {"Administrator", "alice"};
  TempHost host(options);
  CFolderList list;
  list.AddDefinitions("Spy", {"%PROFILE%\\Local Settings\\SpyCo"});
  // Two users plus All Users give three traces for the single %PROFILE% definition.
  ASSERT_EQ(3u, list.items().size()) << "Administrator, alice and All Users";
  for (const auto& i : list.items()) EXPECT_EQ("Folder", i->GetTypeName());
}

}  // namespace
}  // namespace engine
