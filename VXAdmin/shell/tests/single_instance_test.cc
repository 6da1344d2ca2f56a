#include "VXAdmin/shell/single_instance.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_host.h"

namespace vxadmin {
namespace {

TEST(SingleInstanceTest, TheSecondConsoleFindsTheFirstAndPassesItsCommandLine) {
  platform::testing::TempHost host;
  {
    SingleInstance first;
    ASSERT_TRUE(first.Claim(4242, "VXAdmin.exe"));
    EXPECT_TRUE(first.first());
    EXPECT_EQ(first.passed_command_line(), "");
    EXPECT_FALSE(first.WaitForLaterInstance(0));

    SingleInstance second;
    ASSERT_TRUE(second.Claim(7, "VXAdmin.exe " + std::string(3000, 'x')));
    EXPECT_FALSE(second.first());
    EXPECT_EQ(second.first_thread_id(), 4242u);  // whom the dialog's NO brings to the front
    EXPECT_TRUE(first.WaitForLaterInstance(1000));
    const std::string passed = first.passed_command_line();
    EXPECT_EQ(passed.size(), kSingleInstanceCommandLineMax);  // cut to 2047 bytes
    EXPECT_EQ(passed.substr(0, 12), "VXAdmin.exe ");
  }
  // With every console gone the next one is first again.
  SingleInstance again;
  ASSERT_TRUE(again.Claim(1, ""));
  EXPECT_TRUE(again.first());
}

}  // namespace
}  // namespace vxadmin
