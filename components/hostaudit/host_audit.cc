/*
 * Audits, step by step, whether the console host can work with one client, recording each step as
 * passed, failed or skipped with a detail and a suggested fix. PendingReport lays out one pending
 * step per kSteps entry. Audit::Run then walks name resolution, the host daemon, the certificate
 * pin, the logon, ADMIN$, the service manager, the agent service and five agent pipes, each
 * recording its result through Finish, which also tells the optional observer. When a step that
 * later steps depend on fails, Run stops, and SkipRest marks what is still pending with the
 * reason. The Format functions render a report as text, and ParseAuditParameters extracts a host
 * name from a parameter string.
 */
#include "components/hostaudit/host_audit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "VXAgent/pipes/records.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/pipe.h"
#include "platform/remote_session.h"
#include "platform/service.h"
#include "platform/share.h"
#include "platform/strings.h"

namespace hostaudit {
namespace {

namespace rec = vxagent::records;
namespace remote = platform::remote;

// Name of the agent service that AgentService opens on the client.
constexpr const char* kAgentService = "VXAgent";
// The probe file at the root of ADMIN$, beside the console's own test file.
constexpr const char* kProbeFile = "HostAudit.tmp";

struct StepInfo {
  StepId id;
  const char* title;
};
// Index turns a StepId's value into a position in report_.steps, and PendingReport pushes entries
// in this array's order. Each entry must therefore sit at the position equal to its StepId's
// value. The pipe steps are titled by their pipe names.
constexpr StepInfo kSteps[] = {
    {StepId::kResolve, "Name resolution"},
    {StepId::kDaemon, "Host daemon"},
    {StepId::kCertificate, "Certificate"},
    {StepId::kLogon, "Logon"},
    {StepId::kAdminShare, "ADMIN$ write test"},
    {StepId::kServiceManager, "Service manager"},
    {StepId::kAgentService, "Agent service"},
    {StepId::kVersionPipe, rec::kCheckVersionPipe},
    {StepId::kScanPipe, rec::kScanPipe},
    {StepId::kSchedulePipe, rec::kScheduleScanPipe},
    {StepId::kOptionsPipe, rec::kOptionsPipe},
    {StepId::kLogPipe, rec::kLogPipe},
};

// "The system cannot find the file specified. (2)"
std::string ErrorText(uint32_t code) {
  return platform::TrimBlanks(platform::ErrorMessage(code)) + " (" + std::to_string(code) + ")";
}

// Keeps a fingerprint readable in a detail line. Anything longer than 23 characters becomes its
// first 23 plus "...", so a 40-character one shows as 26.
std::string ShortFingerprint(const std::string& fp) { return fp.size() > 23 ? fp.substr(0, 23) + "..." : fp; }

// Single-use state for one Run. Earlier steps fill probe_, self_ and scm_ for later ones to read,
// so the step order in Run is a requirement.
class Audit {
 public:
  // host_ is copied from the report, where PendingReport has upper-cased it. Every message and
  // remote call uses that form.
  Audit(const std::string& host, const AuditOptions& options, AuditObserver* observer)
      : options_(options), observer_(observer), report_(PendingReport(host)) {
    host_ = report_.host;
  }

  // InstallRemoteAccess is called before any remote call below. The console's computer name goes
  // into the report first so that messages can name it.
  AuditReport Run() {
    platform::Host* self = platform::Host::Current();
    if (!self) {
      Fail(StepId::kResolve, "this program runs on no host (VX_HOST_ROOT is not set)",
           "Start HostAudit from the console, or set VX_HOST_ROOT to the console host's folder.");
      SkipRest("there is no console host to audit from");
      return report_;
    }
    self_ = self;
    report_.console = self->computer_name();
    platform::InstallRemoteAccess();

    // Daemon runs only when Resolve passed. Otherwise it stays pending and SkipRest marks it. The
    // reason names whichever of the two failed.
    if (!Resolve() || !Daemon()) {
      SkipRest(std::string("the ") + (Result(StepId::kResolve) == StepResult::kFailed ? "name" : "host daemon") +
               " step failed");
      return report_;
    }
    // Logon is not attempted when the pin check fails, and the skip reason is chosen by which of
    // the two stopped the run.
    bool pin_ok = Certificate();
    if (!pin_ok || !Logon()) {
      SkipRest(pin_ok ? "the logon failed" : "the certificate is not the pinned one");
      return report_;
    }
    // A failed share test does not stop the audit. Its result only decides whether AgentService
    // looks for the agent's program file.
    bool share = AdminShare();
    if (!ServiceManager()) {
      SkipRest("the service manager could not be opened");
      return report_;
    }
    if (!AgentService(share)) {
      SkipRest("the agent service step failed");
      return report_;
    }
    // Each pipe is tried whatever the others returned, and none of them ends the run.
    Pipe(StepId::kVersionPipe, rec::kCheckVersionPipe);
    Pipe(StepId::kScanPipe, rec::kScanPipe);
    Pipe(StepId::kSchedulePipe, rec::kScheduleScanPipe);
    Pipe(StepId::kOptionsPipe, rec::kOptionsPipe);
    Pipe(StepId::kLogPipe, rec::kLogPipe);
    return report_;
  }

