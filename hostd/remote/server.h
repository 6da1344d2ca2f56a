// Remote access to this host from other hosts: the daemon's TCP listener.
//
// Each TLS 1.3 connection is one session (docs/formats/remote-protocol.md).
// A session logs on with a user name and password checked against the
// host's accounts (logon.h); failed logons are answered only after a delay,
// slow down further guesses from the same peer or for the same account, and
// are logged. Members of Administrators reach the ADMIN$ share (the host's
// Windows folder, never anything outside it) and the service manager;
// members of the groups in `pipe_groups` (by default Administrators only)
// may open a named pipe, whose messages are then relayed both ways with
// their boundaries. Nothing is served without a logon.
//
// Connections that have not logged on yet are counted apart from those that
// have: the TLS handshake and the logon each have one deadline for the
// whole exchange, and when a peer holds too many such connections its
// oldest one is dropped for the new one, so a flood of connections that
// never log on cannot keep an administrator out or end the sessions that
// are logged on.
//
// A session that sends a malformed, oversized or truncated frame, stays
// idle too long or vanishes is logged and closed; the others go on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "hostd/remote/logon.h"
#include "platform/host.h"
#include "platform/internal/remote_wire.h"

namespace hostd::remote {

struct ServerOptions {
  std::string address = "0.0.0.0";            // listen address
  uint16_t port = 0;                          // 0 = any free port (see Server::port)
  uint32_t failed_logon_delay_ms = 1000;      // answer to a failed logon waits this long
  uint32_t max_frame = platform::remote::kDefaultMaxFrame;
  // Back-off after repeated failures (see LogonThrottle): the first wait
  // is failed_logon_delay_ms, doubled per further failure up to this.
  uint32_t max_logon_backoff_ms = 30000;
  uint32_t max_sessions = 512;                // in all
  uint32_t max_sessions_per_peer = 64;        // logged-on sessions per peer address
  uint32_t max_pending_per_peer = 32;         // connections not logged on yet, per peer
  uint32_t max_pending = 256;                 // connections not logged on yet, in all
  uint32_t idle_timeout_ms = 300000;          // between requests (not while relaying)
  uint32_t handshake_timeout_ms = 10000;      // for the whole TLS handshake
  uint32_t logon_timeout_ms = 30000;          // from the connection to a successful logon
  // Groups whose members may open named pipes (case-insensitive).
  std::vector<std::string> pipe_groups = {"Administrators"};
  uint32_t max_open_files = 256;              // per session
  // Receives one line per event worth keeping (refusals, failures, closes
  // after errors). Default: the debug output.
  std::function<void(const std::string&)> log;
};

// Connects the local end of a pipe relay: the named pipe `name` of `host`.
// Returns a connected socket or -1 with the last error set (2 no such
// pipe, 231 busy, ...). Without one, platform::ConnectPipeSocket.
using LocalConnector = std::function<int(const platform::Host& host, const std::string& name)>;

// One conversation with the host's service manager: answers a request body
// with a reply body (docs/formats/scm-protocol.md). Returns false with the
// last error set when the service manager cannot be reached.
using ScmHandler = std::function<bool(const std::string& request, std::string* reply)>;
// Makes a new conversation for a session; null with the last error set.
using ScmSessionFactory = std::function<ScmHandler()>;

class Server {
 public:
  Server(const platform::Host& host, ServerOptions options);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Loads the TLS identity, binds and starts accepting. False with a reason.
  bool Start(std::string* error);
  // The bound port (after Start).
  uint16_t port() const { return port_; }
  // Stops accepting, ends every session and waits for them.
  void Stop();

  void set_local_connector(LocalConnector c) { connector_ = std::move(c); }
  // Without a factory, sessions talk to the host's run/scm.sock.
  void set_scm_sessions(ScmSessionFactory f) { scm_sessions_ = std::move(f); }
  // Sessions now open.
  uint32_t session_count() const { return sessions_.load(); }

  // One session's state and request handling (session.h; internal, named
  // here for the fuzz target that drives it).
  struct Session;

 private:
  using Clock = std::chrono::steady_clock;
  // A connection as the listener sees it.
  struct Conn {
    std::string peer;
    uint64_t serial = 0;             // order of arrival
    bool logged_on = false;
    bool dropped = false;            // shut down by the listener
    Clock::time_point deadline;      // of the handshake or logon; max() once logged on
    const char* stage = "TLS handshake";
  };
  void AcceptLoop();
  // Registers a new connection, dropping the oldest pending one of the
  // peer (or of all) when there are too many. Under mu_.
  void AdmitLocked(int fd, const std::string& peer);
  void DropLocked(int fd, Conn& c, const char* why);
  // Shuts down connections whose deadline passed; returns the time to the
  // next deadline in ms (-1: none).
  int ExpireDeadlines();
  void SetStage(int fd, const char* stage, Clock::time_point deadline);
  // Counts `fd` as logged on; false when its peer already has the most
  // logged-on sessions allowed.
  bool MarkLoggedOn(int fd);
  void RunSession(int fd, std::string peer);
  void RelaySession(Session& s, platform::remote::TlsConnection& conn);
  void Log(const std::string& line) const;

  const platform::Host& host_;
  ServerOptions options_;
  LocalConnector connector_;
  ScmSessionFactory scm_sessions_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> sessions_{0};
  std::thread* accept_thread_ = nullptr;

  mutable std::mutex mu_;
  std::condition_variable idle_cv_;
  std::map<int, Conn> live_;
  std::map<std::string, uint32_t> pending_per_peer_, logged_per_peer_;
  uint32_t pending_ = 0;
  uint64_t next_serial_ = 0;

  LogonChecker logons_;
  LogonThrottle throttle_;

  // Files being created or replaced through the share, by lower-case
  // Windows path: the sharing mode their writer granted. Until the writer
  // closes it the name shows the old file (or none), yet other openers are
  // refused as the writer's sharing mode says.
  std::mutex writes_mu_;
  std::map<std::string, uint32_t> pending_writes_;

  friend struct Session;
};

// Runs the remote access server of `host` on `port` until SIGINT or
// SIGTERM; prints "listening on ADDRESS:PORT" once ready. Returns the
// process exit code.
int Serve(const platform::Host& host, ServerOptions options);

}  // namespace hostd::remote
