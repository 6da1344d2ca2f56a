/*
 * Start builds the TLS context and the listening socket and runs AcceptLoop on its own thread.
 * Each accepted socket gets a Conn in live_ and a detached thread running RunSession. Under mu_,
 * live_ and the pending and logged-on counters follow every connection from accept through logon
 * to its end. AcceptLoop also drops connections past their deadline, and AdmitLocked sheds the
 * oldest pending ones at the limits; both shut the socket so the session thread's reads fail. Stop
 * wakes the loop through wake_fd_, shuts every live socket and waits on idle_cv_ until sessions_
 * is zero. RelaySession copies messages between the peer and a session's local socket once the
 * session asks for it.
 */
#include "hostd/remote/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <span>
#include <vector>

#include "hostd/remote/log_text.h"
#include "hostd/remote/session.h"
#include "hostd/remote/tls_identity.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/pipe.h"
#include "platform/service.h"
#include "platform/strings.h"

namespace hostd::remote {
namespace pr = platform::remote;
namespace {

// Local pipe messages are bounded by the socket send buffer (about 200 KB).
constexpr size_t kRelayBuffer = 1024 * 1024;

std::string PeerText(const sockaddr_storage& ss) {
  // The result is the numeric address only, without the port, or "?" for any other family.
  char buf[INET6_ADDRSTRLEN] = "?";
  if (ss.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
  else if (ss.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, buf, sizeof buf);
  return buf;
}

}  // namespace

Server::Server(const platform::Host& host, ServerOptions options)
    : host_(host),
      options_(std::move(options)),
      throttle_(options_.failed_logon_delay_ms, options_.max_logon_backoff_ms) {}

Server::~Server() {
  // Stop comes first, so no session still uses ctx_ when it is freed.
  Stop();
  if (ctx_) SSL_CTX_free(ctx_);
}

void Server::Log(const std::string& line) const {
  // A custom sink gets the raw line; only the debug output is escaped here.
  if (options_.log)
    options_.log(line);
  else
    platform::OutputDebugString("remote: " + PrintableText(line));
}

bool Server::Start(std::string* error) {
  // A peer that vanishes must cost its session, never the daemon.
  ::signal(SIGPIPE, SIG_IGN);
  std::string tls = host_.TlsDir();
  if (!EnsureTlsIdentity(tls, host_.computer_name(), error)) return false;
  ctx_ = pr::NewServerContext(TlsCertificateFile(tls), TlsKeyFile(tls), error);
  if (!ctx_) return false;

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1) {
    if (error) *error = "bad listen address '" + options_.address + "'";
    return false;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    if (error) *error = options_.address + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Read back from the socket, so that with options_.port 0 port_ holds the port the system
  // picked.
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // A non-null accept_thread_ is what Stop takes for "started".
  accept_thread_ = new std::thread([this] { AcceptLoop(); });
  return true;
}

void Server::Stop() {
  // Returns at once when the server was never started or has already stopped.
  if (!accept_thread_) return;
  stopping_ = true;
  char c = 1;
  ssize_t ignored = ::write(wake_fd_[1], &c, 1);
  (void)ignored;
  // The accept thread is joined first, so no session can be added while the live ones are waited
  // for.
  accept_thread_->join();
  delete accept_thread_;
  accept_thread_ = nullptr;
  {
    std::unique_lock<std::mutex> lock(mu_);
    for (auto& [fd, unused] : live_) ::shutdown(fd, SHUT_RDWR);
    // The wait releases mu_, so the ending sessions can do their own cleanup under it.
    idle_cv_.wait(lock, [this] { return sessions_.load() == 0; });
  }
  ::close(listen_fd_);
  ::close(wake_fd_[0]);
  ::close(wake_fd_[1]);
  listen_fd_ = wake_fd_[0] = wake_fd_[1] = -1;
}

void Server::AcceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    // The poll sleeps no longer than the earliest pending deadline, or without limit when there is
    // none.
    int timeout = ExpireDeadlines();
    int rc = ::poll(p, 2, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      Log(std::string("accept: poll: ") + std::strerror(errno));
      return;
    }
    // A byte on the wake pipe means Stop was called.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        Log(std::string("accept: ") + std::strerror(errno));
        // Out of descriptors: back off rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    std::string peer = PeerText(ss);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Counted before the thread exists, so Stop waits for this session too.
      ++sessions_;
      AdmitLocked(fd, peer);
    }
    try {
      std::thread([this, fd, peer] { RunSession(fd, peer); }).detach();
    } catch (...) {
      Log("peer " + peer + ": no thread for the session; closed");
      std::lock_guard<std::mutex> lock(mu_);
      auto it = live_.find(fd);
      if (it != live_.end()) {
        if (!it->second.dropped && --pending_per_peer_[peer] == 0) pending_per_peer_.erase(peer);
        if (!it->second.dropped) --pending_;
        live_.erase(it);
      }
      ::close(fd);
      --sessions_;
      idle_cv_.notify_all();
    }
  }
}

