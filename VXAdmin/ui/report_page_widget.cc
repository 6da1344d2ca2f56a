/*
 * Builds the Report tab: two UTC date pickers tied to the page's From and To dates, and one button
 * with a description per report. Each report goes into the "Log" group when it takes a date range
 * and into the "Scan History " group otherwise. A picker edit goes to the page through SetFrom or
 * SetTo. ApplyPage, on a controls change, recomputes the pickers' range from today and writes the
 * page's dates back with signals blocked, so those writes never return to the page as edits.
 * ToPickerTime and FromPickerTime convert between OleDate parts and QDateTime field by field.
 */
#include "VXAdmin/ui/report_page_widget.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "VXAdmin/ui/widget_kit.h"

namespace vxadmin::ui {

using pages::ReportPage;

// The parts go into a QDateTime marked UTC so that Qt applies no zone shift: the fields the picker
// shows are the OleDate's own, e.g. hour 14 and minute 5 show as 14:05.
QDateTime ToPickerTime(const OleDate& date) {
  const DateParts p = date.parts();
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second), Qt::UTC);
}

// The inverse of ToPickerTime: only the date fields and whole seconds are read, so any
// milliseconds the picker holds are dropped before FromParts builds the OleDate.
OleDate FromPickerTime(const QDateTime& time) {
  const QDate d = time.date();
  const QTime t = time.time();
  DateParts parts{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
  OleDate out;
  OleDate::FromParts(parts, &out);
  return out;
}

namespace {

// The button of each report, by report kind.
const char* ButtonCaption(reports::ReportKind kind) {
  // No default case, so every enumerator is listed here; a value outside the enumeration falls
  // through to the empty caption below.
  switch (kind) {
    case reports::ReportKind::kSpyFoundSummary: return "Spy Found Summary";
    case reports::ReportKind::kInfectedMachineDetails: return "Infected Machine Details";
    case reports::ReportKind::kSpywaresFoundDetails: return "Spywares Found Details";
    case reports::ReportKind::kMachineHistory: return "Machine History";
    case reports::ReportKind::kActiveMonitorLogDetails: return "Active Monitor Log Details";
    case reports::ReportKind::kInfectedMachineSummary: return "Infected Machine Summary";
    case reports::ReportKind::kTopTenInfectedMachines: return "Top Ten Infected Machines";
  }
  return "";
}

// What a report holds, shown beside its button.
const char* Description(reports::ReportKind kind) {
  // Same layout as ButtonCaption: one text per kind, and an empty text for a value outside the
  // enumeration.
  switch (kind) {
    case reports::ReportKind::kSpyFoundSummary: return "The spywares found on each machine between the two dates.";
    case reports::ReportKind::kInfectedMachineDetails:
      return "For each machine and day: every spyware found and how many times.";
    case reports::ReportKind::kSpywaresFoundDetails: return "Every spyware found anywhere on the network, once.";
    case reports::ReportKind::kMachineHistory: return "For each machine: every item its scans logged, with its status.";
    case reports::ReportKind::kActiveMonitorLogDetails:
      return "For each machine: what active protection stopped, day by day.";
    case reports::ReportKind::kInfectedMachineSummary:
      return "For each machine: the counts of every stored scan.";
    case reports::ReportKind::kTopTenInfectedMachines:
      return "The ten machines whose last scan found the most spywares.";
  }
  return "";
}

// The picker edits in UTC so values round-trip unshifted through ToPickerTime and FromPickerTime;
// only the date is displayed, and it is chosen from a calendar popup.
QDateTimeEdit* MakePicker(const QString& accessible_name, QWidget* parent) {
  auto* picker = new QDateTimeEdit(parent);
  picker->setCalendarPopup(true);
  picker->setTimeSpec(Qt::UTC);
  picker->setDisplayFormat("d MMMM yyyy");
  picker->setAccessibleName(accessible_name);
  picker->setMinimumWidth(150);
  return picker;
}

}  // namespace

ReportPageWidget::ReportPageWidget(UiGate* gate, ReportPage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page) {
  setObjectName("ReportPage");

  auto* log_box = new QGroupBox("Log", this);
  from_ = MakePicker("From", log_box);
  to_ = MakePicker("To", log_box);
  Bind(from_, ReportPage::kFromPicker);
  Bind(to_, ReportPage::kToPicker);
  // The range is set before the handlers below are connected, so clamping the pickers' initial
  // value to the range cannot call SetFrom or SetTo.
  SetRanges();
  // A date the page refuses (outside its range) puts the picker back.
  connect(from_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& time) {
    // A refused date triggers a kControls apply, which rewrites both pickers from the page's dates
    // with signals blocked; the rejected value is replaced without this handler running again.
    if (!page_->SetFrom(FromPickerTime(time))) ApplyPage({pages::Aspect::kControls});
  });
  connect(to_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& time) {
    if (!page_->SetTo(FromPickerTime(time))) ApplyPage({pages::Aspect::kControls});
  });
  auto* dates = new QHBoxLayout;
  dates->addWidget(MakeCaption("&From:", from_, log_box));
  dates->addWidget(from_);
  dates->addSpacing(12);
  dates->addWidget(MakeCaption("T&o:", to_, log_box));
  dates->addWidget(to_);
  dates->addStretch();

  auto* history_box = new QGroupBox("Scan History ", this);
  auto* log_buttons = new QGridLayout;
  auto* history_buttons = new QGridLayout;
  // Column 1 (the descriptions) takes all the spare width, so the buttons in column 0 stay at
  // their 220-pixel minimum.
  for (auto* grid : {log_buttons, history_buttons}) {
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(14);
  }
  QWidget* last = to_;
  for (const reports::ReportInfo& info : reports::AllReports()) {
    QWidget* box = info.date_range ? log_box : history_box;
    QGridLayout* grid = info.date_range ? log_buttons : history_buttons;
    auto* button = MakeButton(ButtonCaption(info.kind), info.tooltip, box);
    button->setMinimumWidth(220);
    auto* about = new QLabel(Description(info.kind), box);
    about->setObjectName("Caption");
    // buttons_ is indexed by the kind's integer value, which the button() accessor relies on, so
    // each kind must lie in 0 to kReportKindCount - 1. Bind receives the same number, so a report
    // button's control number is its kind value.
    buttons_[static_cast<int>(info.kind)] = button;
    Bind(button, static_cast<int>(info.kind));
    // The kind is copied so the click handler captures a value that stays valid after this loop
    // iteration ends.
    const reports::ReportKind kind = info.kind;
    connect(button, &QPushButton::clicked, this, [this, kind] { page_->Generate(kind); });
    // Each report takes the grid's next row, so within a group the buttons keep the order
    // AllReports gives.
    const int row = grid->rowCount();
    grid->addWidget(button, row, 0);
    grid->addWidget(about, row, 1);
    // This chains tab focus from the To picker through every button in creation order, across both
    // groups; the From-to-To link is set at the end of the constructor.
    setTabOrder(last, button);
    last = button;
  }

  auto* log_layout = new QVBoxLayout(log_box);
  log_layout->addLayout(dates);
  log_layout->addSpacing(6);
  log_layout->addLayout(log_buttons);
  auto* history_layout = new QVBoxLayout(history_box);
  history_layout->addLayout(history_buttons);

  auto* note = new QLabel(
      "Each report is written to the installation folder as an HTML page and opened in the browser when it is "
      "finished.",
      this);
  note->setObjectName("Caption");
  note->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(log_box);
  layout->addWidget(history_box);
  layout->addWidget(MakeProgress());
  layout->addWidget(note);
  layout->addStretch(1);
  setTabOrder(from_, to_);
}

// The range starts at midnight 30 days before today and ends at 23:59:59 today. That end is 24 *
// 3600 - 1 = 86399 seconds after today's midnight. Signals are blocked so that a value clamped
// into the new range is not sent to the page.
void ReportPageWidget::SetRanges() {
  const OleDate today = OleDate::Now().DateOnly();
  const QDateTime first = ToPickerTime(today.AddDays(-30));
  const QDateTime last = ToPickerTime(today).addSecs(24 * 3600 - 1);
  for (QDateTimeEdit* picker : {from_, to_}) {
    const QSignalBlocker block(picker);
    picker->setDateTimeRange(first, last);
  }
}

// Only kControls concerns this tab. The range is recomputed first, so if the day has rolled over
// since the last apply, the new today is in range before the page's dates are written.
void ReportPageWidget::ApplyPage(const pages::PageChange& change) {
  if (change.aspect != pages::Aspect::kControls) return;
  SetRanges();
  const QSignalBlocker block_from(from_), block_to(to_);
  from_->setDateTime(ToPickerTime(page_->from()));
  to_->setDateTime(ToPickerTime(page_->to()));
}

}  // namespace vxadmin::ui
