/*
 * Lets tests drive the real agent. The constructor only copies the binaries into the host's system
 * folder. Start then opens the service manager, starting a host daemon if none answers, creates
 * the service once, starts it and waits for a pipe to take clients. Stop reverses this until both
 * the service and the pipe are gone. AgentPipe is a raw client of one agent pipe, and Connect adds
 * the four-byte SCommand that every exchange begins with. Failures show up as gtest failures or
 * AssertionResults that carry the agent's debug log.
 */
#include "VXAgent/service/testing/installed_agent.h"

#include <filesystem>

#include "common/debug_log.h"
#include "platform/error.h"
#include "platform/file.h"

namespace vxagent::testing {
namespace {

// Ends in a separator so that file names can be appended directly.
constexpr char kSystemFolder[] = "C:\\WINDOWS\\system32\\";
constexpr size_t kReplyLineSize = 260;

}  // namespace

// Least significant byte first: 0x01020304 gives {0x04, 0x03, 0x02, 0x01}.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::string AgentDebugLog() {
  std::string out;
  // A failed read leaves `out` empty, so a missing log reads as "".
  platform::ReadFileToString(common::DebugLogPath(), &out);
  return out;
}

std::string LocalPipePath(std::string_view pipe_name) {
  // Only a leading "\\" marks a full path. "x" becomes "\\.\pipe\x".
  if (pipe_name.substr(0, 2) == "\\\\") return std::string(pipe_name);
  return "\\\\.\\pipe\\" + std::string(pipe_name);
}

InstalledAgent::InstalledAgent(const platform::testing::TempHost& host,
                               std::vector<std::string> more_files, uint32_t start_type)
    : host_(host), start_type_(start_type) {
  // The agent itself is copied first, and `more_files` follow.
  more_files.insert(more_files.begin(), "VXAgent.exe");
  for (const std::string& file : more_files) {
    std::error_code ec;
    std::filesystem::copy_file(hostd::testing::BinPath(file), host_.Real(kSystemFolder + file),
                               std::filesystem::copy_options::overwrite_existing, ec);
    // A file that fails to copy is reported, and the rest are still copied.
    if (ec) ADD_FAILURE() << "cannot install " << file << ": " << ec.message();
  }
}

// Service handles are closed before the daemon that serves them is stopped.
InstalledAgent::~InstalledAgent() {
  service_.Close();
  scm_.Close();
  daemon_.reset();
}

::testing::AssertionResult InstalledAgent::Start(std::string_view pipe_name) {
  if (!scm_.IsValid()) {
    // If no manager answers, a daemon is started for the host and the open is tried again.
    scm_ = platform::OpenSCManagerA("", "", platform::SC_MANAGER_ALL_ACCESS);
    if (!scm_.IsValid()) {
      daemon_ = std::make_unique<hostd::testing::RunningDaemon>(host_.root());
      if (!daemon_->ok()) return ::testing::AssertionFailure() << "the host daemon did not start";
      scm_ = platform::OpenSCManagerA("", "", platform::SC_MANAGER_ALL_ACCESS);
    }
  }
  // Created only on the first Start. Later calls only start the existing service again.
  if (!service_.IsValid()) {
    service_ = platform::CreateServiceA(scm_, "VXAgent", "VXAgent", platform::SERVICE_ALL_ACCESS,
                                        platform::SERVICE_WIN32_OWN_PROCESS, start_type_,
                                        platform::SERVICE_ERROR_NORMAL,
                                        "%SystemRoot%\\system32\\VXAgent.exe");
    if (!service_.IsValid())
      return ::testing::AssertionFailure() << "CreateService failed: " << platform::GetLastError();
  }
  if (!platform::StartServiceA(service_))
    return ::testing::AssertionFailure() << "StartService failed: " << platform::GetLastError();
  const std::string pipe = LocalPipePath(pipe_name);
  // Polls until the pipe has a free instance. Start-up creates the pipes last, so this also waits
  // for start-up to finish.
  if (!hostd::testing::WaitUntil([&] { return platform::WaitNamedPipe(pipe, 100); }))
    return ::testing::AssertionFailure() << pipe << " did not appear; the debug log:\n"
                                         << AgentDebugLog();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult InstalledAgent::Stop(std::string_view pipe_name) {
  platform::SERVICE_STATUS status;
  // Needs a service created by an earlier Start.
  if (!platform::ControlService(service_, platform::SERVICE_CONTROL_STOP, &status))
    return ::testing::AssertionFailure() << "ControlService failed: " << platform::GetLastError();
  if (!hostd::testing::WaitUntil([&] {
        return platform::QueryServiceStatus(service_, &status) &&
               status.dwCurrentState == platform::SERVICE_STOPPED;
      }))
    return ::testing::AssertionFailure() << "the agent did not stop; the debug log:\n"
                                         << AgentDebugLog();
  // The pipes vanish with the process.
  const std::string pipe = LocalPipePath(pipe_name);
  // The agent stopped, but its pipe must also stop answering before a new Start or test can rely
  // on a fresh instance.
  if (!hostd::testing::WaitUntil([&] { return !platform::WaitNamedPipe(pipe, 10); }))
    return ::testing::AssertionFailure() << pipe << " outlived the agent";
  return ::testing::AssertionSuccess();
}

AgentPipe::AgentPipe(std::string_view pipe_name) {
  const std::string pipe = LocalPipePath(pipe_name);
  // Waiting and opening are retried together until WaitUntil gives up. The outcome is not checked
  // here, so callers look at opened().
  hostd::testing::WaitUntil(
      [&] { return platform::WaitNamedPipe(pipe, 1000) && pipe_.Open(pipe); });
}

void AgentPipe::Send(const Bytes& message) {
  EXPECT_TRUE(TrySend(message)) << "the agent let the client go: " << platform::GetLastError();
}

bool AgentPipe::TrySend(const Bytes& message) {
  uint32_t written = 0;
  if (!pipe_.Write(message.data(), static_cast<uint32_t>(message.size()), &written)) return false;
  // A short write is flagged but still counts as sent.
  EXPECT_EQ(written, message.size()) << "a message written in part";
  return true;
}

std::optional<Bytes> AgentPipe::Reply() {
  Bytes buffer(4096);
  uint32_t n = 0;
  // An empty message is treated the same way as a closed pipe.
  if (!pipe_.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &n) || n == 0)
    return std::nullopt;
  buffer.resize(n);
  return buffer;
}

std::optional<std::string> AgentPipe::ReplyLine() {
  std::optional<Bytes> reply = Reply();
  if (!reply) return std::nullopt;
  // The size is checked, but the text is still returned so that the test can show it.
  EXPECT_EQ(reply->size(), kReplyLineSize) << "a reply line is always 260 bytes";
  size_t len = 0;
  while (len < reply->size() && (*reply)[len] != 0) ++len;
  return std::string(reply->begin(), reply->begin() + static_cast<std::ptrdiff_t>(len));
}

AgentPipe Connect(std::string_view pipe_name, uint32_t thread_exit) {
  AgentPipe pipe(pipe_name);
  EXPECT_TRUE(pipe.opened()) << pipe_name;
  // The SCommand is sent only on an open pipe. An unopened pipe is returned so that the caller's
  // checks fail visibly.
  if (pipe.opened()) pipe.Send(Le32(thread_exit));
  return pipe;
}

}  // namespace vxagent::testing
