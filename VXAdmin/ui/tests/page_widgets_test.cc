// The Scheduled Activities, Options and Exclude pages driven through their
// widgets in the console's window, on a console host without clients: the
// schedule form, the scheduled clients, the options' buttons and settings,
// the client picker's answer, and the two exclusion lists.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimeEdit>
#include <memory>
#include <thread>

#include "VXAdmin/shell/client_list_file.h"
#include "VXAdmin/shell/status.h"
#include "VXAdmin/ui/console_startup.h"
#include "VXAdmin/ui/exclude_page_widget.h"
#include "VXAdmin/ui/main_window.h"
#include "VXAdmin/ui/options_page_widget.h"
#include "VXAdmin/ui/scan_page_widget.h"
#include "VXAdmin/ui/schedule_page_widget.h"
#include "VXAdmin/ui/tests/page_widget_support.h"
#include "VXAdmin/ui/tests/ui_test_support.h"
#include "VXAdmin/ui/tree_icons.h"
#include "common/string_list.h"
#include "common/string_map_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::ui {
namespace {

using pages::ExcludePage;
using testing::HasStatus;
using testing::PumpUntil;
using testing::ToggleCheck;
using testing::TreeItem;

// The console's installed folder; Path below joins a file name to it.
constexpr const char* kRoot = "C:\\Program Files\\Veltrix";
// The schedule text stored for PC1, with its trailing space included in exact comparisons.
const std::string kDaily =
    "Scan Time: [02:00:00] on Daily    Scan type: Quick Scan    On Detection: Log Only ";

// The display texts of one column, top to bottom.
std::vector<std::string> Rows(QTableView* table, int column = 0) {
  std::vector<std::string> rows;
  QAbstractItemModel* model = table->model();
  for (int r = 0; r < model->rowCount(); ++r)
    rows.push_back(model->index(r, column).data().toString().toStdString());
  return rows;
}

// Clicks the check box of a table row where the operator would.
void ClickRowCheck(QTableView* table, int row) {
  // This local ClickRowCheck is the one called in this file, since testing::ClickRowCheck is not
  // brought in by a using declaration.
  const QRect cell = table->visualRect(table->model()->index(row, 0));
  const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
  const int indicator = table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table);
  // The x is the cell's left edge plus the focus frame margin plus 1 plus half the indicator
  // width, e.g. margin 2 and indicator 13 give left + 3 + 6 = left + 9.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    QPoint(cell.left() + margin + indicator / 2, cell.center().y()));
}

