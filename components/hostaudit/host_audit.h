// HostAudit: finds out, step by step, why the console cannot work with one
// client host, and says what to do about it.
//
// The console starts "<system folder>\HostAudit.exe" with "-" + host +
// "#VX" when the operator double-clicks a status line that ends in "Double
// click here to run Host Audit!". The audit runs from the current host (the
// console's) and walks the road every console operation takes:
//
//   1. Name resolution   the host map of the console host, else DNS
//   2. Host daemon       a daemon completes the TLS handshake and greets as
//                        the host asked for
//   3. Certificate       the certificate against the pin in known_hosts
//   4. Logon             the console's saved credentials for the host
//   5. ADMIN$ write test a probe file written and removed at the share's root
//   6. Service manager   the host's service manager opened with full access
//   7. Agent service     "VXAgent" registered, running, its program present
//   8-12. Agent pipes    RemoteAdminCheckVersionPipe, RemoteAdminScanPipe,
//                        RemoteAdminScheduleScanPipe, RemoteAdminOptionsPipe,
//                        RemoteAdminLogPipe each answering
//
// Each step passes, fails (with a plain fix text) or is skipped when an
// earlier failure makes it meaningless (nothing past an unreachable daemon
// or a refused logon; no service without the service manager; no pipe
// without a running agent). docs/console-programs.md lists the steps and
// their fixes.
//
// The audit leaves the host as it was: it pins no certificate that is not
// pinned already (the logon does, as every console connection does), logs
// on at most once (a refused logon slows later ones from this host a
// little, as any failed logon does), removes its probe file, and probes
// each pipe with the opening command that asks the agent to drop the
// connection without acting (SCommand 1): no scan, schedule, option or
// spy operation is ever started. A pipe busy with another console counts
// as answering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostaudit {

enum class StepId {
  kResolve,
  kDaemon,
  kCertificate,
  kLogon,
  kAdminShare,
  kServiceManager,
  kAgentService,
  kVersionPipe,
  kScanPipe,
  kSchedulePipe,
  kOptionsPipe,
  kLogPipe,
};

enum class StepResult { kPending, kPassed, kFailed, kSkipped };

struct AuditStep {
  StepId id;
  std::string title;  // "Name resolution", "RemoteAdminScanPipe", ...
  StepResult result = StepResult::kPending;
  std::string detail;  // what was found (or why it was skipped)
  std::string fix;     // failed steps: what to do about it
};

struct AuditReport {
  std::string host;     // the audited host, upper case
  std::string console;  // the computer name of the host that audits
  std::vector<AuditStep> steps;

  // True when every step passed.
  bool AllPassed() const;
  size_t Count(StepResult result) const;
  // The first failed step, or null.
  const AuditStep* FirstFailure() const;
};

// A report for `host` with every step pending, in order.
AuditReport PendingReport(const std::string& host);

// Told after each step; runs on the auditing thread.
class AuditObserver {
 public:
  virtual ~AuditObserver() = default;
  virtual void StepFinished(const AuditReport& report, size_t index) = 0;
};

struct AuditOptions {
  // How long a busy pipe instance is waited for before it counts as busy.
  uint32_t pipe_wait_ms = 2000;
  // How long the agent may take to drop the probing connection.
  uint32_t pipe_answer_ms = 5000;
};

// Audits `host` from the current host; blocks until every step is done
// (seconds, more for a host that does not answer at all). `observer` may
// be null. Without a current host every step fails at the first.
AuditReport RunAudit(const std::string& host, const AuditOptions& options = {},
                     AuditObserver* observer = nullptr);

// The report as text for a terminal (HostAudit.exe --text):
//
//   Host Audit of PC7 from CONSOLE
//
//     [ OK ] Name resolution       PC7 is 127.0.0.1:40123 (host map)
//     [FAIL] Host daemon           nothing answers at 127.0.0.1:40123 ...
//            Fix: Start the host daemon of PC7 ...
//     [SKIP] Certificate           the host daemon did not answer
//
//   1 step failed, 1 passed, 10 skipped.
std::string FormatReport(const AuditReport& report);
// Its parts: the heading, one step (two lines with a fix), the summary.
std::string FormatHeading(const AuditReport& report);
std::string FormatStep(const AuditStep& step);
std::string FormatSummary(const AuditReport& report);

// "OK", "FAIL", "SKIP", "..." for a result.
const char* ResultWord(StepResult result);

// The host named by the parameters the console passes: "-" + host + "#VX"
// ("-PC7#VX"), or a plain host name ("PC7"). Surrounding blanks are
// ignored; "#VX" compares without regard to case. False for anything else:
// empty, "-PC7" without "#VX", "PC7#VX" without "-", a name with blanks,
// backslashes, slashes, colons or control characters, or longer than 255.
bool ParseAuditParameters(std::string_view parameters, std::string* host);

}  // namespace hostaudit
