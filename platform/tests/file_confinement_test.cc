// Writes that could reach outside a host: a confined thread never follows
// a link out of its folder, even one swapped in while it works, and no
// write changes a file that another name shares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/testing/temp_host.h"

namespace {
namespace fs = std::filesystem;
using namespace platform;

std::string ReadReal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FileConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = host_.root() + "/outside";
    fs::create_directories(outside_);
    std::ofstream(outside_ + "/secret.txt") << "secret";
    host_.WriteFile("C:\\WINDOWS\\System32\\inside.txt", "inside");
    fs::create_directory_symlink(outside_, host_.Real("C:\\WINDOWS\\escape"));
    fs::create_symlink(outside_ + "/secret.txt", host_.Real("C:\\WINDOWS\\link.txt"));
  }
  platform::testing::TempHost host_;
  std::string outside_;
};

TEST_F(FileConfinementTest, LinksOutOfTheFolderAreNeverFollowed) {
  ScopedFileConfinement confine(host_.Real("C:\\WINDOWS"));
  struct Case {
    const char* path;
    uint32_t expected;  // of an open for writing
  };
  const Case cases[] = {
      {"C:\\WINDOWS\\System32\\inside.txt", 0},
      {"C:\\WINDOWS\\System32\\new.txt", 0},
      {"C:\\WINDOWS\\escape\\secret.txt", kErrorAccessDenied},
      {"C:\\WINDOWS\\escape\\new.txt", kErrorAccessDenied},
      {"C:\\WINDOWS\\link.txt", kErrorAccessDenied},
      {"C:\\boot.ini", kErrorAccessDenied},
      {"C:\\WINDOWS\\NoFolder\\x.txt", kErrorPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    File f;
    bool ok = f.Open(c.path, kGenericWrite, kShareAll, kOpenAlways);
    EXPECT_EQ(ok ? 0u : GetLastError(), c.expected);
    if (c.expected != 0) {
      EXPECT_FALSE(DeleteFile(c.path));
      EXPECT_EQ(GetLastError(), c.expected);
      EXPECT_FALSE(SetFileAttributes(c.path, kAttrReadOnly));
    }
  }
  FindFile find;
  FindData d;
  EXPECT_FALSE(find.First("C:\\WINDOWS\\escape\\*", &d));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(find.First("C:\\WINDOWS\\System32\\*", &d));
  EXPECT_FALSE(CopyFile("C:\\WINDOWS\\link.txt", "C:\\WINDOWS\\copy.txt", false));
  EXPECT_FALSE(fs::exists(host_.Real("C:\\WINDOWS\\copy.txt")));
  EXPECT_EQ(ReadReal(outside_ + "/secret.txt"), "secret");
  EXPECT_EQ(fs::directory_iterator(outside_)->path().filename(), "secret.txt");
}

TEST_F(FileConfinementTest, FolderSwappedForALinkMidWayNeverLetsAWriteOut) {
  // A local process exchanges a folder of the share with a link to
  // outside, as fast as it can, while files are created inside it.
  std::string box = host_.Real("C:\\WINDOWS\\box");
  std::string swap = host_.Real("C:\\WINDOWS\\swap");
  fs::create_directories(box);
  fs::create_directory_symlink(outside_, swap);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      ::renameat2(AT_FDCWD, box.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  int created = 0;
  {
    ScopedFileConfinement confine(host_.Real("C:\\WINDOWS"));
    // Until some creates went through too, so that both states were met.
    for (int i = 0; i < 5000 && (i < 400 || created == 0); ++i) {
      File f;
      if (f.Open("C:\\WINDOWS\\box\\f" + std::to_string(i) + ".txt", kGenericWrite, kShareAll, kCreateAlways))
        ++created;
    }
  }
  stop = true;
  swapper.join();
  int outside_files = 0;
  for (const auto& e : fs::directory_iterator(outside_)) outside_files += e.path().filename() != "secret.txt";
  EXPECT_EQ(outside_files, 0);
  EXPECT_GT(created, 0);
}

TEST_F(FileConfinementTest, FileSwappedForALinkNeverHasTheLinkedFileChanged) {
  // A local process exchanges a file of the share with a link to a file
  // outside while its attributes are set to read-only, again and again.
  std::string flip = host_.Real("C:\\WINDOWS\\flip.txt");
  std::string flop = host_.Real("C:\\WINDOWS\\flop.txt");
  std::ofstream(flip) << "inside";
  fs::create_symlink(outside_ + "/secret.txt", flop);
  const auto mode = fs::status(outside_ + "/secret.txt").permissions();
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      ::renameat2(AT_FDCWD, flip.c_str(), AT_FDCWD, flop.c_str(), RENAME_EXCHANGE);
    }
  });
  int changed = 0;
  {
    ScopedFileConfinement confine(host_.Real("C:\\WINDOWS"));
    // Until some changes went through too, so that both states were met.
    for (int i = 0; i < 20000 && (i < 5000 || changed == 0); ++i) {
      changed += SetFileAttributes("C:\\WINDOWS\\flip.txt", kAttrReadOnly);
      // The file inside is made writable again between tries.
      fs::permissions(fs::is_symlink(flip) ? flop : flip, fs::perms::owner_write, fs::perm_options::add);
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(changed, 0);
  EXPECT_EQ(fs::status(outside_ + "/secret.txt").permissions(), mode);
}

TEST(FileLinksTest, FileWithAnotherNameRefusesWrites) {
  platform::testing::TempHost host;
  host.WriteFile("C:\\WINDOWS\\explorer.exe", "program");
  std::string other = host.root() + "/build-explorer.exe";
  ASSERT_EQ(::link(host.Real("C:\\WINDOWS\\explorer.exe").c_str(), other.c_str()), 0);
  for (uint32_t disposition : {kOpenExisting, kCreateAlways, kTruncateExisting, kOpenAlways}) {
    SCOPED_TRACE(disposition);
    File f;
    EXPECT_FALSE(f.Open("C:\\WINDOWS\\explorer.exe", kGenericWrite, kShareAll, disposition));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  }
  EXPECT_FALSE(SetFileAttributes("C:\\WINDOWS\\explorer.exe", kAttrReadOnly));
  EXPECT_EQ(ReadReal(other), "program");
  // Reading is harmless; removing this name leaves the other one alone.
  std::string text;
  EXPECT_TRUE(ReadFileToString("C:\\WINDOWS\\explorer.exe", &text));
  EXPECT_EQ(text, "program");
  EXPECT_TRUE(DeleteFile("C:\\WINDOWS\\explorer.exe"));
  EXPECT_EQ(ReadReal(other), "program");
}

}  // namespace