// Each test runs on its own TempHost, with console settings for PC1 and PC2, AutoUpdate set to 0
// and AskPassword removed.
class PageWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication();
    testing::InstallConsoleSettings({"PC1", "PC2"});
    platform::RegKey key;
    ASSERT_EQ(key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyAllAccess),
              0u);
    key.WriteDword("AutoUpdate", 0);
    key.DeleteValue("AskPassword");  // absent: the console asks
  }
  void TearDown() override { Close(); }

  void Open() {
    core_ = std::make_unique<ConsoleCore>();
    // The status sink points at the core's list before the window exists, so the pages' status
    // lines land where HasStatus reads them.
    SetStatusSink(&core_->status_list());
    window_ = std::make_unique<MainWindow>(core_.get());
    window_->show();
    window_->ReloadTrees();
  }
  // The console ends as on exit: the pages save their files.
  void Close() {
    // Close can run twice, once from a test and once from TearDown; the second call finds no core
    // and returns.
    if (!core_) return;
    window_->close();
    window_.reset();
    // The sink is cleared before the core goes, so it never points at a freed status list.
    SetStatusSink(nullptr);
    core_.reset();
  }
  // Finds the page widget and brings its tab to the front so clicks reach it; a missing page
  // counts as a failure and null is returned.
  template <typename T>
  T* Page() {
    T* page = window_->findChild<T*>();
    EXPECT_TRUE(page);
    if (page) testing::ShowPage(*window_, page);
    return page;
  }
  static std::string Path(const std::string& file) { return std::string(kRoot) + "\\" + file; }
  // Returns 99 when the read leaves the value unset.
  static uint32_t Dword(const char* name) {
    platform::RegKey key;
    uint32_t value = 99;
    EXPECT_EQ(key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyRead), 0u);
    key.ReadDword(name, &value);
    return value;
  }

  // Declared first, so it is destroyed after the window and the core.
  platform::testing::TempHost host_;
  std::unique_ptr<ConsoleCore> core_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(PageWidgetsTest, ScheduleFormGoesToTheModelAndScheduledClientsShowTheirSchedule) {
  // Written before Open, so the schedule page loads PC1's schedule when it starts.
  ASSERT_TRUE(common::WriteStringMapFile(Path("Schedule_Info.ini"), {{"PC1", kDaily}}, true));
  Open();
  auto* w = Page<SchedulePageWidget>();
  pages::ScheduleScanPage& page = core_->schedule();
  // Today's day of the month, used to check the date carried in the form's times.
  const int day_today = platform::GetLocalTime().day;

  // A fresh page: Quick Scan, Log Only, Daily at the current time; the
  // weekly parts wait for Weekly.
  EXPECT_TRUE(w->scan_kind()->button(0)->isChecked());
  EXPECT_TRUE(w->on_detection()->button(0)->isChecked());
  EXPECT_TRUE(w->recurrence()->button(0)->isChecked());
  ASSERT_EQ(w->weekdays()->count(), 7);
  EXPECT_EQ(w->weekdays()->item(0)->text(), "Sunday");
  EXPECT_EQ(w->weekdays()->item(6)->text(), "Saturday");
  EXPECT_EQ(w->weekdays()->currentRow(), 0);
  EXPECT_TRUE(w->daily_time()->isEnabled());
  EXPECT_FALSE(w->weekly_time()->isEnabled());
  EXPECT_FALSE(w->weekdays()->isEnabled());
  platform::LocalTime picked;
  ASSERT_TRUE(platform::ToLocalTime(page.form().daily_time, &picked));
  EXPECT_EQ(picked.day, day_today);

  // Weekly, Tuesday at 23:30, Full Scan, Quarantine: the form follows.
  const int64_t daily_before = page.form().daily_time;
  testing::ClickBox(w->scan_kind()->button(1));
  testing::ClickBox(w->on_detection()->button(2));
  testing::ClickBox(w->recurrence()->button(1));
  EXPECT_FALSE(w->daily_time()->isEnabled());
  EXPECT_TRUE(w->weekly_time()->isEnabled());
  EXPECT_TRUE(w->weekdays()->isEnabled());
  // Row 2 is Tuesday because the list starts at Sunday; the description takes weekday_index + 1,
  // here 3.
  QTest::mouseClick(w->weekdays()->viewport(), Qt::LeftButton, {},
                    w->weekdays()->visualItemRect(w->weekdays()->item(2)).center());
  w->weekly_time()->setTime(QTime(23, 30));
  pages::ScheduleForm form = page.form();
  EXPECT_EQ(form.scan_kind, 1);
  EXPECT_EQ(form.action, 2);
  EXPECT_TRUE(form.weekly);
  EXPECT_EQ(form.weekday_index, 2);
  EXPECT_EQ(form.daily_time, daily_before);
  ASSERT_TRUE(platform::ToLocalTime(form.weekly_time, &picked));
  EXPECT_EQ(picked.day, day_today);
  // 23:30 as seconds of the day: 23 * 3600 + 30 * 60 = 84600.
  EXPECT_EQ(picked.hour * 3600 + picked.minute * 60 + picked.second, 23 * 3600 + 30 * 60);
  EXPECT_EQ(
      pages::ScheduleDescription(form.weekly_time, form.weekday_index + 1, form.scan_kind,
                                 form.action),
      "Scan Time: [23:30:00] on Tuesday    Scan type: Full Scan    On Detection: Quarantine ");

  // A form set on the model shows in the widgets.
  form = pages::ScheduleForm();
  form.daily_time = TodayAt(2, 0, 0);
  form.weekly_time = TodayAt(4, 15, 0);
  form.weekday_index = 5;
  page.SetForm(form);
  EXPECT_TRUE(w->scan_kind()->button(0)->isChecked());
  EXPECT_TRUE(w->on_detection()->button(0)->isChecked());
  EXPECT_TRUE(w->recurrence()->button(0)->isChecked());
  EXPECT_EQ(w->daily_time()->time(), QTime(2, 0));
  EXPECT_EQ(w->weekly_time()->time(), QTime(4, 15));
  EXPECT_EQ(w->weekdays()->currentRow(), 5);
  EXPECT_FALSE(w->weekdays()->isEnabled());
  EXPECT_EQ(page.form().daily_time, form.daily_time) << "showing the form does not change it";

  // PC1 is scheduled from the last run: image 4, listed, and selecting it
  // shows its schedule.
  QTreeWidgetItem* pc1 = TreeItem(w->tree_view(), "PC1");
  ASSERT_TRUE(pc1);
  // PC1 shows the scheduled image because of the schedule file loaded at start.
  EXPECT_EQ(pc1->data(0, Qt::AccessibleDescriptionRole).toString(),
            TreeImageMeaning(kImageScheduled));
  EXPECT_EQ(Rows(w->schedules(), 0), (std::vector<std::string>{"PC1"}));
  EXPECT_EQ(Rows(w->schedules(), 1), (std::vector<std::string>{kDaily}));
  w->tree_view()->setCurrentItem(pc1);
  // The status line adds one more space after the stored description, which already ends in a
  // space.
  EXPECT_TRUE(HasStatus(*core_, "[PC1] Scheduled details :: " + kDaily + " "));
  w->tree_view()->setCurrentItem(TreeItem(w->tree_view(), "PC2"));
  // HasStatus compares whole lines, so this looks for the bare prefix with no details.
  EXPECT_FALSE(HasStatus(*core_, "[PC2] Scheduled details :: "));

  // Schedule with nothing checked starts nothing.
  QTest::mouseClick(w->schedule_button(), Qt::LeftButton);
  EXPECT_TRUE(HasStatus(*core_, "Please select the machine(s) , using the check box in the tree!"));
  // Nothing was started, so the button stays enabled.
  EXPECT_TRUE(w->schedule_button()->isEnabled());

  // Remove on a client without a schedule says so without contacting it.
  ToggleCheck(w->tree_view(), "PC2");
  // ToggleCheck checks the machine with the Space key on its current item.
  EXPECT_EQ(TreeItem(w->tree_view(), "PC2")->checkState(0), Qt::Checked);
  QTest::mouseClick(w->remove_button(), Qt::LeftButton);
  EXPECT_FALSE(w->remove_button()->isEnabled())
      << "the run's end does not hold up the user-interface thread";
  // PC2 has no schedule, so it counts as one failure of one and falls back to the idle image.
  ASSERT_TRUE(PumpUntil([&] {
    return w->remove_button()->isEnabled() &&
           w->counts_label()->text() == "Succeeded :0  Failed :1  Total :1";
  })) << w->counts_label()->text().toStdString();
  EXPECT_TRUE(HasStatus(*core_, "[PC2] does not have any scan scheduled!"));
  EXPECT_EQ(TreeItem(w->tree_view(), "PC2")->data(0, Qt::AccessibleDescriptionRole).toString(),
            TreeImageMeaning(kImageIdle));
}

