// ReportPage: the "Report" tab without its widgets. Two date pickers
// (From, To: today - 30 days .. today, both starting at the current date and
// time) and seven report buttons. A button writes the report's head at
// once, disables the buttons and pickers, and runs the body on a worker;
// the page is enabled again when the worker ends.
#pragma once

#include <functional>
#include <string>

#include "VXAdmin/pages/page_model.h"
#include "VXAdmin/reports/html_report.h"
#include "VXAdmin/shell/locale_date.h"

namespace vxadmin::pages {

class ReportPage : public PageModel {
 public:
  // Controls: the seven buttons by report kind (reports::ReportKind), then
  // the two pickers.
  static constexpr int kFromPicker = reports::kReportKindCount;
  static constexpr int kToPicker = kFromPicker + 1;
  static constexpr int kControlCount = kToPicker + 1;

  explicit ReportPage(Console& console);
  ~ReportPage() override;

  OleDate from() const;
  OleDate to() const;
  // A picker takes a date within its range; false (unchanged) outside it.
  bool SetFrom(const OleDate& date);
  bool SetTo(const OleDate& date);

  // Opens the finished report (default: the shell's "open"); tests and
  // vxctl replace it.
  void SetOpener(std::function<void(const std::string& path)> open);

  // A report button. False when nothing was started: another report runs,
  // or the head could not be written (no installation folder).
  bool Generate(reports::ReportKind kind);
  bool running() const;

 private:
  class Progress;
  bool InRange(const OleDate& date) const;

  mutable std::mutex mu_;
  OleDate from_, to_;
  bool running_ = false;
  std::function<void(const std::string& path)> open_;
  DateLocale locale_;
};

}  // namespace vxadmin::pages