 private:
  size_t Index(StepId id) const { return static_cast<size_t>(id); }
  StepResult Result(StepId id) const { return report_.steps[Index(id)].result; }

  // The entry is complete before the observer sees it, and the observer is given its position.
  // Steps are reported in Run's order, then the skipped ones in array order.
  void Finish(StepId id, StepResult result, std::string detail, std::string fix) {
    AuditStep& s = report_.steps[Index(id)];
    s.result = result;
    s.detail = std::move(detail);
    s.fix = std::move(fix);
    if (observer_) observer_->StepFinished(report_, Index(id));
  }
  bool Pass(StepId id, std::string detail) {
    Finish(id, StepResult::kPassed, std::move(detail), "");
    return true;
  }
  bool Fail(StepId id, std::string detail, std::string fix) {
    Finish(id, StepResult::kFailed, std::move(detail), std::move(fix));
    return false;
  }
  // Passed and failed entries keep their results. Only pending ones become skipped, and each one
  // also notifies the observer.
  void SkipRest(const std::string& why) {
    for (size_t i = 0; i < report_.steps.size(); ++i)
      if (report_.steps[i].result == StepResult::kPending)
        Finish(report_.steps[i].id, StepResult::kSkipped, "not tried: " + why, "");
  }

  std::string HostMapFile() const { return self_->root() + "/host.ini"; }
  std::string Where() const { return probe_.address + ":" + std::to_string(probe_.port); }

  // One probe serves three steps: Daemon and Certificate read the same probe_ without probing
  // again. A false return from ProbeHost is reported as the console host being unreadable.
  bool Resolve() {
    if (!remote::ProbeHost(host_, &probe_)) {
      return Fail(StepId::kResolve, "the console host cannot be read", "Start HostAudit from the console.");
    }
    if (!probe_.resolved) {
      return Fail(StepId::kResolve,
                  host_ + " is not in the host map of " + report_.console + " and DNS does not know it",
                  "Check the spelling of the name, or add the line \"" + host_ +
                      " = address:port\" to the [hosts] section of " + HostMapFile() + ".");
    }
    // Says whether the address came from the host map or from DNS with the default port.
    return Pass(StepId::kResolve, host_ + " is " + Where() +
                                      (probe_.in_host_map ? " (host map)" : " (DNS, the default port)"));
  }

  // The checks run in order from the network up: something answers, it greets, it accepts a
  // session, and it is the host asked for. For example, a map line that gives PC2 the port of
  // PC3's daemon fails only at the last check.
  bool Daemon() {
    if (!probe_.answered) {
      std::string detail = "nothing answers at " + Where();
      if (probe_.error) detail += ": " + ErrorText(probe_.error);
      return Fail(StepId::kDaemon, detail,
                  "Start the host daemon of " + host_ + " (vxhostd --root <its folder> --daemon) and make sure "
                  "it listens on port " + std::to_string(probe_.port) +
                  (probe_.in_host_map ? ", the port of " + host_ + " in " + HostMapFile() : std::string()) + ".");
    }
    if (!probe_.greeted) {
      return Fail(StepId::kDaemon, "a program at " + Where() + " completed the handshake but sent no greeting",
                  "Check that the port of " + host_ + " belongs to its host daemon (vxhostd), not another program.");
    }
    if (probe_.refusal != 0) {
      return Fail(StepId::kDaemon,
                  "the daemon at " + Where() + " refuses a session: " +
                      (probe_.message.empty() ? ErrorText(probe_.refusal) : probe_.message),
                  "Wait until other operations of this console on " + host_ +
                      " have ended, or raise the daemon's --max-sessions-per-peer.");
    }
    // Compared regardless of case because host_ is upper-cased while the daemon reports its own
    // spelling.
    if (!platform::EqualsIgnoreCase(probe_.name, host_)) {
      return Fail(StepId::kDaemon, "the daemon at " + Where() + " is the host " + probe_.name + ", not " + host_,
                  "The address of " + host_ + " in " + HostMapFile() + " points to another host: correct its port.");
    }
    return Pass(StepId::kDaemon, "vxhostd answers at " + Where() + " as " + probe_.name);
  }