TEST_F(PageWidgetsTest, OptionsButtonsAndTheConsoleSettings) {
  Open();
  auto* w = Page<OptionsPageWidget>();
  struct Case {
    int code;
    const char* caption;
    const char* tooltip;
  };
  // The seven operations with their captions and tooltips; the loop expects every button except
  // Install/Update to be visible.
  const Case cases[] = {
      {pages::kOptionsInstallUpdate, "Install/Update",
       "Installs or Updates Veltrix Client service for the selected clients."},
      {pages::kOptionsEnableProtection, "Enable Protection",
       "To Enable Live Monitoring for selected client machine"},
      {pages::kOptionsDisableProtection, "Disable Protection",
       "To Disable Live Monitoring for selected client machine"},
      {pages::kOptionsUninstall, "Uninstall Client",
       "To uninstall the client service for the selected clients."},
      {pages::kOptionsCheckProtection, "Check Protection",
       "To identify nodes that are not under \n protection of Veltrix Enterprise Edition"},
      {pages::kOptionsCollectLogs, "Collect Logs", "To get latest Log from all clients"},
      {pages::kOptionsVersionInfo, "Version Information",
       "To get information of all client machine"},
  };
  for (const Case& c : cases) {
    QPushButton* button = w->operation_button(c.code);
    ASSERT_TRUE(button) << c.code;
    EXPECT_EQ(button->text(), c.caption);
    EXPECT_EQ(button->toolTip(), c.tooltip);
    EXPECT_EQ(button->isVisibleTo(w), c.code != pages::kOptionsInstallUpdate) << c.code;
  }
  EXPECT_EQ(w->select_clients_button()->text(), "Select Clients");
  EXPECT_EQ(w->select_clients_button()->toolTip(), "To Select remote client Machine");
  EXPECT_EQ(w->database_version_label()->text(), "2.0");

  // Manual update and asking for a password (absent: on).
  EXPECT_TRUE(w->update_mode()->button(1)->isChecked());
  EXPECT_TRUE(w->update_button()->isEnabled());
  EXPECT_TRUE(w->password_mode()->button(0)->isChecked());

  // Automatic mode writes AutoUpdate 1, sets the setting and disables the update button.
  testing::ClickBox(w->update_mode()->button(0));
  EXPECT_EQ(Dword("AutoUpdate"), 1u);
  EXPECT_TRUE(core_->console().settings().auto_update);
  EXPECT_FALSE(w->update_button()->isEnabled()) << "the updater starts by itself in automatic mode";
  EXPECT_TRUE(HasStatus(*core_, "Auto update status was saved successfully......"));
  testing::ClickBox(w->update_mode()->button(1));
  EXPECT_EQ(Dword("AutoUpdate"), 0u);
  EXPECT_TRUE(w->update_button()->isEnabled());
  EXPECT_TRUE(HasStatus(*core_, "Manual update status was saved successfully......"));

  // Button 1 is "don't ask" and stores AskPassword 0.
  testing::ClickBox(w->password_mode()->button(1));
  EXPECT_EQ(Dword("AskPassword"), 0u);
  EXPECT_FALSE(core_->console().settings().ask_password);
  EXPECT_TRUE(HasStatus(
      *core_,
      "Don't Ask password while connecting to Remote PC option was saved successfully......"));
  testing::ClickBox(w->password_mode()->button(0));
  EXPECT_EQ(Dword("AskPassword"), 1u);
  EXPECT_TRUE(core_->console().settings().ask_password);

  // An operation without a checked client starts nothing.
  QTest::mouseClick(w->operation_button(pages::kOptionsCheckProtection), Qt::LeftButton);
  EXPECT_TRUE(HasStatus(*core_, "Please select the machine(s) , using the check box in the tree!"));
  EXPECT_TRUE(w->operation_button(pages::kOptionsCheckProtection)->isEnabled());
  EXPECT_TRUE(w->tree_view()->isEnabled());
}