// The caller holds mu_. Both limits are at least 1. With max_pending_per_peer 2 and two pending
// connections from the peer, its oldest is dropped and the new one admitted. When none can be
// dropped, the new one is still admitted.
void Server::AdmitLocked(int fd, const std::string& peer) {
  // The oldest pending connection of the peer makes room (or of anyone,
  // when all pending places are taken).
  auto shed = [&](bool same_peer) {
    auto oldest = live_.end();
    for (auto it = live_.begin(); it != live_.end(); ++it) {
      const Conn& c = it->second;
      if (c.logged_on || c.dropped || (same_peer && c.peer != peer)) continue;
      // live_ is ordered by descriptor, so age comes from serial.
      if (oldest == live_.end() || c.serial < oldest->second.serial) oldest = it;
    }
    if (oldest != live_.end())
      DropLocked(oldest->first, oldest->second, "dropped for a newer connection (too many not logged on)");
  };
  if (pending_per_peer_[peer] >= std::max<uint32_t>(1, options_.max_pending_per_peer)) shed(true);
  if (pending_ >= std::max<uint32_t>(1, options_.max_pending)) shed(false);
  Conn c;
  c.peer = peer;
  c.serial = next_serial_++;
  // The first deadline covers the TLS handshake, counted from accept.
  c.deadline = Clock::now() + std::chrono::milliseconds(options_.handshake_timeout_ms);
  live_[fd] = c;
  ++pending_;
  ++pending_per_peer_[peer];
}

void Server::DropLocked(int fd, Conn& c, const char* why) {
  // Repeated drops do nothing, so counts are lowered once. The Conn stays in live_ with its
  // descriptor open; its session thread removes it.
  if (c.dropped) return;
  c.dropped = true;
  if (!c.logged_on) {
    --pending_;
    if (--pending_per_peer_[c.peer] == 0) pending_per_peer_.erase(c.peer);
  }
  Log("peer " + c.peer + ": " + why + " during the " + c.stage + "; closed");
  // The session's thread sees its reads fail and ends.
  ::shutdown(fd, SHUT_RDWR);
}

// Returns the poll timeout in ms: -1 with no deadline, else the time to the earliest one plus 1
// (2.4 ms left gives 3), at most 60000. The added millisecond keeps truncation from waking the
// loop just before the deadline.
int Server::ExpireDeadlines() {
  std::lock_guard<std::mutex> lock(mu_);
  Clock::time_point now = Clock::now(), next = Clock::time_point::max();
  for (auto& [fd, c] : live_) {
    if (c.logged_on || c.dropped) continue;
    if (c.deadline <= now)
      DropLocked(fd, c, "time limit reached");
    else
      next = std::min(next, c.deadline);
  }
  if (next == Clock::time_point::max()) return -1;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
  return static_cast<int>(std::min<int64_t>(ms, 60000));
}

void Server::SetStage(int fd, const char* stage, Clock::time_point deadline) {
  // The listener wakes for the earlier deadline it knew and then sees this one.
  std::lock_guard<std::mutex> lock(mu_);
  auto it = live_.find(fd);
  // Logged-on connections keep their unlimited deadline.
  if (it == live_.end() || it->second.logged_on) return;
  it->second.stage = stage;
  it->second.deadline = deadline;
}

