// Folder watches: what wakes a wait, what does not, and a folder that goes.
#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/testing/temp_host.h"

namespace platform {
namespace {

using Result = FolderWatch::WaitResult;

class FolderWatchTest : public ::testing::Test {
 protected:
  // Each test starts with an empty C:\Cookies folder, and a failed create stops the test before
  // its body runs.
  void SetUp() override { ASSERT_TRUE(CreateDirectory(kFolder)); }

  static constexpr const char* kFolder = "C:\\Cookies";
  testing::TempHost host_;
};

TEST_F(FolderWatchTest, ChangesInTheFolderWakeTheWait) {
  // old.txt is there beforehand so the attribute case has a file to change, and elsewhere.txt is
  // outside so the move case carries a file into the folder.
  host_.WriteFile("C:\\Cookies\\old.txt", "x");
  host_.WriteFile("C:\\elsewhere.txt", "x");
  FolderWatch watch;
  // The path is spelled in a different case from kFolder, so the watch is expected to match folder
  // names without regard to case.
  ASSERT_TRUE(watch.Watch("c:\\COOKIES"));
  EXPECT_TRUE(watch.watching());
  // Files written before Watch do not count as changes, and a zero timeout returns at once.
  EXPECT_EQ(watch.Wait(0), Result::kTimeout);

  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a file written", [&] { host_.WriteFile("C:\\Cookies\\a.txt", "tracking"); }},
      {"a file moved in", [] { ASSERT_TRUE(MoveFile("C:\\elsewhere.txt", "C:\\Cookies\\b.txt")); }},
      {"attributes changed",
       [] { ASSERT_TRUE(SetFileAttributes("C:\\Cookies\\old.txt", kAttrReadOnly)); }},
      {"a folder created", [] { ASSERT_TRUE(CreateDirectory("C:\\Cookies\\sub")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Two seconds leaves room for the change to be noticed, and the same watch object is reused
    // for every case.
    EXPECT_EQ(watch.Wait(2000), Result::kChanged);
    // Every pending change was consumed by that wait.
    EXPECT_EQ(watch.Wait(0), Result::kTimeout);
  }
  // Outside the folder nothing is noticed.
  host_.WriteFile("C:\\other.txt", "x");
  EXPECT_EQ(watch.Wait(50), Result::kTimeout);
}

TEST_F(FolderWatchTest, AFolderThatGoesEndsTheWatchUntilItIsWatchedAgain) {
  for (const char* how : {"removed", "moved away"}) {
    SCOPED_TRACE(how);
    FolderWatch watch;
    ASSERT_TRUE(watch.Watch(kFolder));
    // Comparing std::string values checks the text, not the pointer.
    if (std::string(how) == "removed") {
      ASSERT_TRUE(RemoveDirectory(kFolder));
    } else {
      ASSERT_TRUE(MoveFile(kFolder, "C:\\Moved"));
    }
    EXPECT_EQ(watch.Wait(2000), Result::kChanged);
    // Once its folder is gone the watch has ended, with no explicit call to stop it.
    EXPECT_FALSE(watch.watching());
    if (std::string(how) == "moved away") {
      // The moved folder is no longer watched.
      host_.WriteFile("C:\\Moved\\x.txt", "x");
      EXPECT_EQ(watch.Wait(50), Result::kTimeout);
      ASSERT_TRUE(DeleteFile("C:\\Moved\\x.txt"));
      ASSERT_TRUE(RemoveDirectory("C:\\Moved"));
    }
    // Back again, it can be watched again.
    ASSERT_TRUE(CreateDirectory(kFolder));
    ASSERT_TRUE(watch.Watch(kFolder));
    host_.WriteFile("C:\\Cookies\\again.txt", "x");
    EXPECT_EQ(watch.Wait(2000), Result::kChanged);
    // Emptying the folder leaves it as it was at the start of the loop body for the next
    // iteration.
    ASSERT_TRUE(DeleteFile("C:\\Cookies\\again.txt"));
  }
}

TEST_F(FolderWatchTest, WatchingWhatIsNotAFolderFails) {
  host_.WriteFile("C:\\file.txt", "x");
  FolderWatch watch;
  for (const char* path : {"C:\\NoSuchFolder", "C:\\file.txt", "C:\\No\\Such\\Folder"}) {
    EXPECT_FALSE(watch.Watch(path)) << path;
    // A missing folder, a plain file and a path with missing parents all report
    // kErrorPathNotFound.
    EXPECT_EQ(GetLastError(), kErrorPathNotFound) << path;
    EXPECT_FALSE(watch.watching());
  }
  // Without a watch a wait just lets the time pass.
  EXPECT_EQ(watch.Wait(10), Result::kTimeout);
}

}  // namespace
}  // namespace platform