TEST_F(PageWidgetsTest, SelectClientsReloadsTheTreesOfThePages) {
  Open();
  auto* schedule = Page<SchedulePageWidget>();
  auto* scan = Page<ScanPageWidget>();
  auto* options = Page<OptionsPageWidget>();
  ASSERT_FALSE(TreeItem(options->tree_view(), "PC3"));

  // The picker answers from its own thread once it wrote the new list.
  std::string picker_folder;
  std::thread picker;
  options->SetPickerStarter([&](const std::string& installed, std::function<void()> changed) {
    picker_folder = installed;
    picker = std::thread([changed] {
      WriteClientList({{kClientListGroup, "Lab", 0}, {0, "PC1", 0}, {0, "PC2", 0}, {0, "PC3", 0}});
      changed();
    });
    return true;
  });
  QTest::mouseClick(options->select_clients_button(), Qt::LeftButton);
  // The call comes from another thread, so the event loop runs until the trees of all three pages
  // show PC3.
  EXPECT_TRUE(PumpUntil([&] {
    return TreeItem(options->tree_view(), "PC3") && TreeItem(schedule->tree_view(), "PC3") &&
           TreeItem(scan->tree_view(), "PC3");
  }));
  // Joined before the std::thread is destroyed; destroying a joinable thread ends the program.
  picker.join();
  EXPECT_EQ(picker_folder, kRoot);

  // The picker of the installation folder is not there.
  options->SetPickerStarter(StartClientPicker);
  QTest::mouseClick(options->select_clients_button(), Qt::LeftButton);
  EXPECT_TRUE(HasStatus(
      *core_, "Could not start the client picker C:\\Program Files\\Veltrix\\ClientPicker.exe!"));
}