// False when the connection was dropped or its peer already has max_sessions_per_peer logged-on
// sessions. Otherwise the connection moves from the pending counts to the logged-on count, and its
// deadline becomes unlimited so ExpireDeadlines skips it. A repeated call returns true without
// counting again.
bool Server::MarkLoggedOn(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = live_.find(fd);
  if (it == live_.end() || it->second.dropped) return false;
  Conn& c = it->second;
  if (c.logged_on) return true;
  if (logged_per_peer_[c.peer] >= options_.max_sessions_per_peer) {
    // The lookup above may have created a zero entry; it is not left behind.
    if (logged_per_peer_[c.peer] == 0) logged_per_peer_.erase(c.peer);
    return false;
  }
  c.logged_on = true;
  c.deadline = Clock::time_point::max();
  --pending_;
  if (--pending_per_peer_[c.peer] == 0) pending_per_peer_.erase(c.peer);
  ++logged_per_peer_[c.peer];
  return true;
}

void Server::RunSession(int fd, std::string peer) {
  const Clock::time_point connected = Clock::now();
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // The first keepalive probe goes out after 30 s of silence, then every 10 s; after 3 unanswered
  // probes the connection is given up.
  int idle = 30, intvl = 10, cnt = 3;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt);
  // A peer that stops reading must not hold the thread forever.
  timeval snd{};
  // The idle limit is rounded down to seconds plus one, so 2500 ms gives 3 s.
  snd.tv_sec = options_.idle_timeout_ms / 1000 + 1;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);

  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  {
    // The TLS connection lives only in this block, so it is gone before OPENSSL_thread_stop.
    pr::TlsConnection conn(ssl, fd);
    // Each read is bounded too, so that a thread never outlives a missed
    // deadline for long.
    conn.SetReceiveTimeout(options_.handshake_timeout_ms);
    if (SSL_accept(ssl) != 1) {
      bool dropped;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // A drop has already been logged by DropLocked.
        dropped = live_[fd].dropped;
      }
      if (!dropped) Log("peer " + peer + ": TLS handshake failed: " + pr::OpenSslErrorText() + "; closed");
    } else {
      bool refused;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto lp = logged_per_peer_.find(peer);
        // sessions_ already counts this session, hence the strict comparison with max_sessions.
        refused = (lp != logged_per_peer_.end() && lp->second >= options_.max_sessions_per_peer) ||
                  sessions_.load() > options_.max_sessions;
      }
      // The logon deadline is counted from the connection, not from the end of the handshake.
      SetStage(fd, "logon", connected + std::chrono::milliseconds(options_.logon_timeout_ms));
      if (refused) {
        Log("peer " + peer + ": too many sessions; refused");
        pr::WireWriter w;
        // The refusal has the shape of the hello below: a status, the computer name and a text.
        w.U32(platform::kErrorRequestNotAccepted).Str(host_.computer_name()).Str("too many sessions from this peer");
        conn.WriteFrame(w.data());
      } else {
        pr::WireWriter hello;
        hello.U32(0).Str(host_.computer_name()).Str("");
        Session s(*this, conn, peer);
        bool counted = false;
        if (conn.WriteFrame(hello.data())) {
          // After the hello, each read waits up to the idle limit.
          conn.SetReceiveTimeout(options_.idle_timeout_ms);
          while (!stopping_) {
            std::string body;
            pr::FrameStatus st = conn.ReadFrame(&body, options_.max_frame);
            if (st == pr::FrameStatus::kClosed) break;
            if (st != pr::FrameStatus::kOk) {
              Log("peer " + peer + ": " + pr::FrameStatusName(st) + "; session closed");
              break;
            }
            std::string reply = s.Handle(body);
            // The first reply after Handle sets a user counts the logon. If counting is refused,
            // an error frame goes out instead of the reply and the session ends.
            if (!counted && !s.user.empty()) {
              if (!MarkLoggedOn(fd)) {
                Log("peer " + peer + ": too many sessions; logon of " + PrintableText(s.user) + " refused");
                conn.WriteFrame(s.Error(platform::kErrorRequestNotAccepted));
                break;
              }
              counted = true;
            }
            if (!conn.WriteFrame(reply)) {
              Log("peer " + peer + ": reply not delivered; session closed");
              break;
            }
            // A relay that Handle set up starts only after its reply has been sent.
            if (s.relay_fd >= 0) {
              RelaySession(s, conn);
              break;
            }
          }
        }
      }
    }
    // Logged-on connections give back their logged-on count. Pending ones not yet dropped give
    // back their pending counts; dropped ones already did in DropLocked.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = live_.find(fd);
    if (it != live_.end()) {
      Conn& c = it->second;
      if (c.logged_on) {
        if (--logged_per_peer_[peer] == 0) logged_per_peer_.erase(peer);
      } else if (!c.dropped) {
        --pending_;
        if (--pending_per_peer_[peer] == 0) pending_per_peer_.erase(peer);
      }
      live_.erase(it);
    }
  }
  // Free this thread's OpenSSL state now: the process may end as soon as
  // Stop has seen the last session go.
  OPENSSL_thread_stop();
  // The last step: once sessions_ reaches zero, Stop may return and the Server go away.
  std::lock_guard<std::mutex> lock(mu_);
  --sessions_;
  idle_cv_.notify_all();
}

