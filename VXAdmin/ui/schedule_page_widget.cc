/*
 * Builds the Schedule tab over ScheduleScanPage: the scan form, the Schedule and Remove buttons,
 * and the list of scheduled clients. The page holds the form. Every user edit calls PushForm,
 * which reads all widgets into a copy of the page's form and stores it back. PullForm writes the
 * page's form into the widgets with pulling_ set, so the change signals those writes raise make
 * PushForm return at once. Times are stored as int64 instants, and TodayAt and TimeOfDay convert
 * them to and from local hour, minute and second. The scheduled-clients table shows a local copy,
 * shown_, replaced only when the page's list differs.
 */
#include "VXAdmin/ui/schedule_page_widget.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/row_table_model.h"
#include "VXAdmin/ui/widget_kit.h"
#include "platform/clock.h"

namespace vxadmin::ui {
namespace {

using pages::ScheduleScanPage;

// A position in this array is the form's weekday_index: 0 is Sunday and 6 is Saturday.
const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// Radio buttons `texts` in `box`, numbered from 0 in `group`.
QButtonGroup* RadioGroup(QGroupBox* box, std::initializer_list<const char*> texts, QWidget* owner) {
  auto* group = new QButtonGroup(owner);
  auto* layout = new QVBoxLayout(box);
  int id = 0;
  for (const char* text : texts) {
    auto* radio = new QRadioButton(text, box);
    group->addButton(radio, id++);
    layout->addWidget(radio);
  }
  layout->addStretch();
  return group;
}

QTimeEdit* TimePicker(const QString& name, QWidget* parent) {
  auto* picker = new QTimeEdit(parent);
  picker->setDisplayFormat("HH:mm");
  picker->setAccessibleName(name);
  picker->setToolTip(name);
  return picker;
}

// The local time of day of a stored instant; an instant ToLocalTime cannot convert gives the
// fields of a default LocalTime.
QTime PickerTime(int64_t time) {
  int h = 0, m = 0, s = 0;
  TimeOfDay(time, &h, &m, &s);
  return QTime(h, m, s);
}

}  // namespace

// Keeps today's local date and replaces the time of day, with milliseconds set to zero; e.g. (9,
// 30, 0) gives today at 09:30:00 local, as a platform instant.
int64_t TodayAt(int hour, int minute, int second) {
  platform::LocalTime t = platform::GetLocalTime();
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.millisecond = 0;
  return platform::FromLocalTime(t);
}

void TimeOfDay(int64_t time, int* hour, int* minute, int* second) {
  platform::LocalTime t;
  if (!platform::ToLocalTime(time, &t)) t = platform::LocalTime();
  *hour = t.hour;
  *minute = t.minute;
  *second = t.second;
}

SchedulePageWidget::SchedulePageWidget(UiGate* gate, ScheduleScanPage* page, QWidget* parent)
    : PageWidget(gate, page, parent), page_(page) {
  setObjectName("SchedulePage");
  auto* tree = MakeTree();
  // Selecting a scheduled client shows its schedule.
  connect(tree, &ClientTreeView::treeItemSelected, this,
          [this](int id) { page_->OnSelectionChanged(id); });

  // A form never set shows the current time in both pickers, as a fresh
  // time picker does.
  pages::ScheduleForm form = page_->form();
  // Both times at zero counts as a form never set. Seconds are set to 0, so the HH:mm pickers and
  // the stored times agree. SetForm runs before the widgets exist, and PullForm later reads this
  // form into them.
  if (form.daily_time == 0 && form.weekly_time == 0) {
    const platform::LocalTime now = platform::GetLocalTime();
    form.daily_time = form.weekly_time = TodayAt(now.hour, now.minute, 0);
    page_->SetForm(form);
  }

  auto* kind_box = new QGroupBox("Scan Options", this);
  kind_ = RadioGroup(kind_box, {"Quick Scan", "Full Scan"}, this);
  auto* action_box = new QGroupBox("On Detection", this);
  action_ = RadioGroup(action_box, {"Log Only", "Delete", "Quarantine"}, this);

  auto* time_box = new QGroupBox("Scan Time", this);
  recurrence_ = new QButtonGroup(this);
  auto* daily = new QRadioButton("Daily", time_box);
  auto* weekly = new QRadioButton("Weekly", time_box);
  recurrence_->addButton(daily, 0);
  recurrence_->addButton(weekly, 1);
  daily_time_ = TimePicker("Daily scan time", time_box);
  weekly_time_ = TimePicker("Weekly scan time", time_box);
  weekdays_ = new QListWidget(time_box);
  weekdays_->setAccessibleName("Day of the week");
  weekdays_->setToolTip("The day of the weekly scan");
  for (const char* day : kWeekdays) weekdays_->addItem(day);
  weekdays_->setSelectionMode(QAbstractItemView::SingleSelection);
  // All seven days in view, no scrolling.
  weekdays_->setFixedHeight(7 * weekdays_->sizeHintForRow(0) + 2 * weekdays_->frameWidth() + 4);
  // Pickers and list in one column of one width.
  const int column_width =
      std::max({daily_time_->sizeHint().width() + 16, weekdays_->sizeHintForColumn(0) + 32, 110});
  for (QWidget* w : std::initializer_list<QWidget*>{daily_time_, weekly_time_, weekdays_})
    w->setFixedWidth(column_width);
  // The box grows no wider than its size hint, so spare width goes to the stretch at the end of
  // form_row.
  time_box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  auto* time_layout = new QGridLayout(time_box);
  time_layout->setHorizontalSpacing(12);
  time_layout->addWidget(daily, 0, 0);
  time_layout->addWidget(daily_time_, 0, 1);
  time_layout->addWidget(weekly, 1, 0);
  time_layout->addWidget(weekly_time_, 1, 1);
  time_layout->addWidget(weekdays_, 2, 1);
  time_layout->setRowStretch(3, 1);

  schedule_ =
      MakeButton("Schedule", "To schedule a scan on the selected client machines", this, true);
  remove_ =
      MakeButton("Remove", "To remove the scheduled scan from the selected client machines", this);
  Bind(schedule_, ScheduleScanPage::kSchedule);
  Bind(remove_, ScheduleScanPage::kRemove);
  connect(schedule_, &QPushButton::clicked, this, [this] { page_->ScheduleSelected(); });
  connect(remove_, &QPushButton::clicked, this, [this] { page_->RemoveSelected(); });

  // The widgets take their first state from the page before any change handler is connected, so
  // this first fill pushes nothing back.
  PullForm();
  for (QButtonGroup* group : {kind_, action_, recurrence_})
    connect(group, &QButtonGroup::idClicked, this, [this] { PushForm(); });
  connect(daily_time_, &QTimeEdit::timeChanged, this, [this] { PushForm(); });
  connect(weekly_time_, &QTimeEdit::timeChanged, this, [this] { PushForm(); });
  // currentRowChanged and timeChanged also fire on the programmatic writes in PullForm; the
  // pulling_ check in PushForm is what keeps those writes from being pushed back.
  connect(weekdays_, &QListWidget::currentRowChanged, this, [this] { PushForm(); });

  auto* choices = new QVBoxLayout;
  choices->addWidget(kind_box);
  choices->addWidget(action_box);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(schedule_);
  buttons->addWidget(remove_);
  buttons->addStretch();
  auto* form_row = new QHBoxLayout;
  form_row->addLayout(choices);
  form_row->addWidget(time_box);
  form_row->addLayout(buttons);
  form_row->addStretch();

  auto* progress = MakeProgress();
  auto* counts = MakeCounts();

  auto* list_title = new QLabel("Scheduled Clients", this);
  list_title->setObjectName("PanelTitle");
  RowTableModel::Source source;
  // The table reads shown_, not the page, so its rows stay those the last Reset counted until
  // RefreshSchedules replaces them.
  source.count = [this] { return shown_.size(); };
  source.cell = [this](size_t row, int column) {
    if (row >= shown_.size()) return std::string();
    return column == 0 ? shown_[row].first : shown_[row].second;
  };
  schedule_rows_ =
      new RowTableModel({{"Machine Name", 0, 140}, {"Schedule", 1, 420}}, source, this);
  schedules_ = MakeTable(schedule_rows_, "Scheduled clients", this);
  list_title->setBuddy(schedules_);

  auto* right = new QVBoxLayout;
  right->addLayout(form_row);
  right->addWidget(progress);
  right->addWidget(counts);
  right->addSpacing(4);
  right->addWidget(list_title);
  right->addWidget(schedules_, 1);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(MakeTreePanel(tree, this));
  layout->addLayout(right, 1);

  setTabOrder(tree, kind_->button(0));
  setTabOrder(kind_->button(0), action_->button(0));
  setTabOrder(action_->button(0), recurrence_->button(0));
  setTabOrder(recurrence_->button(0), daily_time_);
  setTabOrder(daily_time_, recurrence_->button(1));
  setTabOrder(recurrence_->button(1), weekly_time_);
  setTabOrder(weekly_time_, weekdays_);
  setTabOrder(weekdays_, schedule_);
  setTabOrder(schedule_, remove_);
  setTabOrder(remove_, schedules_);
}

// Returns at once while PullForm is writing the widgets. With no radio checked, checkedId is -1
// and the form takes 0; a list with no current row also gives weekday 0.
void SchedulePageWidget::PushForm() {
  if (pulling_) return;
  pages::ScheduleForm form = page_->form();
  form.scan_kind = kind_->checkedId() < 0 ? 0 : kind_->checkedId();
  form.action = action_->checkedId() < 0 ? 0 : action_->checkedId();
  form.weekly = recurrence_->checkedId() == 1;
  form.weekday_index = weekdays_->currentRow() < 0 ? 0 : weekdays_->currentRow();
  const QTime daily = daily_time_->time();
  const QTime weekly = weekly_time_->time();
  // Only a picker that changed takes today's date.
  if (daily != PickerTime(form.daily_time))
    form.daily_time = TodayAt(daily.hour(), daily.minute(), daily.second());
  if (weekly != PickerTime(form.weekly_time))
    form.weekly_time = TodayAt(weekly.hour(), weekly.minute(), weekly.second());
  // The enabled pickers follow the recurrence just read, before the form is stored.
  EnableRecurrence();
  page_->SetForm(form);
}

void SchedulePageWidget::PullForm() {
  const pages::ScheduleForm form = page_->form();
  pulling_ = true;
  // A scan_kind or action with no matching button is skipped, leaving the previous radio checked;
  // recurrence always maps to button 0 or 1, both of which exist.
  if (QAbstractButton* b = kind_->button(form.scan_kind)) b->setChecked(true);
  if (QAbstractButton* b = action_->button(form.action)) b->setChecked(true);
  recurrence_->button(form.weekly ? 1 : 0)->setChecked(true);
  // Only widgets whose value differs from the form are written.
  if (weekdays_->currentRow() != form.weekday_index) weekdays_->setCurrentRow(form.weekday_index);
  if (daily_time_->time() != PickerTime(form.daily_time))
    daily_time_->setTime(PickerTime(form.daily_time));
  if (weekly_time_->time() != PickerTime(form.weekly_time))
    weekly_time_->setTime(PickerTime(form.weekly_time));
  pulling_ = false;
  EnableRecurrence();
}

// The daily picker is enabled only for a daily scan; the weekly picker and the weekday list only
// for a weekly one. With no recurrence checked, checkedId is -1 and the daily layout applies.
void SchedulePageWidget::EnableRecurrence() {
  const bool weekly = recurrence_->checkedId() == 1;
  daily_time_->setEnabled(!weekly);
  weekly_time_->setEnabled(weekly);
  weekdays_->setEnabled(weekly);
}

// Rows follow the map's iteration order. If they equal shown_, Reset is skipped, so the frequent
// tree notifications leave the table's selection and scroll untouched.
void SchedulePageWidget::RefreshSchedules() {
  const common::StringMap list = page_->schedule_list();
  std::vector<std::pair<std::string, std::string>> rows(list.begin(), list.end());
  if (rows == shown_) return;
  shown_ = std::move(rows);
  schedule_rows_->Reset();
}

void SchedulePageWidget::ApplyPage(const pages::PageChange& change) {
  switch (change.aspect) {
    case pages::Aspect::kControls:
      // The form goes back into the widgets, then the list is compared and replaced only if it
      // changed.
      PullForm();
      RefreshSchedules();
      break;
    case pages::Aspect::kTree:
    case pages::Aspect::kTreeItem:
      // A client's image changes after its entry in the schedule list.
      RefreshSchedules();
      break;
    default:
      break;
  }
}

}  // namespace vxadmin::ui
