// The "Report" tab: the From and To date pickers (today - 30 days to
// today), the seven report buttons in their two groups ("Log": the five
// reports over the pickers' dates; "Scan History ": the two over the
// whole stored history) and the running report's progress. The page writes
// each report on a worker and opens the finished file with the shell.
#pragma once

#include <QDateTime>

#include <array>

#include "VXAdmin/pages/report_page.h"
#include "VXAdmin/ui/page_widget.h"

class QDateTimeEdit;
class QPushButton;

namespace vxadmin::ui {

// An OLE date as the pickers hold it (a wall-clock time without zone) and
// back.
QDateTime ToPickerTime(const OleDate& date);
OleDate FromPickerTime(const QDateTime& time);

class ReportPageWidget : public PageWidget {
  Q_OBJECT
 public:
  ReportPageWidget(UiGate* gate, pages::ReportPage* page, QWidget* parent = nullptr);

  QDateTimeEdit* from_picker() const { return from_; }
  QDateTimeEdit* to_picker() const { return to_; }
  // The button of a report.
  QPushButton* button(reports::ReportKind kind) const { return buttons_[static_cast<int>(kind)]; }

 protected:
  void ApplyPage(const pages::PageChange& change) override;

 private:
  // Each picker's range: midnight of today - 30 days to the end of today.
  void SetRanges();

  pages::ReportPage* const page_;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  std::array<QPushButton*, reports::kReportKindCount> buttons_{};
};

}  // namespace vxadmin::ui
