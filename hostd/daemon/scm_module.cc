/*
 * Serves a ServiceManager to local clients over a Unix stream socket. Start builds and loads the
 * manager, binds the socket, starts an acceptor thread and then the auto-start services. The
 * acceptor polls the socket and a self-pipe and gives each connection a Worker thread that runs an
 * ScmSession, reading request frames and writing reply frames until either side fails. A finished
 * worker marks itself done and writes to the pipe, so the acceptor joins it. ScmSession decodes
 * each request, keeps the client's service handles and calls the manager.
 */
#include "hostd/daemon/scm_module.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>

#include "hostd/daemon/daemon.h"
#include "platform/error.h"
#include "platform/internal/service_wire.h"

namespace hostd {

namespace wire = platform::service_wire;

namespace {

// Start arguments beyond this many are refused rather than read.
constexpr uint32_t kMaxStartArgs = 1024;
// Service handles one session may hold open.
constexpr size_t kMaxHandles = 4096;
// Connections served at once; more are closed at once.
constexpr size_t kMaxConnections = 256;

// A reply that is only a status code; code 0 is a success with nothing more to send.
std::string ErrorReply(uint32_t code) {
  wire::Writer w;
  w.U32(code);
  return w.data();
}

}  // namespace

ScmModule::~ScmModule() {
  if (acceptor_.joinable()) Stop();
}

bool ScmModule::Start(Daemon& daemon, std::string* error) {
  daemon_ = &daemon;
  const DaemonOptions& opt = daemon.options();
  manager_ = std::make_unique<ServiceManager>(daemon.host(), daemon.log(),
                                              ManagerTimeouts{opt.start_timeout, opt.control_timeout, opt.stop_timeout});
  if (!manager_->Load(error)) return false;

  socket_path_ = daemon.host().RunDir() + "/scm.sock";
  sockaddr_un addr{};
  // sun_path must hold the path and its NUL, so a path exactly as long as sun_path is refused too.
  if (socket_path_.size() >= sizeof addr.sun_path) {
    *error = socket_path_ + ": path too long for a socket";
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  // A socket left by a daemon that died; the daemon lock says none runs.
  ::unlink(socket_path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Any failing step leaves errno for the message; up to 64 pending connections may queue for
  // accept.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = socket_path_ + ": " + std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  // Clients are served while the auto-start services start (the boot), so
  // that a service may use the SCM before it reports; Start returns once
  // every one of them has reported or failed.
  acceptor_ = std::thread(&ScmModule::AcceptLoop, this);
  manager_->StartAutoServices();
  return true;
}

void ScmModule::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    // Shutting down a live worker's socket makes its blocked ReadFrame return, so the thread ends.
    // Workers are checked under mu_, and they close their socket under it too, so a closed and
    // reused descriptor is never shut down here.
    for (auto& w : workers_)
      if (!w.done) ::shutdown(w.fd, SHUT_RDWR);
  }
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  // The acceptor is joined before the listening socket is closed, so it never polls a closed
  // descriptor.
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
    listen_fd_ = -1;
  }
  // Shut the services down first: a worker may wait for one to start.
  if (manager_) manager_->Shutdown();
  // Taken out under the lock but joined without it, because each worker takes mu_ on its way out.
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
  // The wake pipe is closed only after every worker is joined, since Serve writes to it last.
  for (int& fd : wake_)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  // Sessions hold a reference to the manager, so it goes only after all workers are gone.
  manager_.reset();
}

void ScmModule::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) {
      // Woken to stop, or by a worker that ended: its thread is joined now
      // rather than at the next connection, which may never come.
      char buf[64];
      // The pipe is non-blocking, so draining stops when it is empty instead of blocking.
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
      std::list<Worker> finished;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return;
        TakeFinished(&finished);
      }
      for (auto& w : finished) w.thread.join();
      continue;
    }
    if (!p[0].revents) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: let connections end before trying again.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::list<Worker> finished;
    {
      std::lock_guard<std::mutex> lock(mu_);
      TakeFinished(&finished);
      if (stopping_ || workers_.size() >= kMaxConnections) {
        ::close(fd);
      } else {
        // Workers live in a std::list, so the pointer given to the thread stays valid while other
        // workers are added or spliced out.
        workers_.emplace_back();
        Worker& w = workers_.back();
        w.fd = fd;
        w.thread = std::thread(&ScmModule::Serve, this, &w);
      }
    }
    // Joined outside mu_: a worker marked done may still hold mu_ until Serve returns.
    for (auto& w : finished) w.thread.join();
  }
}

void ScmModule::Serve(Worker* worker) {
  ScmSession session(*manager_, daemon_->host().computer_name());
  std::string request;
  while (wire::ReadFrame(worker->fd, &request)) {
    if (!wire::WriteFrame(worker->fd, session.Handle(request))) break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  ::close(worker->fd);
  worker->done = true;
  (void)!::write(wake_[1], "r", 1);  // a full pipe has woken the acceptor already
}

void ScmModule::TakeFinished(std::list<Worker>* finished) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    // The next position is saved first because splice moves `it` into `finished`.
    auto next = std::next(it);
    if (it->done) finished->splice(finished->end(), workers_, it);
    it = next;
  }
}

std::unique_ptr<ScmSession> ScmModule::NewSession() {
  return std::make_unique<ScmSession>(*manager_, daemon_->host().computer_name());
}

ScmSession::ScmSession(ServiceManager& manager, std::string computer_name)
    : manager_(manager), computer_name_(std::move(computer_name)) {}

