// Any bytes as a sequence of request frames of a session that has logged on
// as an administrator: no crash, no leak, every frame answered with a
// status, and nothing written through the link that leads out of the share
// (the host's Windows folder). The input is cut into frames at each
// 0xFF 0xFE pair.
#include <openssl/ssl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "hostd/remote/server.h"
#include "hostd/remote/session.h"
#include "platform/host.h"
#include "platform/internal/remote_wire.h"

namespace hostd::remote {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Scratch {
  std::string root;
  platform::Host* host = nullptr;
  std::unique_ptr<platform::ScopedHost> scope;
  std::unique_ptr<Server> server;
  SSL_CTX* ctx = nullptr;
};

Scratch& Get() {
  static Scratch* s = [] {
    auto* s = new Scratch;
    char dir[] = "/tmp/vx-fuzz-remote-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    s->root = dir;
    std::string error;
    if (!platform::Host::Create(dir, platform::HostOptions(), &error)) std::abort();
    s->host = platform::Host::Load(dir, &error).release();
    if (!s->host) std::abort();
    s->scope = std::make_unique<platform::ScopedHost>(s->host);
    // A link out of the share, which no request may follow.
    std::filesystem::create_directories(s->root + "/outside");
    std::filesystem::create_directory_symlink(s->root + "/outside", s->root + "/C/WINDOWS/escape");
    ServerOptions options;
    options.failed_logon_delay_ms = 0;
    options.idle_timeout_ms = 0;  // no waiting for pipes
    options.log = [](const std::string&) {};
    s->server = std::make_unique<Server>(*s->host, options);
    s->server->set_scm_sessions([] {
      return [](const std::string& request, std::string* reply) {
        *reply = request;
        return true;
      };
    });
    s->ctx = SSL_CTX_new(TLS_server_method());
    return s;
  }();
  return *s;
}

// Whether anything was written into the folder that a link inside the
// share points to.
bool SomethingOutside(const std::string& root) {
  return !std::filesystem::is_empty(root + "/outside");
}

}  // namespace hostd::remote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hostd::remote;
  Scratch& s = Get();
  std::string input(reinterpret_cast<const char*>(data), size);
  // Logons cost a deliberately slow hash; they are covered by the tests.
  platform::remote::TlsConnection conn(SSL_new(s.ctx), -1);
  {
    Server::Session session(*s.server, conn, "fuzz");
    session.user = "Administrator";
    session.groups = {"Administrators"};
    session.admin = true;
    size_t pos = 0;
    while (pos <= input.size()) {
      size_t end = input.find("\xff\xfe", pos);
      if (end == std::string::npos) end = input.size();
      std::string body = input.substr(pos, end - pos);
      pos = end + 2;
      if (!body.empty() && static_cast<uint8_t>(body[0]) == platform::remote::kOpLogon) continue;
      std::string reply = session.Handle(body);
      Check(reply.size() >= 4);
      if (session.relay_fd >= 0) {
        ::close(session.relay_fd);
        session.relay_fd = -1;
      }
    }
  }
  Check(!SomethingOutside(s.root));
  return 0;
}
