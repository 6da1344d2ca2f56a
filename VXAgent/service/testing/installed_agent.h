// Test support for the agent run for real: VXAgent.exe installed in a test
// host's system folder as the service "VXAgent" of a host daemon started
// for the test, and a client of the agent's pipes that sends the bytes the
// test builds, as a console puts them on the wire.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostd/testing/running_daemon.h"
#include "platform/pipe.h"
#include "platform/service.h"
#include "platform/testing/temp_host.h"

namespace vxagent::testing {

using Bytes = std::vector<uint8_t>;

// `v` as 32-bit little-endian.
Bytes Le32(uint32_t v);

// The agent's debug log as it stands (empty when there is none).
std::string AgentDebugLog();

class InstalledAgent {
 public:
  // Copies VXAgent.exe and `more_files` (other programs and libraries of
  // the build, "Imprinter.dll") into the system folder of `host`, which
  // must outlive this object. Nothing runs yet.
  explicit InstalledAgent(const platform::testing::TempHost& host,
                          std::vector<std::string> more_files = {},
                          uint32_t start_type = platform::SERVICE_DEMAND_START);
  // Stops the daemon it started, and with it the agent.
  ~InstalledAgent();
  InstalledAgent(const InstalledAgent&) = delete;
  InstalledAgent& operator=(const InstalledAgent&) = delete;

  // The first time, starts a host daemon (unless one serves the host
  // already) and creates the service; then starts the service and waits
  // until the pipe `pipe_name` takes clients (the pipes appear once
  // start-up is done). A failure carries the debug log.
  ::testing::AssertionResult Start(std::string_view pipe_name);
  // Stops the service and waits until it has stopped and `pipe_name` is gone.
  ::testing::AssertionResult Stop(std::string_view pipe_name);

  const platform::ScHandle& service() const { return service_; }

 private:
  const platform::testing::TempHost& host_;
  uint32_t start_type_;
  std::unique_ptr<hostd::testing::RunningDaemon> daemon_;
  platform::ScHandle scm_, service_;
};

// "\\.\pipe\<name>" for a bare pipe name; a full pipe path stays as it is.
std::string LocalPipePath(std::string_view pipe_name);

// A client of one of the agent's pipes. Each pipe has one instance: the
// constructor waits for it and opens it, retrying both, since another
// client may take the instance between the wait and the open.
class AgentPipe {
 public:
  explicit AgentPipe(std::string_view pipe_name);
  AgentPipe(AgentPipe&&) = default;
  AgentPipe& operator=(AgentPipe&&) = default;

  bool opened() const { return pipe_.IsValid(); }

  // Writes `message` as one message; a write that fails, or writes only
  // part of it, fails the test.
  void Send(const Bytes& message);
  // The same where the agent may have let the client go: false then.
  bool TrySend(const Bytes& message);

  // The next message from the agent; nullopt once the agent has let the
  // client go (or sent an empty message).
  std::optional<Bytes> Reply();
  // A reply line: the text of the next message up to its first zero byte.
  // Reply lines are 260 bytes; any other size fails the test.
  std::optional<std::string> ReplyLine();

  void Close() { pipe_.Close(); }
  platform::PipeClient& pipe() { return pipe_; }

 private:
  platform::PipeClient pipe_;
};

// An AgentPipe that has sent the SCommand opening every exchange, with
// bThreadExit `thread_exit`.
AgentPipe Connect(std::string_view pipe_name, uint32_t thread_exit = 0);

}  // namespace vxagent::testing
