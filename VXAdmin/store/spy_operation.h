// Spy operations on logged items: asking a client's agent, over its log
// pipe, to delete, quarantine or recover items its scans logged, and
// recording the outcome in the store (the items' status in their scan log,
// the counts of the machine's last scan). The scan page and the log page
// both run it, one machine after another, each with its own texts.
//
// The exchange on RemoteAdminLogPipe (docs/formats/remote-admin-pipes.md):
//
//   console: "SPYOPERATION" (260 bytes)        agent: "OK"
//   console: " [ type ] " " < spy > " item "#" operation, with its NUL
//                                              agent: a reply per record;
//   ... one record per checked item ...          "UNSUCCESS" = not done
//   console: "ENDOFRECORDS" (260 bytes)        agent: nothing
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VXAdmin/shell/status.h"
#include "VXAdmin/store/store_layout.h"
#include "platform/share.h"

namespace vxadmin::store {

enum class SpyOperationKind {
  kDelete,             // "DDELETE": an item as it lies
  kDeleteQuarantined,  // "QDELETE": a quarantined item
  kQuarantine,         // "QUARANTINE"
  kRecover,            // "RECOVER": a quarantined item put back
};

// The operation's text on the wire.
const char* WireText(SpyOperationKind kind);
// The status an item has once the operation is done ("Deleted",
// "Quarantined", "Recovered").
const char* StatusWord(SpyOperationKind kind);

// The status lines that differ between the pages, each following "[host]".
struct SpyOperationTexts {
  std::string command_unsent;  // "SPYOPERATION" could not be sent
  std::string record_unsent;   // a record could not be sent
  std::string end_unsent;      // "ENDOFRECORDS" could not be sent
  static SpyOperationTexts LogPage();
  static SpyOperationTexts ScanPage();
};

// One logged item of a machine, as a page lists it.
struct SpyOperationRow {
  std::string date_time;    // as the scan log writes it: "5 January 2006 09:03:07"
  std::string type;         // "File", "Cookie", "Process", ...
  std::string spy;
  std::string item;         // for cookies the site only
  std::string cookie_path;  // for cookies the profile folders ("a,b,"), else ""
  std::string file;         // the store's scan log the row was read from
  bool checked = false;
};

// The key of the row in its scan log (a cookie's item with "$" and its
// profile folders).
std::string ScanLogKeyOf(const SpyOperationRow& row);

struct SpyOperationOptions {
  // Pause after each row (scaled by the courtesy pause setting; 0 none).
  uint32_t per_row_pause_ms = 10;
  // Called once for every row and once for the machine itself: the page's
  // progress steps. May be null.
  std::function<void()> step;
  // Asks for credentials when the share needs them (null: the default).
  platform::CredentialsPrompt prompt;
};

struct SpyOperationOutcome {
  bool reached = false;          // the agent accepted the batch ("OK")
  int succeeded = 0;
  int failed = 0;                // "UNSUCCESS": already removed
  bool restart_required = false;
  std::vector<size_t> done;      // indexes of the rows carried out: the page drops them
};

// Runs one batch on `machine` for its checked `rows` (all rows given are
// the machine's; they are sent last to first), reports through `status`,
// and records each item carried out in its scan log and the counts in the
// machine's last scan. A machine with rows but none checked is still asked
// ("OK") and let go without a record.
SpyOperationOutcome RunSpyOperation(const StoreLayout& layout, const std::string& machine,
                                    const std::vector<SpyOperationRow>& rows, SpyOperationKind kind,
                                    const SpyOperationTexts& texts, StatusSink* status,
                                    const SpyOperationOptions& options = {});

// Adds `count` to the key `status_word` of the machine's last stored scan
// (LASTSCAN/Date of root\ScanHistory\<machine>.ini). False, nothing
// written, when the machine has no stored history or no last scan.
bool AddOperationCounts(const StoreLayout& layout, const std::string& machine, const std::string& status_word,
                        int count);

}  // namespace vxadmin::store
