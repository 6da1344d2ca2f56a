// One remote session's state and request handling (internal to the
// server). The listener (server.cc) reads frames and hands each body to
// Session::Handle; logons, pipes and the service manager are answered in
// session.cc, the ADMIN$ file operations in file_ops.cc.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostd/remote/server.h"
#include "platform/file.h"
#include "platform/internal/remote_wire.h"

namespace hostd::remote {

// One session's state; lives on its thread.
struct Server::Session {
  Session(Server& s, platform::remote::TlsConnection& c, std::string p)
      : server(s), conn(c), peer(std::move(p)) {}
  ~Session();  // drops files whose writer never closed them
  Server& server;
  platform::remote::TlsConnection& conn;
  std::string peer;
  std::string user;  // empty until logged on
  std::vector<std::string> groups;
  bool admin = false;
  uint32_t next_handle = 1;
  std::map<uint32_t, platform::File> files;
  struct Find {
    platform::FindFile find;
    bool has_pending = false;
    platform::FindData pending;
  };
  std::map<uint32_t, std::unique_ptr<Find>> finds;
  // Files being created or replaced, by handle: written under a temporary
  // name that becomes `target` when the handle is closed.
  struct Replacement {
    std::string temporary;
    std::string target;
    bool create_new = false;
  };
  std::map<uint32_t, Replacement> replacements;

  // Set by a request that turns the session into a relay.
  int relay_fd = -1;
  ScmHandler scm;

  std::string Reply(uint32_t status, const std::string& payload = {}) {
    platform::remote::WireWriter w;
    w.U32(status).Raw(payload);
    return w.Take();
  }
  std::string Error(uint32_t code);
  std::string LastError();

  std::string Handle(const std::string& body);
  std::string Logon(platform::remote::WireReader& r);
  std::string FileOp(uint8_t op, platform::remote::WireReader& r);
  std::string OpenReplacement(const std::string& win, uint32_t access, uint32_t share, uint32_t disposition,
                              uint32_t attributes, bool exists);
  std::string CloseReplacement(uint32_t h);
  std::string Pipe(uint8_t op, platform::remote::WireReader& r);
  std::string Scm(uint8_t op, platform::remote::WireReader& r);
  bool LocalPath(const std::string& rel, bool wild, std::string* win);
  void AppendFind(platform::remote::WireWriter& w, Find& f, uint32_t handle);
};

}  // namespace hostd::remote