  bool Certificate() {
    const std::string known = self_->TlsDir() + "/known_hosts";
    switch (probe_.pin) {
      case remote::PinResult::kMatched:
        return Pass(StepId::kCertificate, "matches the pin in " + known + " (" + ShortFingerprint(probe_.fingerprint) + ")");
      case remote::PinResult::kFirstUse:
        // A first use passes, because the logon that follows pins the certificate.
        return Pass(StepId::kCertificate, "not pinned yet: the logon below pins " +
                                              ShortFingerprint(probe_.fingerprint) + " as every first connection does");
      case remote::PinResult::kChanged:
        return Fail(StepId::kCertificate,
                    host_ + " presents " + ShortFingerprint(probe_.fingerprint) + ", but " +
                        ShortFingerprint(probe_.pinned_fingerprint) + " is pinned in " + known,
                    "If " + host_ + " was set up again, remove its line from " + known +
                        "; the next connection pins the new certificate. Otherwise another machine answers "
                        "under its name: check its address in " + HostMapFile() + ".");
      case remote::PinResult::kError:
        break;
    }
    // kError, and any value the switch does not return for, ends here.
    return Fail(StepId::kCertificate, "the pin could not be read", "Check that " + known + " is readable.");
  }

  bool Logon() {
    const std::string saved = self_->root() + "/credentials";
    remote::Credentials creds;
    if (!remote::LoadSavedCredentials(*self_, host_, &creds)) {
      return Fail(StepId::kLogon, "the console has no saved credentials for " + host_ + " (" + saved + ")",
                  "In the console's Options tab choose \"Ask Password while connecting to Clients\" and connect "
                  "to " + host_ + " once with the password of its Administrator: it is saved when it works.");
    }
    // Cleared so that an error left by earlier calls is not taken as the reason Open failed.
    platform::SetLastError(0);
    std::unique_ptr<remote::Connection> session = remote::Connection::Open(host_, creds);
    // Three failures are told apart by the last error: a refused password, a host that takes no
    // more sessions from this console, and anything else with the remote detail appended.
    if (!session) {
      uint32_t error = platform::GetLastError();
      if (error == platform::kErrorLogonFailure) {
        return Fail(StepId::kLogon,
                    host_ + " refused the logon of " + creds.user +
                        " with the saved password: the password was changed, or the account is gone",
                    "In the console's Options tab choose \"Ask Password while connecting to Clients\" and connect "
                    "to " + host_ + " again with the account's current password; it replaces the saved one in " +
                        saved + ".");
      }
      if (error == platform::kErrorRequestNotAccepted) {
        return Fail(StepId::kLogon, host_ + " takes no more sessions from this console",
                    "Wait until other operations on " + host_ + " have ended and run the audit again.");
      }
      std::string detail = "the logon of " + creds.user + " failed: " + ErrorText(error);
      if (!remote::LastRemoteDetail().empty()) detail += "; " + remote::LastRemoteDetail();
      return Fail(StepId::kLogon, detail, "Run the audit again; if it fails the same way, restart the host daemon of " +
                                              host_ + ".");
    }
    if (!session->administrator()) {
      return Fail(StepId::kLogon, creds.user + " logged on, but is no member of the Administrators group of " + host_,
                  "Save the credentials of an administrator of " + host_ +
                      " (connect once with \"Ask Password while connecting to Clients\").");
    }
    // The credentials are handed to the shared client for host_ only after the account has proved
    // to be an administrator. The session itself ends with this function.
    remote::Client::Get().SetCredentials(host_, creds);
    return Pass(StepId::kLogon, creds.user + " logged on as an administrator with the saved password");
  }

