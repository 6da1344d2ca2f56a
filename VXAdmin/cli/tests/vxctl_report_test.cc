/*
 * Runs RunVxctl in-process with standard output and error captured, on a test host whose registry
 * may hold the installation path. One test builds a sample store, generates a report over a date
 * range and checks its header, row count and the printed path pair. The other runs a table of bad
 * invocations and checks each exit code and message.
 */
#include <gtest/gtest.h>

#include "VXAdmin/cli/vxctl.h"
#include "VXAdmin/reports/tests/report_fixture.h"
#include "VXAdmin/shell/app_settings.h"
#include "platform/registry.h"

namespace vxadmin::cli {
namespace {

using reports::testing::kRoot;

class VxctlReportTest : public ::testing::Test {
 protected:
  // Writes InstalledPath under the settings key; without it, "report" fails with exit code 1.
  void SetInstalledPath() {
    platform::RegKey key;
    ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess), 0u);
    ASSERT_EQ(key.WriteString("InstalledPath", kRoot), 0u);
  }
  // Both streams are captured around the call and kept in out_ and err_ for the checks.
  int Run(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int rc = RunVxctl(args);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return rc;
  }

  platform::testing::TempHost host_;
  std::string out_, err_;
};

TEST_F(VxctlReportTest, WritesTheReportAndPrintsItsPath) {
  SetInstalledPath();
  reports::testing::StoreBuilder store(host_);
  reports::testing::AddSampleStore(&store);
  // The --from date is numeric and the --to date spelled out; both parse, and the header shows
  // both in numeric form.
  ASSERT_EQ(Run({"report", "infected-machine-details", "--from", "12/10/2026", "--to", "11 December 2026"}), 0)
      << err_;
  const std::string path = std::string(kRoot) + "\\InfectedMachineDetails.htm";
  EXPECT_NE(out_.find("Generating report..."), std::string::npos);
  EXPECT_NE(out_.find("Finished generating the report!"), std::string::npos);
  // The printed line pairs the installation path with the real file on the test host, separated by
  // a tab.
  EXPECT_NE(out_.find(path + "\t" + host_.Real(path) + "\n"), std::string::npos) << out_;
  const std::string html = reports::testing::ReadReport(host_, reports::ReportKind::kInfectedMachineDetails);
  EXPECT_NE(html.find("From:&nbsp;12/10/2026&nbsp;&nbsp;To:&nbsp;12/11/2026"), std::string::npos);
  // The sample store gives four infected-machine rows in this range.
  EXPECT_EQ(reports::testing::DataRows(html).size(), 4u);
}

TEST_F(VxctlReportTest, UsageAndFailures) {
  struct Case {
    std::vector<std::string> args;
    bool installed;
    int rc;
    const char* message;  // on standard output or error
  } cases[] = {
      {{"report", "top-ten"}, false, 1, "Installation path not found!"},
      {{"report"}, true, 2, "which report?"},
      {{"report", "weekly"}, true, 2, "unknown report 'weekly'"},
      {{"report", "top-ten", "--from", "13/13/2026"}, true, 2, "'13/13/2026' is no date"},
      {{"report", "top-ten", "--to"}, true, 2, "unexpected '--to'"},
      {{"report", "top-ten", "extra"}, true, 2, "unexpected 'extra'"},
  };
  // Cases run in turn in one fixture, and once the path is set it stays set. That is why the only
  // case without it comes first.
  for (const Case& c : cases) {
    if (c.installed) SetInstalledPath();
    EXPECT_EQ(Run(c.args), c.rc) << c.args.back();
    EXPECT_NE((out_ + err_).find(c.message), std::string::npos) << out_ << err_;
  }
}

}  // namespace
}  // namespace vxadmin::cli
