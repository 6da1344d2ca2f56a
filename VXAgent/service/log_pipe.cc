/*
 * Serves the log pipe's spy-operation batch. After the SPYOPERATION command is acknowledged, each
 * record read is split, passed to SpyOperation and answered with one reply line. This goes on
 * until the end-of-records line, a departed client or a dead pipe ends the batch. The batch
 * restart flag is cleared as each batch begins, and BatchMap keeps the restart-delete map loaded
 * for the whole batch.
 */
#include "VXAgent/service/log_pipe.h"

#include "VXAgent/engine/restart_delete_map.h"
#include "VXAgent/pipes/records.h"
#include "common/debug_log.h"
#include "VXAgent/service/pipe_io.h"
#include "VXAgent/service/spy_operation.h"
#include "platform/strings.h"

namespace vxagent {
namespace {

namespace rec = records;

// Holds the batch's bracket on the restart-delete map: loaded when the batch
// begins, stored however the batch ends (even by an exception), so that no
// bracket stays open and no entry of the batch is lost.
class BatchMap {
 public:
  BatchMap() {
    common::DebugLog("Befor LoadRetartDeleteMap");
    engine::LoadRetartDeleteMap();
    common::DebugLog("After LoadRetartDeleteMap");
  }
  ~BatchMap() {
    common::DebugLog("Befor SaveRetartDeleteMap");
    engine::SaveRetartDeleteMap();
    common::DebugLog("After SaveRetartDeleteMap");
  }
  BatchMap(const BatchMap&) = delete;
  BatchMap& operator=(const BatchMap&) = delete;
};

}  // namespace

// A failed operation answers kReplyUnsuccess. A successful one echoes its operation text, or
// kReplyRestartRequired once the batch restart flag is set.
std::string AnswerSpyOperationRecord(const std::string& record) {
  const rec::SpyOperation op = rec::SplitSpyOperation(record);
  if (!SpyOperation(op.item, op.spy, op.type, op.operation)) return kReplyUnsuccess;
  return BatchRestartFlag() ? kReplyRestartRequired : op.operation;
}

bool LogPipeExchange(platform::PipeServer& pipe) {
  uint8_t buf[rec::kSpyOperationMaxSize];
  uint32_t got = 0;
  ReadResult r = ReadRecord(pipe, buf, sizeof buf, &got);
  if (r == ReadResult::kPipeDead) return false;
  if (r == ReadResult::kClientGone) return true;
  if (!platform::EqualsIgnoreCase(rec::LineText(buf, got), kSpyOperationCommand)) {
    common::DebugLog("In Log ::command is not SPYOPERATION, now calling DisconnectNamedPipe!");
    return true;
  }
  // A failed acknowledgement returns before BatchMap is built, so the map is neither loaded nor
  // saved for this connection.
  if (!WriteLine(pipe, kReplyOk)) return true;

  ClearBatchRestartFlag();
  BatchMap map;
  for (;;) {
    buf[0] = 0;
    r = ReadRecord(pipe, buf, sizeof buf, &got);
    if (r == ReadResult::kPipeDead) return false;
    if (r == ReadResult::kClientGone) {
      common::DebugLog("In Log ::ReadFile Failed, now calling DisconnectNamedPipe!");
      return true;
    }
    const std::string text = rec::LineText(buf, got);
    // Every return inside this loop, the end line included, runs BatchMap's destructor, which
    // saves the map.
    if (platform::EqualsIgnoreCase(text, kEndOfRecords)) return true;
    if (!WriteLine(pipe, AnswerSpyOperationRecord(text))) {
      common::DebugLog("In Log ::WriteFile Failed, now calling DisconnectNamedPipe!");
      return true;
    }
  }
}

}  // namespace vxagent