  bool AdminShare() {
    // ADMIN$ is the client's Windows folder. The probe has to be written there because the console
    // copies the agent through this share.
    const std::string share = "\\\\" + host_ + "\\ADMIN$";
    uint32_t rc = platform::ConnectShare(share, 0);
    if (rc != 0) {
      return Fail(StepId::kAdminShare, "the share " + share + " could not be connected: " + ErrorText(rc),
                  rc == platform::kErrorAccessDenied
                      ? "Save the credentials of an administrator of " + host_ + "."
                      : "Run the audit again; if it fails the same way, restart the host daemon of " + host_ + ".");
    }
    const std::string probe = share + "\\" + kProbeFile;
    const std::string content = "HostAudit of " + host_ + " from " + report_.console + "\r\n";
    std::string back;
    if (!platform::WriteStringToFile(probe, content)) {
      uint32_t error = platform::GetLastError();
      return Fail(StepId::kAdminShare, "the probe file " + probe + " could not be written: " + ErrorText(error),
                  "The console copies the agent through this share: make " + host_ +
                      "'s Windows folder (C:\\WINDOWS) writable again, and remove a read-only " + kProbeFile +
                      " left there.");
    }
    // The read-back is checked before the delete but reported after it, so the probe file is
    // removed even when its bytes differ. A failed removal is reported ahead of a mismatch.
    bool read = platform::ReadFileToString(probe, &back) && back == content;
    if (!platform::DeleteFile(probe)) {
      uint32_t error = platform::GetLastError();
      return Fail(StepId::kAdminShare, "the probe file " + probe + " was written but not removed: " + ErrorText(error),
                  std::string("Remove ") + kProbeFile + " from " + host_ + "'s C:\\WINDOWS by hand; the console removes its "
                  "own test file the same way and fails when it cannot.");
    }
    if (!read) {
      return Fail(StepId::kAdminShare, "the probe file " + probe + " read back other bytes than were written",
                  "Check the disk of " + host_ + " and run the audit again.");
    }
    return Pass(StepId::kAdminShare, "wrote, read and removed " + probe);
  }

  bool ServiceManager() {
    platform::SetLastError(0);
    // scm_ stays open in the member for AgentService.
    scm_ = platform::OpenSCManagerA(host_, "", platform::SC_MANAGER_ALL_ACCESS);
    if (!scm_) {
      uint32_t error = platform::GetLastError();
      return Fail(StepId::kServiceManager, "the service manager of " + host_ + " could not be opened: " + ErrorText(error),
                  error == platform::kErrorAccessDenied
                      ? "Save the credentials of an administrator of " + host_ + "."
                      : "Restart the host daemon of " + host_ + ": it is " + host_ + "'s service manager.");
    }
    return Pass(StepId::kServiceManager, "opened with full access");
  }

  bool AgentService(bool share) {
    const std::string install = "Install the agent: \"Install/Update Client\" on the console's Scan tab (vxctl install " +
                                host_ + ").";
    platform::SetLastError(0);
    // Opened with query rights only, which is enough to read the service's status.
    platform::ScHandle service =
        platform::OpenServiceA(scm_, kAgentService, platform::SERVICE_QUERY_STATUS | platform::SERVICE_QUERY_CONFIG);
    if (!service) {
      uint32_t error = platform::GetLastError();
      if (error == platform::kErrorServiceDoesNotExist)
        return Fail(StepId::kAgentService, "the service VXAgent is not installed on " + host_, install);
      return Fail(StepId::kAgentService, "the service VXAgent could not be opened: " + ErrorText(error),
                  "Restart the host daemon of " + host_ + " and run the audit again.");
    }
    platform::SERVICE_STATUS status;
    if (!platform::QueryServiceStatus(service, &status)) {
      return Fail(StepId::kAgentService, "the state of VXAgent could not be read: " + ErrorText(platform::GetLastError()),
                  "Restart the host daemon of " + host_ + " and run the audit again.");
    }
    std::string program = "\\\\" + host_ + "\\ADMIN$\\System32\\VXAgent.exe";
    // Without a working share the program file cannot be looked for, and the pass message says it
    // was not checked. With the share, a missing file fails even when the service runs.
    bool present = share && platform::PathFileExists(program);
    if (share && !present) {
      return Fail(StepId::kAgentService,
                  "the service VXAgent is registered, but its program System32\\VXAgent.exe is missing", install);
    }
    if (status.dwCurrentState != platform::SERVICE_RUNNING) {
      // e.g. a stopped service whose exit code is nonzero shows the state name followed by "(exit
      // code N)".
      std::string detail = std::string("VXAgent is installed but ") + platform::ServiceStateName(status.dwCurrentState);
      if (status.dwWin32ExitCode) detail += " (exit code " + std::to_string(status.dwWin32ExitCode) + ")";
      return Fail(StepId::kAgentService, detail,
                  "Start it: the console restarts the agent at its next operation on " + host_ +
                      " (vxctl service " + host_ + " VXAgent start). If it stops again, read " + host_ +
                      "'s System32\\VXCEScheduleLog.txt.");
    }
    return Pass(StepId::kAgentService,
                std::string("VXAgent is running") + (share ? ", its program is in System32" : " (program not checked)"));
  }