void Server::RelaySession(Session& s, pr::TlsConnection& conn) {
  int local = s.relay_fd;
  // Only the pages a message touches become resident.
  std::unique_ptr<char[]> storage(new char[kRelayBuffer]);
  std::span<char> buf(storage.get(), kRelayBuffer);
  // A frame that has begun must complete within the idle limit; between
  // messages the relay waits as long as both ends live.
  conn.SetReceiveTimeout(options_.idle_timeout_ms);
  std::string why;
  while (!stopping_) {
    pollfd p[2] = {{conn.fd(), POLLIN, 0}, {local, POLLIN, 0}};
    // Bytes already decrypted inside TLS may never make the socket readable again, so the poll
    // must not wait while any are buffered.
    int timeout = conn.HasBuffered() ? 0 : -1;
    // Each message is usually answered at once from the other side: look
    // for it a little before sleeping (see PollSpinning).
    int rc = pr::PollSpinning(p, 2, timeout, pr::kRelaySpinUs);
    if (rc < 0) {
      if (errno == EINTR) continue;
      why = std::string("poll: ") + std::strerror(errno);
      break;
    }
    // Each frame from the peer goes to the local end as one message; a partial send ends the
    // relay.
    if (conn.HasBuffered() || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::string body;
      pr::FrameStatus st = conn.ReadFrame(&body, options_.max_frame);
      if (st == pr::FrameStatus::kClosed) break;
      if (st != pr::FrameStatus::kOk) {
        why = pr::FrameStatusName(st);
        break;
      }
      ssize_t n = ::send(local, body.data(), body.size(), MSG_NOSIGNAL);
      if (n < 0 || static_cast<size_t>(n) != body.size()) {
        why = "local end refused a message";
        break;
      }
      continue;
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      // One record is one message. The buffer holds the largest record a
      // local pipe can carry; MSG_TRUNC still reports one that did not fit.
      ssize_t n = ::recv(local, buf.data(), buf.size(), MSG_TRUNC);
      if (n > 0 && static_cast<size_t>(n) > buf.size()) {
        why = "local message larger than the relay buffer";
        break;
      }
      if (n <= 0) break;  // the local end closed: so does the relay
      if (!conn.WriteFrame(std::string_view(buf.data(), static_cast<size_t>(n)))) {
        why = "peer gone";
        break;
      }
    }
  }
  // The local end is let go before the line is written, so that whoever
  // reads the line may count on it.
  ::close(local);
  s.relay_fd = -1;
  if (!why.empty()) Log("peer " + s.peer + ": relay ended: " + why + "; session closed");
}

int Serve(const platform::Host& host, ServerOptions options) {
  // SIGINT and SIGTERM are blocked before Start, so every thread made later inherits the mask and
  // only sigwait below receives them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Server server(host, options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "remote: %s\n", error.c_str());
    // Exit code 2 when the server cannot start, 0 after a signal stopped it.
    return 2;
  }
  // The port printed is the one actually bound, which differs from options.port when that is 0.
  std::printf("listening on %s:%u\n", options.address.c_str(), server.port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  server.Stop();
  return 0;
}

}  // namespace hostd::remote
