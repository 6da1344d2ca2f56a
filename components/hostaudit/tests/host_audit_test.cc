// HostAudit without a network: the parameters the console passes, the text
// report, and the audit of hosts that cannot be found or reached (every
// later step skipped, each failure with its fix).
#include "components/hostaudit/host_audit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/host.h"
#include "platform/testing/temp_host.h"

namespace hostaudit {
namespace {

// Each case gives the parameter text, whether it parses and the host it yields; the console's
// "-NAME#VX" form (surrounding blanks ignored, the name's case kept) and a plain name are
// accepted, while blanks inside, extra words, a doubled "#VX", paths and slashes are refused.
TEST(AuditParametersTest, ConsoleFormAndPlainNames) {
  struct Case {
    const char* parameters;
    bool ok;
    const char* host;
  } cases[] = {
      {"-PC7#VX", true, "PC7"},
      {"  -pc1#vx ", true, "pc1"},  // as the status line names it
      {"PC7", true, "PC7"},
      {"-WORK-STATION-12#VX", true, "WORK-STATION-12"},
      {"pc7.example.com", true, "pc7.example.com"},
      {"", false, ""},
      {"-#VX", false, ""},
      {"-PC7", false, ""},
      {"PC7#VX", false, ""},
      {"-PC 7#VX", false, ""},
      {"-PC7#VX extra", false, ""},
      {"\\\\PC7", false, ""},
      {"C:\\x", false, ""},
      {"-PC7#VX#VX", false, ""},
      {"-a/b#VX", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    // The sentinel shows that a refused parameter leaves the output untouched rather than clearing
    // it.
    std::string host = "untouched";
    EXPECT_EQ(ParseAuditParameters(c.parameters, &host), c.ok);
    EXPECT_EQ(host, c.ok ? c.host : "untouched");
  }
  std::string host;
  // The name limit is 255 characters: 256 are refused and 255 accepted.
  EXPECT_FALSE(ParseAuditParameters(std::string(256, 'A'), &host));
  EXPECT_TRUE(ParseAuditParameters(std::string(255, 'A'), &host));
}

// Records what the observer was told, in order.
struct Recorder : AuditObserver {
  // Called once per finished step; the step it names must already carry a result, never kPending.
  void StepFinished(const AuditReport& report, size_t index) override {
    order.push_back(index);
    EXPECT_NE(report.steps[index].result, StepResult::kPending);
  }
  std::vector<size_t> order;
};

// Checks the shape of a report stopped at `failed`: earlier steps passed, the failed one has a
// fix, and each later step is skipped, has no fix and has a detail starting "not tried: "; the
// comparisons rely on StepId order matching the order of the steps.
void ExpectOnlyFirstFailedAtAndRestSkipped(const AuditReport& report, StepId failed) {
  for (const AuditStep& s : report.steps) {
    SCOPED_TRACE(s.title);
    if (s.id < failed) {
      EXPECT_EQ(s.result, StepResult::kPassed);
    }
    if (s.id == failed) {
      EXPECT_EQ(s.result, StepResult::kFailed);
      EXPECT_FALSE(s.fix.empty());
    }
    if (s.id > failed) {
      EXPECT_EQ(s.result, StepResult::kSkipped);
      EXPECT_TRUE(s.fix.empty());
      // rfind with position 0 can only match at the start, so a result of 0 means the detail has
      // that prefix.
      EXPECT_EQ(s.detail.rfind("not tried: ", 0), 0u) << s.detail;
    }
  }
}

TEST(AuditTest, UnknownNameAndSilentPort) {
  // The temporary console host gets PC9 appended to its host map, then is loaded again and made
  // current for this scope, so RunAudit sees the new entry.
  platform::testing::TempHost console;
  // PC9 is mapped to a port where nothing listens.
  std::ofstream(console.root() + "/host.ini", std::ios::app) << "PC9 = 127.0.0.1:1\n";
  std::string error;
  auto reloaded = platform::Host::Load(console.root(), &error);
  ASSERT_TRUE(reloaded) << error;
  platform::ScopedHost scope(reloaded.get());

  Recorder recorder;
  // A name that resolves nowhere fails the first step; the report's host is upper-cased, and the
  // fix names both the map line to add and the map file.
  AuditReport unknown = RunAudit("no-such-host.invalid", {}, &recorder);
  EXPECT_EQ(unknown.host, "NO-SUCH-HOST.INVALID");
  EXPECT_EQ(unknown.console, "PC1");
  ExpectOnlyFirstFailedAtAndRestSkipped(unknown, StepId::kResolve);
  EXPECT_NE(unknown.steps[0].fix.find("NO-SUCH-HOST.INVALID = address:port"), std::string::npos) << unknown.steps[0].fix;
  EXPECT_NE(unknown.steps[0].fix.find(console.root() + "/host.ini"), std::string::npos);
  // The observer hears of every step once and in index order, skipped steps included.
  ASSERT_EQ(recorder.order.size(), unknown.steps.size()) << "every step is reported once";
  for (size_t i = 0; i < recorder.order.size(); ++i) EXPECT_EQ(recorder.order[i], i);

  // PC9 is in the map, so resolution passes and the daemon step, index 1, fails with a fix to
  // start the daemon.
  AuditReport silent = RunAudit("pc9");
  ExpectOnlyFirstFailedAtAndRestSkipped(silent, StepId::kDaemon);
  EXPECT_NE(silent.steps[0].detail.find("127.0.0.1:1 (host map)"), std::string::npos) << silent.steps[0].detail;
  EXPECT_NE(silent.steps[1].detail.find("nothing answers at 127.0.0.1:1"), std::string::npos);
  EXPECT_NE(silent.steps[1].fix.find("Start the host daemon of PC9"), std::string::npos);
  EXPECT_FALSE(silent.AllPassed());
  EXPECT_EQ(silent.FirstFailure(), &silent.steps[1]);
}

TEST(AuditTest, WithoutAConsoleHostNothingIsTried) {
  // Clears the current host; if one is still found through VX_HOST_ROOT the test cannot run.
  // Without a host, resolution fails and its detail points to that variable.
  platform::ScopedHost none(nullptr);
  if (platform::Host::Current()) GTEST_SKIP() << "VX_HOST_ROOT names a host here";
  AuditReport report = RunAudit("PC1");
  ExpectOnlyFirstFailedAtAndRestSkipped(report, StepId::kResolve);
  EXPECT_NE(report.steps[0].detail.find("VX_HOST_ROOT"), std::string::npos);
}

TEST(AuditReportTest, TextNamesEveryStepWithItsResultAndFix) {
  // PendingReport upper-cases the host and holds 12 steps; with all passed, the text opens with
  // the header and holds the all-passed line.
  AuditReport report = PendingReport("pc7");
  report.console = "CONSOLE";
  ASSERT_EQ(report.steps.size(), 12u);
  EXPECT_EQ(report.steps[7].title, "RemoteAdminCheckVersionPipe");
  EXPECT_EQ(report.steps[11].title, "RemoteAdminLogPipe");
  for (auto& s : report.steps) {
    s.result = StepResult::kPassed;
    s.detail = "fine";
  }
  EXPECT_TRUE(report.AllPassed());
  std::string all = FormatReport(report);
  EXPECT_EQ(all.rfind("Host Audit of PC7 from CONSOLE\n\n", 0), 0u) << all;
  // Titles are padded to a fixed column so the details line up.
  EXPECT_NE(all.find("  [  OK] Name resolution              fine\n"), std::string::npos) << all;
  EXPECT_NE(all.find("All 12 steps passed: the console can work with PC7.\n"), std::string::npos);

  report.steps[3].result = StepResult::kFailed;
  report.steps[3].detail = "refused";
  report.steps[3].fix = "Give the new password.";
  // Steps 4 to 11 become skipped, so the counts are 1 failed, 3 passed (steps 0 to 2) and 8
  // skipped.
  for (size_t i = 4; i < report.steps.size(); ++i) report.steps[i] = {report.steps[i].id, report.steps[i].title,
                                                                         StepResult::kSkipped, "not tried", ""};
  std::string text = FormatReport(report);
  // A fix follows its failed step on its own line, indented under the mark.
  EXPECT_NE(text.find("  [FAIL] Logon                        refused\n         Fix: Give the new password.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  [SKIP] RemoteAdminLogPipe           not tried\n"), std::string::npos);
  EXPECT_NE(text.find("1 step failed, 3 passed, 8 skipped.\n"), std::string::npos);
}

}  // namespace
}  // namespace hostaudit