  // Opens the pipe as a console does and sends the opening command that
  // asks the agent to drop the connection at once (SCommand 1); the agent
  // answers by disconnecting.
  void Pipe(StepId id, const char* name) {
    const std::string path = "\\\\" + host_ + "\\pipe\\" + name;
    const std::string restart = "Restart the agent (vxctl service " + host_ + " VXAgent stop, then start); if " +
                                "the pipe stays away, reinstall the agent with \"Install/Update Client\".";
    platform::SetLastError(0);
    // A timeout means every instance of the pipe is taken, which counts as a pass. A missing pipe
    // means the agent runs without serving it.
    if (!platform::WaitNamedPipe(path, options_.pipe_wait_ms)) {
      uint32_t error = platform::GetLastError();
      if (error == platform::kErrorSemTimeout) {
        Pass(id, "busy: another console is using it (a scan may be running)");
        return;
      }
      if (error == platform::kErrorFileNotFound) {
        Fail(id, "the agent runs but serves no pipe " + std::string(name), restart);
        return;
      }
      Fail(id, "the pipe could not be reached: " + ErrorText(error), restart);
      return;
    }
    platform::PipeClient pipe;
    if (!pipe.Open(path)) {
      uint32_t error = platform::GetLastError();
      if (error == platform::kErrorPipeBusy) {
        Pass(id, "busy: another console took it just now");
        return;
      }
      Fail(id, "the pipe could not be opened: " + ErrorText(error), restart);
      return;
    }
    rec::Bytes command = rec::Encode(rec::SCommand{1});
    uint32_t written = 0;
    // A short write counts as a failure, since the agent would not see a whole command.
    if (!pipe.Write(command.data(), static_cast<uint32_t>(command.size()), &written) || written != command.size()) {
      Fail(id, "the opening command could not be sent: " + ErrorText(platform::GetLastError()), restart);
      return;
    }
    pipe.Flush();
    // The agent drops the connection; a hung pipe thread never does. The
    // watchdog cancels the read after the answer time.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool timed_out = false;
    // The watchdog waits on a predicate, so an early done or a spurious wakeup does not cancel the
    // read. It captures locals by reference, so the join below must come before they go out of
    // scope.
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mu);
      if (!cv.wait_for(lock, std::chrono::milliseconds(options_.pipe_answer_ms), [&] { return done; })) {
        timed_out = true;
        pipe.Cancel();
      }
    });
    uint8_t buffer[rec::kReplyLineSize];
    uint32_t read = 0;
    // Blocks until the agent replies, disconnects or is cancelled. A failed read is the expected
    // disconnect, so only the timeout counts against the step.
    bool got = pipe.Read(buffer, sizeof buffer, &read);
    {
      // done is set under the lock before notifying, so the waiting predicate sees it.
      std::lock_guard<std::mutex> lock(mu);
      done = true;
    }
    cv.notify_all();
    watchdog.join();
    // Read without the lock: the join above orders the watchdog's write before this read.
    if (timed_out) {
      // Whole seconds from integer division, so 2500 ms is shown as "2 s".
      Fail(id, "opened, but the agent did not take the command within " + std::to_string(options_.pipe_answer_ms / 1000) +
                   " s",
           "The agent's pipe thread hangs. " + restart);
      return;
    }
    Pass(id, got ? "answers" : "answers (took the command and released the pipe)");
  }

  AuditOptions options_;
  AuditObserver* observer_;
  AuditReport report_;
  std::string host_;
  platform::Host* self_ = nullptr;
  remote::HostProbe probe_;
  platform::ScHandle scm_;
};

