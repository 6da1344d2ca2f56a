// Whole-file replacement: the old content or the new one, whatever moment
// the writer dies at, and nothing left behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/file_replace.h"
#include "platform/testing/temp_host.h"

namespace {
namespace fs = std::filesystem;

// Reads the real file's bytes; a missing file reads as an empty string.
std::string ReadReal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FileReplaceTest, ReplacesWithModeAndLeavesNothingBehind) {
  platform::testing::TempDir dir;
  std::string path = dir.path() + "/accounts";
  std::ofstream(path) << "old";
  // Mode 0600 should leave only owner read and write set.
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, "new content", 0600));
  EXPECT_EQ(ReadReal(path), "new content");
  // Masked with perms::all so that special bits cannot change the comparison.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A single entry means no temporary file was left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // A folder that does not exist: nothing written, the error told.
  EXPECT_FALSE(platform::ReplaceFileAtomically(dir.path() + "/none/file", "x"));
  EXPECT_NE(platform::GetLastError(), 0u);
  // The missing parent folder must not be created as a side effect.
  EXPECT_FALSE(fs::exists(dir.path() + "/none"));
}

TEST(FileReplaceTest, WriterKilledAtAnyMomentLeavesOldOrNewContent) {
  platform::testing::TempDir dir;
  std::string path = dir.path() + "/host.ini";
  // 256 KiB each, so that one replacement lasts long enough for a kill to land in the middle of
  // it.
  const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, a));
  for (int round = 0; round < 20; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child alternates between both contents forever and never returns; only the SIGKILL
      // below ends it.
      for (int i = 0;; ++i) platform::ReplaceFileAtomically(path, i % 2 ? a : b);
    }
    // The delay grows by 300 µs each round, from 500 µs up to 6200 µs, so the kill lands at
    // different points of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 300));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::string now = ReadReal(path);
    // A truncated or mixed file matches neither and fails here.
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
