/*
 * Runs one batch of delete, quarantine or recover requests for a machine over its agent's log pipe
 * and records the results in the store. RunSpyOperation connects, sends "SPYOPERATION" and needs
 * "OK" back before it sends one record per checked row, from the last row to the first, reading
 * one reply per record. Each row the agent did not answer with "UNSUCCESS" is marked in its scan
 * log through OpenScanLog. OpenScanLog keeps one scan log's map in memory at a time, and on
 * closing writes the map back and adds its count to the last scan through AddOperationCounts.
 * After the rows come "ENDOFRECORDS" and one summary status line.
 */
#include "VXAdmin/store/spy_operation.h"

#include <climits>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/store/scan_log_key.h"
#include "VXAdmin/store/store_files.h"
#include "VXAgent/pipes/records.h"
#include "common/config.h"
#include "common/string_map_file.h"
#include "platform/file.h"
#include "platform/pause.h"
#include "platform/strings.h"

namespace vxadmin::store {
namespace {

namespace rec = vxagent::records;

// Follows "[host]" whenever a reply read fails or returns no bytes, before "OK" or after a record.
constexpr const char* kStoppedResponding = " Client stopped responding! Double click here to run Host Audit!";

// The scan log a batch is changing: read when its first row comes up,
// written back when the rows move on to another file and at the end.
class OpenScanLog {
 public:
  // `layout` and `machine` are held by reference, so both must outlive the object; in
  // RunSpyOperation they are that function's own parameters.
  OpenScanLog(const StoreLayout& layout, const std::string& machine, const char* word)
      : layout_(layout), machine_(machine), word_(word) {}

  // Makes `file` the current log, closing the one before.
  void Use(const std::string& file) {
    // Consecutive rows of the same file keep the map in memory. A row from another file closes the
    // current log first, so coming back to an earlier file re-reads what Close wrote there.
    if (file == file_ && open_) return;
    Close();
    file_ = file;
    map_.clear();
    // A log that cannot be read is never written: that would replace what
    // it holds with nothing.
    readable_ = common::ReadStringMapFile(file_, &map_);
    open_ = true;
  }

  // The count grows on every call, even when the log is unreadable or lacks the key. Only a key
  // already in a readable map gets its status changed, and no key is ever added.
  void Done(const std::string& key, const char* status) {
    ++counted_;
    if (!readable_) return;
    auto it = map_.find(key);
    if (it == map_.end()) return;
    it->second = status;
    changed_ = true;
  }

  // Writes the statuses back and adds this log's operations to the counts
  // of the machine's last scan: each operation counted once.
  void Close() {
    // Closing twice, or before any Use, does nothing. A changed log is replaced whole through
    // ReplaceStringMapFile, and counted_ goes back to 0 so that a reopened file adds only its new
    // operations.
    if (!open_) return;
    if (changed_) ReplaceStringMapFile(file_, map_);
    if (counted_ > 0) AddOperationCounts(layout_, machine_, word_, counted_);
    open_ = changed_ = false;
    counted_ = 0;
  }

