// ProcGuardLib.dll loaded as programs load it: by name, at run time.
#include <gtest/gtest.h>

#include "hostd/testing/running_daemon.h"
#include "platform/dynlib.h"

namespace {

using FindImage = int (*)(const char*, const char* const*, int);

TEST(ProcGuardLibTest, FindsTheLastRuleNamingTheImageWithoutRegardToCase) {
  // Loads the library by file name from the build's bin folder and looks up the export by name, as
  // a program would.
  platform::ModuleHandle lib = platform::LoadLibrary(hostd::testing::BinPath("ProcGuardLib.dll"));
  ASSERT_NE(lib, nullptr);
  auto find = reinterpret_cast<FindImage>(platform::GetProcAddress(lib, "ProcGuardFindImage"));
  ASSERT_NE(find, nullptr);
  const char* rules[] = {"C:\\Spy\\a.exe", "C:\\Program Files\\Bar\\bar.exe", "c:\\spy\\A.EXE"};
  // Rules 0 and 2 both match without regard to case, and the later one, 2, is returned.
  EXPECT_EQ(find("C:\\SPY\\a.exe", rules, 3), 2);
  EXPECT_EQ(find("C:\\Program Files\\Bar\\bar.exe", rules, 3), 1);
  EXPECT_EQ(find("C:\\Spy\\a.ex", rules, 3), -1) << "a prefix is another program";
  // A count of 0 scans no rule.
  EXPECT_EQ(find("C:\\Spy\\a.exe", rules, 0), -1);
  EXPECT_EQ(find(nullptr, rules, 3), -1);
  EXPECT_TRUE(platform::FreeLibrary(lib));
}

}  // namespace
