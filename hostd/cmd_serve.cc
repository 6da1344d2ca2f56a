// vxhost serve: runs the host's remote access server in the foreground
// (what the host daemon runs for other hosts), until SIGINT or SIGTERM.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "hostd/remote/server.h"
#include "hostd/vxhost_command.h"
#include "platform/host.h"

namespace vxhost {
namespace {

// Base-10 digits only; empty text, trailing characters or a value above `max` fails.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end || v > max) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Starts from the current host's port, then reads arguments strictly as option-value pairs, so a
// last option without a value fails. Values of options other than --address and --pipe-groups must
// parse as numbers before the option name is checked, so an unknown option with a text value is
// reported as not a number.
int Serve(const Invocation& inv) {
  if (!LoadHost(inv)) return 2;
  hostd::remote::ServerOptions opt;
  opt.port = platform::Host::Current()->port();
  for (size_t i = 0; i < inv.args.size(); ++i) {
    const std::string& a = inv.args[i];
    if (i + 1 >= inv.args.size()) return Fail("serve: " + a + " needs a value");
    const std::string& v = inv.args[++i];
    uint32_t n = 0;
    if (a == "--address") {
      opt.address = v;
      continue;
    }
    if (a == "--pipe-groups") {
      opt.pipe_groups.clear();
      size_t pos = 0;
      // Splits on commas and drops empty pieces: "a,,b," gives a and b; an empty value leaves no
      // groups.
      while (pos <= v.size()) {
        size_t comma = std::min(v.find(',', pos), v.size());
        if (comma > pos) opt.pipe_groups.push_back(v.substr(pos, comma - pos));
        pos = comma + 1;
      }
      continue;
    }
    // --port is capped at 65535 so the uint16_t cast keeps its value; every other number at
    // 0x7FFFFFFF.
    if (!ParseNumber(v, a == "--port" ? 65535 : 0x7FFFFFFF, &n)) return Fail("serve: " + a + " " + v + ": not a number");
    if (a == "--port") opt.port = static_cast<uint16_t>(n);
    else if (a == "--logon-delay-ms") opt.failed_logon_delay_ms = n;
    else if (a == "--max-frame") opt.max_frame = n;
    else if (a == "--max-sessions") opt.max_sessions = n;
    else if (a == "--max-sessions-per-peer") opt.max_sessions_per_peer = n;
    else if (a == "--idle-timeout-ms") opt.idle_timeout_ms = n;
    else if (a == "--handshake-timeout-ms") opt.handshake_timeout_ms = n;
    else if (a == "--logon-timeout-ms") opt.logon_timeout_ms = n;
    else if (a == "--max-pending-per-peer") opt.max_pending_per_peer = n;
    else return Fail("serve: unexpected argument '" + a + "'");
  }
  return hostd::remote::Serve(*platform::Host::Current(), opt);
}

}  // namespace

VXHOST_COMMAND(serve, "serve",
               "serve [--address A] [--port N] [--logon-delay-ms N] [--max-frame N] "
               "[--max-sessions N] [--max-sessions-per-peer N] [--idle-timeout-ms N] "
               "[--handshake-timeout-ms N] [--logon-timeout-ms N] [--max-pending-per-peer N] "
               "[--pipe-groups GROUP,...]",
               Serve);

}  // namespace vxhost