TEST_F(PageWidgetsTest, ExcludeAndIncludeMoveTheCheckedRowsAndTheListIsSaved) {
  // Three found spies on the left and SpyZ already excluded on the right.
  ASSERT_TRUE(common::WriteStringMapFile(
      Path("AllSpyFound.db"), {{"SpyA", "PC1"}, {"SpyB", "PC2"}, {"SpyC", "PC1"}}, true));
  ASSERT_TRUE(
      platform::WriteStringToFile(Path("ExcludeDB.db"), common::StringList::Encode({"SpyZ"})));
  Open();
  auto* w = Page<ExcludePageWidget>();
  QTableView* left = w->list(ExcludePage::kLeftList);
  QTableView* right = w->list(ExcludePage::kRightList);
  EXPECT_EQ(left->model()->headerData(0, Qt::Horizontal).toString(), "Spyware List");
  EXPECT_EQ(left->accessibleName(), "Spywares List");
  EXPECT_EQ(right->accessibleName(), "Excluded Spywares List");
  EXPECT_EQ(w->exclude_button()->toolTip(),
            "To add spywares which should be excluded for next scan in Exclude list");
  EXPECT_EQ(w->include_button()->toolTip(), "To remove spywares from Exclude list");
  // The found list fills on the page's worker.
  ASSERT_TRUE(PumpUntil([&] { return left->model()->rowCount() == 3; }));
  EXPECT_EQ(Rows(left), (std::vector<std::string>{"SpyA", "SpyB", "SpyC"}));
  EXPECT_EQ(Rows(right), (std::vector<std::string>{"SpyZ"}));

  // With nothing checked, excluding only prompts and the right list stays as it was.
  QTest::mouseClick(w->exclude_button(), Qt::LeftButton);
  EXPECT_TRUE(
      HasStatus(*core_, "Please select spyware(s) that you want to Exclude while scanning."));
  EXPECT_EQ(Rows(right), (std::vector<std::string>{"SpyZ"}));

  // SpyA and SpyC go right.
  ClickRowCheck(left, 0);
  ClickRowCheck(left, 2);
  EXPECT_EQ(left->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(left->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  QTest::mouseClick(w->exclude_button(), Qt::LeftButton);
  EXPECT_EQ(Rows(left), (std::vector<std::string>{"SpyB"}));
  EXPECT_EQ(Rows(right), (std::vector<std::string>{"SpyZ", "SpyA", "SpyC"}));
  EXPECT_TRUE(HasStatus(*core_, "Spyware(s) excluded Successfully"));
  EXPECT_TRUE(
      HasStatus(*core_,
                "To exclude these spyware(s) in Active Monitoring Please Disable and Enable Active "
                "Protection."));

  // Select All on the right, SpyZ unchecked again: SpyA and SpyC come back.
  testing::ClickBox(w->select_all(ExcludePage::kRightList));
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(right->model()->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // Select All checked all three rows; clicking row 0 unchecks SpyZ, so Include moves SpyA and
  // SpyC back after SpyB and clears Select All.
  ClickRowCheck(right, 0);
  QTest::mouseClick(w->include_button(), Qt::LeftButton);
  EXPECT_EQ(Rows(right), (std::vector<std::string>{"SpyZ"}));
  EXPECT_EQ(Rows(left), (std::vector<std::string>{"SpyB", "SpyA", "SpyC"}));
  EXPECT_FALSE(w->select_all(ExcludePage::kRightList)->isChecked());
  EXPECT_TRUE(HasStatus(*core_, "Spywares included Successfully"));

  // Space on the current row checks it too; SpyB goes right.
  left->setCurrentIndex(left->model()->index(0, 0));
  QTest::keyClick(left, Qt::Key_Space);
  QTest::mouseClick(w->exclude_button(), Qt::LeftButton);
  EXPECT_EQ(Rows(right), (std::vector<std::string>{"SpyZ", "SpyB"}));

  // The list is saved when the console ends.
  Close();
  std::string bytes;
  std::vector<std::string> saved;
  ASSERT_TRUE(platform::ReadFileToString(Path("ExcludeDB.db"), &bytes));
  ASSERT_TRUE(common::StringList::Decode(bytes, &saved));
  EXPECT_EQ(saved, (std::vector<std::string>{"SpyZ", "SpyB"}));
}

}  // namespace
}  // namespace vxadmin::ui
