/*
 * Implements the shared pipe reads and writes, together with the cached client timeout used by
 * every read and every command wait. ClientWaitMs keeps its last registry reading and the time of
 * that reading in two atomics, so the pipe threads can call it at the same time without a lock.
 */
#include "VXAgent/service/pipe_io.h"

#include <atomic>
#include <chrono>

#include "VXAgent/pipes/records.h"
#include "common/debug_log.h"
#include "platform/error.h"
#include "platform/registry.h"

namespace vxagent {
namespace {

constexpr uint32_t kDefaultClientWaitMs = 60000;
constexpr int64_t kClientWaitRefreshMs = 1000;

// -1 means the value was never read, which makes the first call consult the registry.
std::atomic<int64_t> g_wait_read_at{-1};
std::atomic<uint32_t> g_wait_ms{kDefaultClientWaitMs};

int64_t SteadyMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

uint32_t ClientWaitMs() {
  const int64_t now = SteadyMillis();
  const int64_t last = g_wait_read_at.load();
  // Example: after a read at 5000 ms, a call at 5999 ms reuses the cached value, while one at 6000
  // ms reads the registry again.
  if (last < 0 || now - last >= kClientWaitRefreshMs) {
    platform::RegKey key;
    uint32_t ms = 0;
    // A missing key, a missing value or a value of zero all fall back to 60 s, so a zero timeout
    // is never used.
    if (key.Open(platform::RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyRead) != 0 ||
        key.ReadDword("PipeCommandTimeout", &ms) != 0 || ms == 0)
      ms = kDefaultClientWaitMs;
    g_wait_ms.store(ms);
    g_wait_read_at.store(now);
  }
  return g_wait_ms.load();
}

ReadResult ReadRecord(platform::PipeServer& pipe, uint8_t* buf, uint32_t size, uint32_t* got) {
  *got = 0;
  if (!pipe.WaitForMessage(ClientWaitMs()) && platform::GetLastError() == platform::kErrorSemTimeout) {
    common::DebugLog("A pipe client sent nothing in time; it is let go");
    return ReadResult::kClientGone;
  }
  if (pipe.Read(buf, size, got) && *got > 0) return ReadResult::kOk;
  uint32_t code = platform::GetLastError();
  if (code == platform::kErrorMoreData) return ReadResult::kOk;  // first part is the record
  // A zero-byte read that leaves the last error at success counts as the client leaving, not as a
  // pipe failure.
  if (code == platform::kErrorBrokenPipe || code == platform::kErrorPipeNotConnected ||
      code == platform::kErrorNoData || code == platform::kErrorSuccess)
    return ReadResult::kClientGone;
  return ReadResult::kPipeDead;
}

bool WriteLine(platform::PipeServer& pipe, const std::string& text) {
  records::Bytes line = records::EncodeLine(text);
  uint32_t written = 0;
  if (!pipe.Write(line.data(), static_cast<uint32_t>(line.size()), &written) ||
      written != line.size())
    return false;
  pipe.Flush();
  return true;
}

bool UnservedExchange(platform::PipeServer& pipe) {
  uint8_t buf[records::kSpyOperationMaxSize];
  uint32_t got = 0;
  return ReadRecord(pipe, buf, sizeof buf, &got) != ReadResult::kPipeDead;
}

}  // namespace vxagent
