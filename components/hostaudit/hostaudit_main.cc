// HostAudit.exe: diagnoses the console's road to one client host.
//
//   HostAudit.exe -PC7#VX          the window, auditing PC7 at once (how
//   HostAudit.exe PC7              the console starts it; a plain name too)
//   HostAudit.exe                  the window, asking for a host
//   HostAudit.exe --text -PC7#VX   the report on standard output
//
// Exit codes: 0 every step passed (the window: closed normally), 1 a step
// failed, 2 bad usage (no or a malformed host, unknown option, or no
// console host: VX_HOST_ROOT unset). The audit runs from the host named by
// VX_HOST_ROOT, the console's.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "components/hostaudit/host_audit.h"
#include "components/hostaudit/window/hostaudit_window.h"
#include "platform/command_line.h"
#include "platform/host.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr,
               "HostAudit: %s\n"
               "usage: HostAudit.exe [--text] [-HOST#VX | HOST]\n",
               why);
  return 2;
}

// Prints each step as it finishes.
class Printer : public hostaudit::AuditObserver {
 public:
  void StepFinished(const hostaudit::AuditReport& report, size_t index) override {
    if (!headed_) std::fputs(hostaudit::FormatHeading(report).c_str(), stdout);
    headed_ = true;
    std::fputs(hostaudit::FormatStep(report.steps[index]).c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  bool headed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::CommandLineToArgv(platform::GetCommandLine());
  bool text = false;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--text")
      text = true;
    else if (args[i].size() > 1 && args[i][0] == '-' && args[i][1] == '-')
      return Usage(("unknown option " + args[i]).c_str());
    else
      rest.push_back(args[i]);
  }
  if (rest.size() > 1) return Usage("give one host");
  std::string host;
  if (!rest.empty() && !hostaudit::ParseAuditParameters(rest[0], &host))
    return Usage(("'" + rest[0] + "' names no host (-HOST#VX or HOST)").c_str());
  if (!platform::Host::Current()) return Usage("no console host: set VX_HOST_ROOT to its folder");

  if (text) {
    if (host.empty()) return Usage("--text needs a host");
    Printer printer;
    hostaudit::AuditReport report = hostaudit::RunAudit(host, {}, &printer);
    std::fputs(hostaudit::FormatSummary(report).c_str(), stdout);
    return report.AllPassed() ? 0 : 1;
  }

  QApplication app(argc, argv);
  hostaudit::HostAuditWindow window;
  window.show();
  if (!host.empty()) {
    window.host_edit()->setText(QString::fromStdString(host));
    QTimer::singleShot(0, &window, [&] { window.StartAudit(QString::fromStdString(host)); });
  } else {
    window.host_edit()->setFocus();
  }
  int rc = app.exec();
  if (rc != 0) return rc;
  return window.report().FirstFailure() ? 1 : 0;
}