ServiceManager::Ref* ScmSession::Service(uint32_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

uint32_t ScmSession::AddHandle(ServiceManager::Ref service) {
  // Handle 0 is never issued: after 0xFFFFFFFF the counter wraps back to 1.
  uint32_t h = next_handle_++;
  if (next_handle_ == 0) next_handle_ = 1;
  handles_[h] = std::move(service);
  return h;
}

// Every reply starts with a U32 code, 0 on success. A request that breaks out of the switch,
// because fields are missing or trailing bytes remain, gets kErrorInvalidData; an unknown
// operation gets kErrorInvalidFunction.
std::string ScmSession::Handle(const std::string& request) {
  wire::Reader r(request);
  uint32_t op = 0;
  if (!r.U32(&op)) return ErrorReply(platform::kErrorInvalidData);
  wire::Writer out;
  std::string name;
  uint32_t handle = 0;
  ServiceManager::Ref* service = nullptr;
  // Operations on an open service start with its handle.
  bool on_service = op == wire::kOpStartService || op == wire::kOpControlService || op == wire::kOpQueryStatus ||
                    op == wire::kOpDeleteService || op == wire::kOpQueryConfig || op == wire::kOpCloseHandle;
  // The handle is read and resolved before the switch, so an unknown one fails with
  // kErrorInvalidHandle before the rest of the request is parsed.
  if (on_service) {
    if (!r.U32(&handle)) return ErrorReply(platform::kErrorInvalidData);
    service = Service(handle);
    if (!service) return ErrorReply(platform::kErrorInvalidHandle);
  }
  switch (op) {
    case wire::kOpHello: {
      uint32_t version = 0;
      if (!r.U32(&version) || !r.AtEnd()) break;
      // Only the exact protocol version is accepted; the reply carries that version and the
      // computer name.
      if (version != wire::kProtocolVersion) return ErrorReply(platform::kErrorNotSupported);
      out.U32(0);
      out.U32(wire::kProtocolVersion);
      out.Text(computer_name_);
      return out.data();
    }
    case wire::kOpOpenService:
    case wire::kOpCreateService: {
      // Checked before the manager is asked, so a session at its limit cannot create services
      // either.
      if (handles_.size() >= kMaxHandles) return ErrorReply(platform::kErrorTooManyOpenFiles);
      ServiceManager::Ref opened;
      uint32_t rc;
      if (op == wire::kOpOpenService) {
        if (!r.Text(&name) || !r.AtEnd()) break;
        rc = manager_.Open(name, &opened);
      } else {
        platform::ServiceConfig c;
        if (!r.Config(&c) || !r.AtEnd()) break;
        rc = manager_.Create(c, &opened);
      }
      if (rc != 0) return ErrorReply(rc);
      // The reply gives the name as the manager stored it, which may differ in case from the name
      // asked for.
      std::string stored = manager_.NameOf(opened);
      out.U32(0);
      out.U32(AddHandle(std::move(opened)));
      out.Text(stored);
      return out.data();
    }
    case wire::kOpStartService: {
      uint32_t argc = 0;
      // The count is bounded before any argument is read, so a huge count cannot drive the loop.
      if (!r.U32(&argc) || argc > kMaxStartArgs) break;
      std::vector<std::string> args;
      bool ok = true;
      for (uint32_t i = 0; ok && i < argc; ++i) {
        std::string a;
        ok = r.Text(&a);
        args.push_back(std::move(a));
      }
      if (!ok || !r.AtEnd()) break;
      return ErrorReply(manager_.Start(*service, args));
    }
    case wire::kOpControlService: {
      uint32_t control = 0;
      if (!r.U32(&control) || !r.AtEnd()) break;
      platform::SERVICE_STATUS st;
      uint32_t rc = manager_.Control(*service, control, &st);
      if (rc != 0) return ErrorReply(rc);
      out.U32(0);
      out.Status(st);
      return out.data();
    }
    case wire::kOpQueryStatus: {
      if (!r.AtEnd()) break;
      platform::SERVICE_STATUS st;
      uint32_t rc = manager_.QueryStatus(*service, &st);
      if (rc != 0) return ErrorReply(rc);
      out.U32(0);
      out.Status(st);
      return out.data();
    }
    case wire::kOpDeleteService:
      if (!r.AtEnd()) break;
      return ErrorReply(manager_.Delete(*service));
    case wire::kOpQueryConfig: {
      if (!r.AtEnd()) break;
      platform::ServiceConfig c;
      uint32_t rc = manager_.QueryConfig(*service, &c);
      if (rc != 0) return ErrorReply(rc);
      out.U32(0);
      out.Config(c);
      return out.data();
    }
    case wire::kOpCloseHandle:
      if (!r.AtEnd()) break;
      // Dropping the Ref releases the session's hold on the record; later requests with this
      // handle get kErrorInvalidHandle.
      handles_.erase(handle);
      return ErrorReply(0);
    case wire::kOpEnumServices: {
      if (!r.AtEnd()) break;
      auto list = manager_.Enumerate();
      out.U32(0);
      out.U32(static_cast<uint32_t>(list.size()));
      for (const auto& e : list) {
        out.Text(e.name);
        out.Text(e.display_name);
        out.Status(e.status);
      }
      return out.data();
    }
    default:
      return ErrorReply(platform::kErrorInvalidFunction);
  }
  return ErrorReply(platform::kErrorInvalidData);
}

}  // namespace hostd