// Accepts 1 to 255 characters, with no \, /, :, # or any character up to and including space. "PC
// 3" and "\\PC3" are rejected.
bool PlainHostName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '#' || static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

}  // namespace

// Every step must have passed. A report with no steps also counts as all passed.
bool AuditReport::AllPassed() const { return Count(StepResult::kPassed) == steps.size(); }

size_t AuditReport::Count(StepResult result) const {
  size_t n = 0;
  for (const auto& s : steps) n += s.result == result;
  return n;
}

const AuditStep* AuditReport::FirstFailure() const {
  for (const auto& s : steps)
    if (s.result == StepResult::kFailed) return &s;
  return nullptr;
}

// console stays empty until Run fills it, and FormatHeading leaves out the "from" part while it is
// empty.
AuditReport PendingReport(const std::string& host) {
  AuditReport report;
  report.host = platform::ToUpperAscii(host);
  for (const StepInfo& info : kSteps) report.steps.push_back({info.id, info.title, StepResult::kPending, "", ""});
  return report;
}

AuditReport RunAudit(const std::string& host, const AuditOptions& options, AuditObserver* observer) {
  // The Audit object lives only for this call, and its report is returned by value.
  return Audit(host, options, observer).Run();
}

const char* ResultWord(StepResult result) {
  switch (result) {
    case StepResult::kPassed:
      return "OK";
    case StepResult::kFailed:
      return "FAIL";
    case StepResult::kSkipped:
      return "SKIP";
    case StepResult::kPending:
      break;
  }
  // Pending, or any value the switch does not return for, is shown as "...".
  return "...";
}

std::string FormatHeading(const AuditReport& report) {
  return "Host Audit of " + report.host + (report.console.empty() ? "" : " from " + report.console) + "\n\n";
}

std::string FormatStep(const AuditStep& step) {
  char head[96];
  // The result word is right-aligned in 4 columns and the title left-aligned in 28, e.g. "  [  OK]
  // Name resolution" followed by padding. Output longer than the 96-byte buffer is truncated by
  // snprintf. The Fix line's nine spaces line it up under the title column.
  std::snprintf(head, sizeof head, "  [%4s] %-28s ", ResultWord(step.result), step.title.c_str());
  std::string out = head + step.detail + "\n";
  if (!step.fix.empty()) out += "         Fix: " + step.fix + "\n";
  return out;
}

std::string FormatSummary(const AuditReport& report) {
  size_t failed = report.Count(StepResult::kFailed), passed = report.Count(StepResult::kPassed),
         skipped = report.Count(StepResult::kSkipped);
  if (report.AllPassed())
    return "\nAll " + std::to_string(passed) + " steps passed: the console can work with " + report.host + ".\n";
  // e.g. 1 failed, 4 passed and 7 skipped gives "1 step failed, 4 passed, 7 skipped.".
  return "\n" + std::to_string(failed) + (failed == 1 ? " step" : " steps") + " failed, " + std::to_string(passed) +
         " passed, " + std::to_string(skipped) + " skipped.\n";
}

std::string FormatReport(const AuditReport& report) {
  std::string out = FormatHeading(report);
  for (const AuditStep& s : report.steps) out += FormatStep(s);
  return out + FormatSummary(report);
}

// Takes either a plain name or the form "-NAME#VX". A leading '-' requires the "#VX" suffix, in
// any case, and both are stripped, so "-pc2#vx" yields "pc2". "-#VX" leaves an empty name, which
// is refused. *host is written only on success and is not upper-cased here.
bool ParseAuditParameters(std::string_view parameters, std::string* host) {
  std::string text = platform::TrimBlanks(parameters);
  std::string_view name = text;
  if (!name.empty() && name.front() == '-') {
    if (!platform::EndsWithIgnoreCase(name, "#VX")) return false;
    name = name.substr(1, name.size() - 4);
  }
  if (!PlainHostName(name)) return false;
  *host = std::string(name);
  return true;
}

}  // namespace hostaudit