 private:
  const StoreLayout& layout_;
  const std::string& machine_;
  const char* word_;
  std::string file_;
  common::StringMap map_;
  bool open_ = false;
  bool readable_ = false;
  bool changed_ = false;
  int counted_ = 0;
};

}  // namespace

// The empty string after the switch is reached only for a value outside the four enumerators.
const char* WireText(SpyOperationKind kind) {
  switch (kind) {
    case SpyOperationKind::kDelete: return "DDELETE";
    case SpyOperationKind::kDeleteQuarantined: return "QDELETE";
    case SpyOperationKind::kQuarantine: return "QUARANTINE";
    case SpyOperationKind::kRecover: return "RECOVER";
  }
  return "";
}

// Both delete kinds leave the item "Deleted".
const char* StatusWord(SpyOperationKind kind) {
  switch (kind) {
    case SpyOperationKind::kDelete:
    case SpyOperationKind::kDeleteQuarantined: return kStatusDeleted;
    case SpyOperationKind::kQuarantine: return kStatusQuarantined;
    case SpyOperationKind::kRecover: return kStatusRecovered;
  }
  return "";
}

SpyOperationTexts SpyOperationTexts::LogPage() {
  return {" Failed sending Log parameters!",
          " Could not receive the log parameters ! This process will be stopped!",
          " Could not receive the end of log parameter ! This process will be stopped!"};
}

SpyOperationTexts SpyOperationTexts::ScanPage() {
  return {" Could not send the scan parameters to the client!",
          " Could not send the log parameters! This process will be stopped!",
          " Could not send the end of log parameter! This process will be stopped!"};
}

// For a cookie the profile folders follow the site after "$": the site "x.test" with cookie_path
// "a,b," gives the item "x.test$a,b,". Every other type keeps its item as it is.
std::string ScanLogKeyOf(const SpyOperationRow& row) {
  std::string item = row.item;
  if (platform::EqualsIgnoreCase(row.type, "Cookie")) item += "$" + row.cookie_path;
  return BuildScanLogKey(row.date_time, row.type, row.spy, item);
}

SpyOperationOutcome RunSpyOperation(const StoreLayout& layout, const std::string& machine,
                                    const std::vector<SpyOperationRow>& rows, SpyOperationKind kind,
                                    const SpyOperationTexts& texts, StatusSink* status,
                                    const SpyOperationOptions& options) {
  SpyOperationOutcome outcome;
  // Status lines go to the page's sink when one is given, else to the console's shared status
  // list.
  auto line = [&](const std::string& text) {
    if (status)
      status->AddStatusLine(text);
    else
      AddStatusLine(text);
  };
  auto step = [&] {
    if (options.step) options.step();
  };
  const std::string tag = "[" + machine + "]";

  // Every return before "OK" leaves `reached` false and calls step once, for the machine.
  client::ClientConnection c(machine, rec::kLogPipe, status);
  if (options.prompt) c.SetCredentialsPrompt(options.prompt);
  if (!c.EstablishAllConnections()) {
    step();
    return outcome;
  }
  const rec::Bytes command = rec::EncodeLine("SPYOPERATION");
  uint32_t written = 0;
  if (!c.WriteinPipe(command.data(), static_cast<uint32_t>(command.size()), &written) ||
      written != command.size()) {
    line(tag + texts.command_unsent);
    step();
    return outcome;
  }
  // One buffer serves both the "OK" reply, read at kReplyLineSize, and the record replies, read at
  // its full size; it is zeroed before each record reply.
  uint8_t reply[rec::kSpyOperationMaxSize] = {};
  uint32_t got = 0;
  if (!c.ReadFromPipe(reply, rec::kReplyLineSize, &got) || got == 0) {
    line(tag + kStoppedResponding);
    step();
    return outcome;
  }
  if (!client::ReplyEquals(std::string(reinterpret_cast<char*>(reply), got), "OK")) {
    line(rec::LineText(reply, got));
    step();
    return outcome;
  }
  outcome.reached = true;

  const char* word = StatusWord(kind);
  OpenScanLog log(layout, machine, word);
  // Counting down with i-- > 0 visits rows.size()-1 down to 0 and skips the loop when `rows` is
  // empty, so `done` lists its indexes in falling order.
  for (size_t i = rows.size(); i-- > 0;) {
    if (options.per_row_pause_ms) platform::CourtesyPause(options.per_row_pause_ms);
    const SpyOperationRow& row = rows[i];
    // An unchecked row still counts as a progress step, but it opens no log and sends nothing.
    if (!row.checked) {
      step();
      continue;
    }
    log.Use(row.file);
    const bool process = platform::EqualsIgnoreCase(row.type, "Process");
    std::string item = row.item;
    if (platform::EqualsIgnoreCase(row.type, "Cookie")) item += "$" + row.cookie_path;
    // A process is only ever ended and its file deleted.
    const std::string record =
        rec::BuildSpyOperationText(row.type, row.spy, item, process ? "DDELETE" : WireText(kind));
    // The size counts the NUL that c_str() ends with: a record of 20 characters goes out as 21
    // bytes. A record above kSpyOperationMaxSize is not sent, and it ends the batch like a failed
    // write.
    const uint32_t size = static_cast<uint32_t>(record.size() + 1);
    if (size > rec::kSpyOperationMaxSize || !c.WriteinPipe(record.c_str(), size, &written) || written != size) {
      line(tag + texts.record_unsent);
      // A failed send or read leaves the loop without a step for that row. The rows already
      // answered are still summarised below.
      break;
    }
    std::fill(std::begin(reply), std::end(reply), 0);
    if (!c.ReadFromPipe(reply, sizeof reply, &got) || got == 0) {
      line(tag + kStoppedResponding);
      break;
    }
    const std::string answer = rec::LineText(reply, got);
    // Only "UNSUCCESS" counts as failed. Any other reply is a success, "Restart Required" among
    // them.
    if (platform::EqualsIgnoreCase(answer, "UNSUCCESS")) {
      ++outcome.failed;
    } else {
      ++outcome.succeeded;
      if (platform::EqualsIgnoreCase(answer, "Restart Required")) outcome.restart_required = true;
      // A process is recorded as Deleted whatever the kind, matching the DDELETE it was sent with.
      log.Done(ScanLogKeyOf(row), process ? kStatusDeleted : word);
      outcome.done.push_back(i);
    }
    step();
  }

  // When no record got an answer, neither "ENDOFRECORDS" nor a result line is sent. With 3
  // successes and 1 failure under kQuarantine, the line reads "[PC1] 3 spywares Quarantined
  // successfully and 1 spywares already removed ".
  if (outcome.succeeded + outcome.failed > 0) {
    const rec::Bytes end = rec::EncodeLine("ENDOFRECORDS");
    if (!c.WriteinPipe(end.data(), static_cast<uint32_t>(end.size()), &written) || written != end.size())
      line(tag + texts.end_unsent);
    // Writes the last open log and adds its count; logs left earlier were already closed by Use.
    log.Close();
    std::string result = tag + " ";
    if (outcome.succeeded > 0)
      result += std::to_string(outcome.succeeded) + " spywares " + word + " successfully ";
    if (outcome.failed > 0) {
      if (outcome.succeeded > 0) result += "and ";
      result += std::to_string(outcome.failed) + " spywares already removed ";
    }
    // A recover never shows the restart note, even when the agent answered "Restart Required".
    if (outcome.restart_required && kind != SpyOperationKind::kRecover) result += " (Restart Required)";
    line(result);
  }
  step();
  return outcome;
}

// Reads the history as plain text, adds `count` to `status_word` in the section that LASTSCAN/Date
// names, and writes the whole file back through ReplaceFileContent. With Date "6 January 2006#2"
// and Quarantined=2 in that section, a count of 3 leaves Quarantined=5.
bool AddOperationCounts(const StoreLayout& layout, const std::string& machine, const std::string& status_word,
                        int count) {
  // A host name that fails IsStoreHostName is refused before it becomes part of a path.
  if (layout.empty() || !IsStoreHostName(machine)) return false;
  const std::string path = layout.ScanHistoryFile(machine);
  std::string bytes;
  if (!platform::ReadFileToString(path, &bytes)) return false;
  common::CConfig history;
  history.SetDecryptOnLoad(false);
  history.SetEncryptOnSave(false);
  history.ParseContent(bytes);
  history.ClearDirty();
  const std::string last = history.GetValue("Date", "LASTSCAN");
  if (last.empty()) return false;
  int32_t now = history.GetInt(status_word, last);
  // INT32_MIN is taken here as no value yet, so the count starts at 0.
  if (now == INT32_MIN) now = 0;
  history.SetInt(status_word, now + count, "", last);
  const std::string content = history.BuildContent();
  history.ClearDirty();
  return ReplaceFileContent(path, content);
}

}  // namespace vxadmin::store
