/*
 * Keeps the report tab's date range, opener and running flag under mu_, and turns a button press
 * into one report run. Generate builds the request and writes the report head on the caller's
 * thread, then runs the body on a single worker. The nested Progress adapter feeds the page's bar.
 * Controls stay disabled while running_ is set, and the worker's completion callback enables all
 * of them again.
 */
#include "VXAdmin/pages/report_page.h"

namespace vxadmin::pages {

// The worker's progress, on the page's bar.
class ReportPage::Progress : public reports::ReportProgress {
 public:
  // Forwards the worker's progress to the page's bar; the range always starts at 0.
  explicit Progress(ReportPage* page) : page_(page) {}
  void SetRange(int upper) override { page_->SetProgressRange(0, upper); }
  void SetPos(int pos) override { page_->SetProgressPosition(pos); }

 private:
  ReportPage* page_;
};

// Both dates start at the current time of day, which InRange accepts because its upper bound is
// the next midnight.
ReportPage::ReportPage(Console& console)
    : PageModel(console, kControlCount), locale_(DateLocale::ForCurrentHost()) {
  from_ = to_ = OleDate::Now();
}

ReportPage::~ReportPage() { StopWorkers(); }

OleDate ReportPage::from() const {
  std::lock_guard<std::mutex> lock(mu_);
  return from_;
}

OleDate ReportPage::to() const {
  std::lock_guard<std::mutex> lock(mu_);
  return to_;
}

// The window is [midnight 30 days ago, next midnight). For example, at 10:00 on day D, D-30 at
// 00:00 passes, D at 23:59 passes, and D-31 at 23:59 fails.
bool ReportPage::InRange(const OleDate& date) const {
  const OleDate today = OleDate::Now();
  const OleDate first = today.DateOnly().AddDays(-30);
  return date >= first && date < today.DateOnly().AddDays(1);
}

bool ReportPage::SetFrom(const OleDate& date) {
  if (!InRange(date)) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    from_ = date;
  }
  Notify({Aspect::kControls, kFromPicker});
  return true;
}

bool ReportPage::SetTo(const OleDate& date) {
  if (!InRange(date)) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    to_ = date;
  }
  Notify({Aspect::kControls, kToPicker});
  return true;
}

void ReportPage::SetOpener(std::function<void(const std::string& path)> open) {
  std::lock_guard<std::mutex> lock(mu_);
  open_ = std::move(open);
}

bool ReportPage::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

// The first running_ check avoids writing a head while busy. The head is written outside the lock,
// so running_ is checked again before it is claimed; otherwise two callers could both start a
// worker.
bool ReportPage::Generate(reports::ReportKind kind) {
  reports::ReportRequest request;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_) return false;
    request.from = from_;
    request.to = to_;
    request.open = open_;
  }
  request.kind = kind;
  request.root = console().InstalledPath();
  request.locale = locale_;
  request.status = console().status();
  if (!reports::WriteReportHead(request)) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_) return false;
    running_ = true;
  }
  for (int c = 0; c < kControlCount; ++c) SetEnabled(c, false);
  workers().StartOne(
      [this, request](CancelToken&) mutable {
        Progress progress(this);
        request.progress = &progress;
        reports::GenerateReport(request);
      },
      [this] {
        {
          std::lock_guard<std::mutex> lock(mu_);
          running_ = false;
        }
        for (int c = 0; c < kControlCount; ++c) SetEnabled(c, true);
      });
  return true;
}

}  // namespace vxadmin::pages
