// HostAudit against a lab of four clients: a healthy one (the agent
// installed and running) and one with each fault the console meets most:
// its daemon stopped, the console's saved password out of date, no agent.
// The audit finds each fault, names it with its fix, skips what it makes
// meaningless, and leaves the healthy client's agent as it was. The same
// through HostAudit.exe --text, and the window on the offscreen platform
// (a screenshot is kept).
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAgent/pipes/records.h"
#include "components/hostaudit/host_audit.h"
#include "components/hostaudit/window/hostaudit_window.h"
#include "components/testing/window_test.h"
#include "hostd/testing/running_daemon.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace hostaudit {
namespace {

namespace fs = std::filesystem;
using hostd::testing::BinPath;
using hostd::testing::RunProgram;
using hostd::testing::WaitUntil;
using ::testing::HasSubstr;

// The window support's suite set-up (one QApplication), for a lab test.
struct Windows : components::testing::WindowTest {
  using WindowTest::SetUpTestSuite;
  using WindowTest::TearDownTestSuite;
  using WindowTest::Screenshot;
};

class HostAuditLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 4; }
  static void SetUpTestSuite() { Windows::SetUpTestSuite(); }
  static void TearDownTestSuite() { Windows::TearDownTestSuite(); }
  bool Lab(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BinPath("lab")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int status = RunProgram(argv, {}, &out);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // HostAudit.exe --text HOST from the console host: exit code and output.
  int AuditProgram(const std::string& parameter, std::string* out) {
    int status = RunProgram({BinPath("HostAudit.exe"), "--text", parameter}, {"VX_HOST_ROOT=" + Root("console")}, out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string AgentValue(const std::string& host, const std::string& name) {
    std::unique_ptr<platform::Host> h;
    std::string error;
    h = platform::Host::Load(Root(host), &error);
    platform::ScopedHost scope(h.get());
    platform::RegKey key;
    std::string value = "(none)";
    if (key.Open(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyRead) == 0)
      key.ReadString(name, &value);
    return value;
  }

};

std::vector<StepResult> Results(const AuditReport& report) {
  std::vector<StepResult> out;
  for (const auto& s : report.steps) out.push_back(s.result);
  return out;
}

// Passed up to `failed`, which failed; the rest skipped (`failed` beyond
// the last step: everything passed).
std::vector<StepResult> FailingAt(size_t failed) {
  std::vector<StepResult> out(12, StepResult::kSkipped);
  for (size_t i = 0; i < 12; ++i)
    out[i] = i < failed ? StepResult::kPassed : i == failed ? StepResult::kFailed : StepResult::kSkipped;
  return out;
}

TEST_F(HostAuditLabTest, FindsTheRealFaultOfEachHostAndDisturbsNone) {
  InstallAgent("PC1");
  // PC2 never got the agent. PC3's Administrator password changes after
  // the console saved it. PC4 is switched off.
  ASSERT_TRUE(Vxhost("pc3", {"user", "passwd", "Administrator", "--password", "changed-on-pc3"}));
  ASSERT_TRUE(Lab({"stop", lab_, "PC4"}));

  struct Case {
    const char* host;
    std::vector<StepResult> results;
    StepId failed;  // the step that names the fault (unused when all passed)
    const char* detail;
    const char* fix;
  } cases[] = {
      {"PC1", FailingAt(12), StepId::kLogPipe, "", ""},
      {"PC4", FailingAt(1), StepId::kDaemon, "nothing answers at 127.0.0.1:", "Start the host daemon of PC4"},
      {"PC3", FailingAt(3), StepId::kLogon,
       "PC3 refused the logon of Administrator with the saved password: the password was changed",
       "Ask Password while connecting to Clients"},
      {"pc2", FailingAt(6), StepId::kAgentService, "the service VXAgent is not installed on PC2",
       "Install/Update Client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    AuditReport report = RunAudit(c.host);
    EXPECT_EQ(Results(report), c.results) << FormatReport(report);
    if (c.results.back() == StepResult::kPassed) {
      EXPECT_TRUE(report.AllPassed());
      EXPECT_EQ(report.FirstFailure(), nullptr);
    } else {
      const AuditStep& s = report.steps[static_cast<size_t>(c.failed)];
      EXPECT_THAT(s.detail, HasSubstr(c.detail));
      EXPECT_THAT(s.fix, HasSubstr(c.fix));
    }
    // Nothing of the audit stays behind on a reachable client.
    EXPECT_FALSE(fs::exists(Root(platform::ToLowerAscii(c.host)) + "/C/WINDOWS/HostAudit.tmp"));
  }

  // The healthy agent was asked nothing: no scan ran, its versions are the
  // registered ones, and it still serves the console on every pipe.
  EXPECT_EQ(AgentValue("pc1", "ClientVersionNo"), vxadmin::testing::kProductVersion);
  EXPECT_FALSE(fs::exists(Root("pc1") + "/C/WINDOWS/system32/ScanHistory.ini"));
  vxadmin::client::ClientConnection version("PC1", vxagent::records::kCheckVersionPipe);
  EXPECT_TRUE(version.CheckClient()) << ::testing::PrintToString(sink_.Take());

  // The program: the same findings on standard output, exit code 1 for a
  // fault, 0 for the healthy client, 2 for a parameter that names no host.
  std::string out;
  EXPECT_EQ(AuditProgram("-PC1#VX", &out), 0) << out;
  EXPECT_THAT(out, HasSubstr("All 12 steps passed: the console can work with PC1."));
  EXPECT_EQ(AuditProgram("-PC3#VX", &out), 1) << out;
  EXPECT_THAT(out, HasSubstr("[FAIL] Logon"));
  EXPECT_THAT(out, HasSubstr("Fix: In the console's Options tab"));
  EXPECT_THAT(out, HasSubstr("[SKIP] RemoteAdminLogPipe"));
  EXPECT_EQ(AuditProgram("-PC3", &out), 2);

  // The window audits the host it is given and shows each row.
  HostAuditWindow window;
  window.show();
  bool finished = false;
  QObject::connect(&window, &HostAuditWindow::auditFinished, [&] { finished = true; });
  window.host_edit()->setText("pc2");
  window.run_button()->click();
  EXPECT_FALSE(window.run_button()->isEnabled());
  ASSERT_TRUE(WaitUntil(
      [&] {
        QApplication::processEvents();
        return finished;
      },
      30000));
  EXPECT_TRUE(window.run_button()->isEnabled());
  ASSERT_EQ(window.rows().size(), 12u);
  EXPECT_EQ(window.rows()[5]->result(), StepResult::kPassed);
  EXPECT_EQ(window.rows()[6]->result(), StepResult::kFailed);
  EXPECT_THAT(window.rows()[6]->fix_text().toStdString(), HasSubstr("Fix: Install the agent"));
  EXPECT_EQ(window.rows()[7]->result(), StepResult::kSkipped);
  EXPECT_THAT(window.summary_label()->text().toStdString(), HasSubstr("1 problem found: Agent service"));
  EXPECT_THAT(window.ReportText().toStdString(), HasSubstr("[FAIL] Agent service"));
  EXPECT_EQ(window.windowTitle(), "Veltrix - Host Audit of PC2");

  Windows::Screenshot(&window, "hostaudit-window.png");

  // A name that is no host is refused in the window itself.
  window.host_edit()->setText("a b");
  window.run_button()->click();
  EXPECT_FALSE(window.running());
  EXPECT_THAT(window.summary_label()->text().toStdString(), HasSubstr("is not a host name"));
}

}  // namespace
}  // namespace hostaudit
