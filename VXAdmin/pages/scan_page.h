// ScanPage: the "Scan" tab without its widgets. The operator checks clients
// in the page's tree, picks the scan kind and the on-detection action and
// starts a scan run: one worker per checked client asks its agent to scan
// over RemoteAdminScanPipe, relays the agent's lines to the status list and,
// on "Finish", collects the client's signatures, history and logs into the
// store. When the run has ended the page loads what the clients found into
// its result rows, on which the operator orders spy operations. The same
// page runs the Install/Update run over the checked clients.
//
// Stop during a scan run cancels every worker's pipe; a cancelled worker
// ends without touching the page, and Stop itself puts every client still
// scanning back to image 0 with "[host] Scanning stopped!". Clients whose
// scan had already finished keep their images and are collected.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/pages/exclude_list.h"
#include "VXAdmin/pages/log_rows.h"
#include "VXAdmin/pages/page_model.h"
#include "VXAdmin/store/all_spy_found.h"
#include "VXAdmin/store/spy_operation.h"

namespace vxadmin::pages {

enum class ScanKind { kQuick = 0, kFull = 1 };
enum class OnDetection { kLogOnly = 0, kDelete = 1, kQuarantine = 2 };
// The page's spy operations: Delete, Quarantine and the hidden Recover.
enum class ScanSpyOperation { kDelete = 0, kQuarantine = 1, kRecover = 2 };

class ScanPage : public PageModel {
 public:
  enum Control {
    kScanButton,
    kStopButton,
    kInstallButton,
    kDeleteButton,
    kQuarantineButton,
    kRecoverButton,  // hidden on the page
    kSelectAll,
    kResultsList,
    kControlCount
  };
  enum class State { kIdle, kScanning, kLoading, kInstalling, kOperation };

  // `all_spy_found` receives the spies of every client collected after its
  // scan; `excluded` is saved before it goes to the clients. Both may be
  // null and must outlive the page.
  ScanPage(Console& console, store::AllSpyFoundMap* all_spy_found, ExcludeList* excluded);
  ~ScanPage() override;

  void SetScanKind(ScanKind kind);
  void SetOnDetection(OnDetection action);
  ScanKind scan_kind() const;
  OnDetection on_detection() const;
  State state() const;

  // The Scan button. False when nothing was started (nothing checked, or
  // another run active).
  bool StartScan();
  // The Install/Update Client button: one thread takes the checked clients
  // one after another (ClientConnection::UpdateClient). False when nothing
  // was started.
  bool StartInstallUpdate();
  // The Stop button: stops a scan run, or asks an Install/Update run to
  // stop after its current client.
  void Stop();

  // The results: what the clients of the last run found, one row per item
  // of each client's last scan (LogRows columns), sorted by machine.
  size_t row_count() const;
  std::string Cell(size_t row, int column) const;
  LogEntry Row(size_t row) const;
  bool RowChecked(size_t row) const;
  // A click on a row's check box.
  void SetRowChecked(size_t row, bool checked);
  // The "Select All" box: every row takes its state.
  void SetSelectAll(bool checked);
  bool select_all() const;
  // "Total no. of Spyware(s): %d", "" while the list is empty.
  std::string total_text() const;

  // The Delete, Quarantine and Recover buttons: ValidateSpyOperation, then
  // the operation on the checked rows of every found host, one after
  // another on a thread of its own. False when nothing was started (the
  // status line says why).
  bool StartSpyOperation(ScanSpyOperation op);

  // Counters of the last run of either kind.
  int succeeded() const { return succeeded_.load(); }
  int failed() const { return failed_.load(); }
  // Hosts whose scan reported spyware, in the order their scans finished.
  std::vector<std::string> found_hosts() const;

  // Waits used by the workers' connections (tests shorten them).
  void SetConnectionTimeouts(const client::ConnectionTimeouts& timeouts);

 private:
  struct Job;
  void ScanWorker(const std::shared_ptr<Job>& job, CancelToken& token);
  // Ends a worker's part of the run unless the run was stopped first; true
  // when the worker may report its outcome.
  bool Claim(Job& job);
  void CountFailure(int progress);
  void RefreshCounts();
  void OnScanRunEnded(uint64_t run);
  void LoadFoundSpywares();
  bool ValidateSpyOperation(ScanSpyOperation op);
  void RunSpyOperations(ScanSpyOperation op);
  void EnableSpyOperations();
  void SetTotalText();
  void CollectFromClient(const std::string& host);
  void InstallUpdateRun(int count);
  bool UpdateOneClient(TreeItemId item, const std::string& host);

  mutable std::mutex mu_;
  ScanKind kind_ = ScanKind::kQuick;
  OnDetection action_ = OnDetection::kLogOnly;
  OnDetection run_action_ = OnDetection::kLogOnly;
  State state_ = State::kIdle;
  uint64_t run_id_ = 0;
  std::vector<std::shared_ptr<Job>> jobs_;
  std::vector<std::string> found_hosts_;
  int total_ = 0;
  std::atomic<int> succeeded_{0};
  std::atomic<int> failed_{0};
  client::ConnectionTimeouts timeouts_;
  store::AllSpyFoundMap* const all_spy_found_;
  ExcludeList* const excluded_;
  DateLocale locale_;
  LogRows rows_;  // under mu_
  bool select_all_ = false;
  std::string total_text_;
  bool install_stop_ = true;  // set while no Install/Update run goes on, or it was asked to stop
};

}  // namespace vxadmin::pages
