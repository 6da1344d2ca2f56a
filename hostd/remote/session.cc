// Requests of a remote session other than file operations: logon, share
// connection, named pipes, the service manager.
#include "hostd/remote/session.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "hostd/remote/accounts.h"
#include "hostd/remote/log_text.h"
#include "hostd/remote/share_path.h"
#include "platform/error.h"
#include "platform/pipe.h"
#include "platform/service.h"
#include "platform/strings.h"

namespace hostd::remote {
namespace pr = platform::remote;
namespace {

// A service-manager conversation through the host's run/scm.sock.
ScmHandler LocalScmHandler() {
  // The lambda holds the shared transport, so the transport lives as long as any copy of the
  // handler. A failed connect returns null, and Scm answers that with the last error.
  std::shared_ptr<platform::ScmTransport> t = platform::ConnectLocalScm();
  if (!t) return nullptr;
  return [t](const std::string& request, std::string* reply) { return t->RoundTrip(request, reply); };
}

}  // namespace

// A zero code would read as success in Reply, so it becomes a general failure; this happens, for
// example, when the last error was never set.
std::string Server::Session::Error(uint32_t code) {
  return Reply(code == 0 ? platform::kErrorGenFailure : code);
}

std::string Server::Session::LastError() { return Error(platform::GetLastError()); }

bool Server::Session::LocalPath(const std::string& rel, bool wild, std::string* win) {
  return SharePathToLocal(server.host_, rel, wild, win);
}

// The first byte is the operation. Logon is taken before the user check so that it is the one
// request an anonymous session may make.
std::string Server::Session::Handle(const std::string& body) {
  pr::WireReader r(body);
  uint8_t op;
  if (!r.U8(&op)) return Error(platform::kErrorInvalidParameter);
  if (op == pr::kOpLogon) return Logon(r);
  // Nothing is served without a session.
  if (user.empty()) return Error(platform::kErrorAccessDenied);
  switch (op) {
    // A share name is read up to 256 bytes, with nothing after it. IPC$ is granted to any
    // logged-on user and ADMIN$ only to administrators; any other name is refused as a bad net
    // name. Names compare case-insensitively.
    case pr::kOpTreeConnect: {
      std::string share;
      if (!r.Str(&share, 256) || !r.AtEnd()) return Error(platform::kErrorInvalidParameter);
      if (platform::EqualsIgnoreCase(share, "IPC$")) return Reply(0);
      if (!platform::EqualsIgnoreCase(share, "ADMIN$")) return Error(platform::kErrorBadNetName);
      if (!admin) {
        server.Log("peer " + peer + ": user " + PrintableText(user) +
                   " refused ADMIN$ (not an administrator)");
        return Error(platform::kErrorAccessDenied);
      }
      return Reply(0);
    }
    case pr::kOpPipeWait:
    case pr::kOpPipeOpen:
      return Pipe(op, r);
    case pr::kOpScmOpen:
    case pr::kOpScmCall:
      return Scm(op, r);
    default:
      break;
  }
  // File operations form a contiguous opcode range and require an administrator, whether or not
  // ADMIN$ was connected.
  if (op >= pr::kOpOpen && op <= pr::kOpSetExecutable) {
    if (!admin) return Error(platform::kErrorAccessDenied);
    return FileOp(op, r);
  }
  return Error(platform::kErrorInvalidFunction);
}

// The accounts file is loaded again on every logon, so changes to it apply at once. The throttle's
// result and the fixed delay below come before the answer, in that order.
std::string Server::Session::Logon(pr::WireReader& r) {
  std::string name, password;
  if (!r.Str(&name, 256) || !r.Str(&password, 1024) || !r.AtEnd())
    return Error(platform::kErrorInvalidParameter);
  // Guesses wait their turn per peer and per account.
  auto start = server.throttle_.Admit(peer, name, LogonThrottle::Clock::now());
  if (start > LogonThrottle::Clock::now()) {
    server.Log("peer " + peer + ": logon for user '" + PrintableText(name) + "' held back after failures");
    std::this_thread::sleep_until(start);
  }
  std::string error;
  AccountsFile accounts;
  // A file that cannot be loaded is only logged; the check still runs and its answer goes back as
  // usual.
  if (!AccountsFile::Load(server.host_.AccountsFile(), &accounts, &error)) server.Log("accounts: " + error);
  std::optional<Account> account = server.logons_.Check(accounts, name, password);
  // The outcome is recorded after the check, so a success clears that peer's back-off and each
  // failure extends the next wait.
  server.throttle_.Record(peer, name, account.has_value(), LogonThrottle::Clock::now());
  if (!account) {
    server.Log("peer " + peer + ": logon failure for user '" + PrintableText(name) + "'" +
               (accounts.Find(name) ? "" : " (no such account)"));
    // The same fixed delay applies whether or not the name exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(server.options_.failed_logon_delay_ms));
    // A failed logon on a session that had already logged on also drops its earlier identity and
    // rights.
    user.clear();
    groups.clear();
    admin = false;
    return Error(platform::kErrorLogonFailure);
  }
  user = account->name;
  groups = account->groups;
  admin = IsAdministrator(account->groups);
  pr::WireWriter w;
  // The reply carries 1 when the account is an administrator and 0 otherwise.
  w.U32(admin ? 1 : 0);
  return Reply(0, w.data());
}

std::string Server::Session::Pipe(uint8_t op, pr::WireReader& r) {
  std::string name;
  uint32_t wait_ms = 0;
  // Only PipeWait carries a U32 time-out; any trailing bytes make the request invalid.
  if (!r.Str(&name, 256) || (op == pr::kOpPipeWait && !r.U32(&wait_ms)) || !r.AtEnd())
    return Error(platform::kErrorInvalidParameter);
  // A pipe's server acts on what its clients send (the agent deletes files
  // and records versions on request), so only the groups the daemon allows
  // may reach one.
  bool allowed = false;
  // One case-insensitive match between an allowed group and the user's groups is enough; a user
  // with no groups is refused.
  for (const auto& g : server.options_.pipe_groups)
    for (const auto& mine : groups)
      if (platform::EqualsIgnoreCase(g, mine)) allowed = true;
  if (!allowed) {
    server.Log("peer " + peer + ": user " + PrintableText(user) + " refused pipe " + PrintableText(name) +
               " (not in a group allowed to pipes)");
    return Error(platform::kErrorAccessDenied);
  }
  // Rejecting separators and dot names keeps the name a single component under the pipe namespace.
  if (name.empty() || name.find_first_of("\\/") != std::string::npos || name == "." || name == "..")
    return Error(platform::kErrorInvalidName);
  if (op == pr::kOpPipeWait) {
    // The session's idle limit bounds how long a peer may hold a daemon
    // thread waiting.
    if (!platform::WaitNamedPipe("\\\\.\\pipe\\" + name, std::min(wait_ms, server.options_.idle_timeout_ms)))
      return LastError();
    return Reply(0);
  }
  LocalConnector connect = server.connector_;
  int fd = connect ? connect(server.host_, name) : platform::ConnectPipeSocket(server.host_, name);
  if (fd < 0) return LastError();
  // A non-negative relay_fd is what switches the session into relaying after this reply.
  relay_fd = fd;
  return Reply(0);
}

std::string Server::Session::Scm(uint8_t op, pr::WireReader& r) {
  if (!admin) {
    server.Log("peer " + peer + ": user " + PrintableText(user) +
               " refused the service manager (not an administrator)");
    return Error(platform::kErrorAccessDenied);
  }
  if (op == pr::kOpScmOpen) {
    if (!r.AtEnd()) return Error(platform::kErrorInvalidParameter);
    // Opening again replaces any earlier conversation of this session.
    scm = server.scm_sessions_ ? server.scm_sessions_() : LocalScmHandler();
    if (!scm) return LastError();
    return Reply(0);
  }
  std::string request;
  if (!r.Str(&request, server.options_.max_frame) || !r.AtEnd()) return Error(platform::kErrorInvalidParameter);
  // A call made before a successful ScmOpen gets invalid handle.
  if (!scm) return Error(platform::kErrorInvalidHandle);
  std::string reply;
  if (!scm(request, &reply)) return LastError();
  pr::WireWriter w;
  w.Str(reply);
  return Reply(0, w.data());
}

}  // namespace hostd::remote
