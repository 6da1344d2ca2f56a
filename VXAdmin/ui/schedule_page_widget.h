// The "Scheduled Activities" tab: the client tree (scheduled clients show
// image 4; selecting a client puts its schedule in the status list), the
// schedule form (scan kind, on-detection action, a daily time or a weekday
// and time), Schedule and Remove, the run's progress and counts, and the
// schedules this console has set, one line per client.
//
// Every change of the form goes to the model at once (SetForm), so a run
// always sends what the operator sees.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "VXAdmin/pages/schedule_scan_page.h"
#include "VXAdmin/ui/page_widget.h"

class QButtonGroup;
class QListWidget;
class QPushButton;
class QTimeEdit;
class QTableView;

namespace vxadmin::ui {

class RowTableModel;

class SchedulePageWidget : public PageWidget {
  Q_OBJECT
 public:
  SchedulePageWidget(UiGate* gate, pages::ScheduleScanPage* page, QWidget* parent = nullptr);

  QButtonGroup* scan_kind() const { return kind_; }
  QButtonGroup* on_detection() const { return action_; }
  // 0 "Daily", 1 "Weekly".
  QButtonGroup* recurrence() const { return recurrence_; }
  QTimeEdit* daily_time() const { return daily_time_; }
  QTimeEdit* weekly_time() const { return weekly_time_; }
  QListWidget* weekdays() const { return weekdays_; }
  QPushButton* schedule_button() const { return schedule_; }
  QPushButton* remove_button() const { return remove_; }
  // The schedule list: machine name and description.
  QTableView* schedules() const { return schedules_; }

 protected:
  void ApplyPage(const pages::PageChange& change) override;

 private:
  // The form's widgets to the model, and back (without echoing).
  void PushForm();
  void PullForm();
  // The time pickers and the weekday list follow the Daily/Weekly choice.
  void EnableRecurrence();
  void RefreshSchedules();

  pages::ScheduleScanPage* const page_;
  QButtonGroup* kind_ = nullptr;
  QButtonGroup* action_ = nullptr;
  QButtonGroup* recurrence_ = nullptr;
  QTimeEdit* daily_time_ = nullptr;
  QTimeEdit* weekly_time_ = nullptr;
  QListWidget* weekdays_ = nullptr;
  QPushButton* schedule_ = nullptr;
  QPushButton* remove_ = nullptr;
  QTableView* schedules_ = nullptr;
  RowTableModel* schedule_rows_ = nullptr;
  // What the schedule list shows: host and description, by host.
  std::vector<std::pair<std::string, std::string>> shown_;
  bool pulling_ = false;
};

// A picker's time of day on the current local date, in seconds since 1970
// UTC (the form's time values), and back.
int64_t TodayAt(int hour, int minute, int second);
void TimeOfDay(int64_t time, int* hour, int* minute, int* second);

}  // namespace vxadmin::ui
