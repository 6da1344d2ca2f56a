// The console window's frame without agents: workers reaching the
// user-interface thread, the client tree's marks, the status list and its
// host audit, the window's buttons, and the start-up programs and
// single-instance dialog, each program checked through the host's process
// list.
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "VXAdmin/shell/single_instance.h"
#include "VXAdmin/shell/status.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/console_core.h"
#include "VXAdmin/ui/console_startup.h"
#include "VXAdmin/ui/help_window.h"
#include "VXAdmin/ui/main_window.h"
#include "VXAdmin/ui/page_widget.h"
#include "VXAdmin/ui/status_list_widget.h"
#include "VXAdmin/ui/tests/ui_test_support.h"
#include "VXAdmin/ui/ui_gate.h"
#include "hostd/testing/running_daemon.h"
#include "platform/path.h"
#include "platform/system_info.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace vxadmin::ui::testing;

// Base fixture: every test has the single QApplication before it touches widgets or the gate.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
};

// The main thread is the user-interface thread, so a call made from a worker must run on it and
// return true. Once Close has run, a waiting call returns false and its function is dropped.
TEST_F(UiTest, GateRunsWorkersCallsOnTheUiThreadAndCloseReleasesThem) {
  QObject context;
  UiGate gate(&context);
  const auto ui_thread = std::this_thread::get_id();

  std::atomic<bool> done{false}, result{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    result = gate.Call([&] { ran_on = std::this_thread::get_id(); });
    done = true;
  });
  // The main thread pumps instead of joining at once. Joining first would block the only thread
  // able to run the call, and the worker would never finish.
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ran_on, ui_thread);

  // A worker waiting while the user-interface thread serves nothing is let
  // go by Close, and its call never runs.
  done = false;
  std::atomic<bool> ran{false};
  // Nothing pumps events from here until Close, so this worker stays blocked inside Call.
  std::thread blocked([&] {
    result = gate.Call([&] { ran = true; });
    done = true;
  });
  // 50 ms gives the worker time to enter Call. A `done` that is still false shows it is waiting,
  // not finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  gate.Close();
  blocked.join();
  EXPECT_FALSE(result);
  // Events are processed after Close to show that the released call was not left queued to run
  // later.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran) << "a call released by Close ran later";
  // After Close, a new Call returns false at once without running its function.
  EXPECT_FALSE(gate.Call([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

// Fixture: a console host with "PC1" and "PC7" in group "Lab", status lines routed to the core's
// list, and a shown main window whose trees are loaded.
class WindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    InstallConsoleSettings({"PC1", "PC7"});
    core_ = std::make_unique<ConsoleCore>();
    SetStatusSink(&core_->status_list());
    window_ = std::make_unique<MainWindow>(core_.get());
    window_->show();
    window_->ReloadTrees();
  }
  // Teardown runs in reverse order. The window, built on the core, goes first. The sink, which
  // points into the core, is cleared before the core itself is freed.
  void TearDown() override {
    window_.reset();
    SetStatusSink(nullptr);
    core_.reset();
  }
  // Members are built before SetUp runs, so the settings and files SetUp writes land on this
  // temporary host for the whole test.
  platform::testing::TempHost host_;
  std::unique_ptr<ConsoleCore> core_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowTest, FrameTitleButtonsAndTabs) {
  EXPECT_EQ(window_->windowTitle(), "Veltrix Enterprise Edition (VXEE)");
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  // Tabs that are present must appear in this relative order, but not every name has to be
  // present.
  const QStringList order = {"Scan",    "Scheduled Activities", "Scan History", "Log Management",
                             "Options", "Exclude",              "Report",       "Active monitor log"};
  QStringList tabs;
  for (int i = 0; i < window_->sheet()->count(); ++i) tabs << window_->sheet()->tabText(i);
  // Every tab in its place of the order (pages still being built may be
  // missing in between).
  qsizetype at = -1;
  for (const QString& tab : tabs) {
    const qsizetype place = order.indexOf(tab);
    EXPECT_GT(place, at) << "tab out of order: " << tab.toStdString();
    at = place;
  }
  EXPECT_FALSE(tabs.isEmpty());
  EXPECT_EQ(tabs.value(0), "Scan");

  // Help shows installation folder + "\Help.chm" with its contents.
  std::string real;
  // ResolvePath maps the Windows path onto the temporary host's real files, and the help file is
  // copied there so the help button finds it.
  ASSERT_TRUE(platform::ResolvePath("C:\\Program Files\\Veltrix\\Help.chm", &real));
  std::filesystem::copy_file(hostd::testing::BinPath("Help.chm"), real);
  window_->help_button()->click();
  auto* help = qobject_cast<HelpWindow*>(window_->help_window());
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  ASSERT_GE(help->contents()->count(), 9) << "a topic per page and the start";
  // Row 1 is the first topic after the start entry, and choosing it loads that topic's page into
  // the browser.
  help->contents()->setCurrentRow(1);
  EXPECT_EQ(help->browser()->current().page, "/scan.htm");
  EXPECT_THAT(help->browser()->toPlainText().toStdString(), HasSubstr("Scan"));
  help->close();

  window_->minimize_button()->click();
  EXPECT_TRUE(window_->windowState() & Qt::WindowMinimized);
  // BringToFront has to undo the minimized state.
  window_->BringToFront();
  EXPECT_FALSE(window_->windowState() & Qt::WindowMinimized);
  window_->close_button()->click();
  EXPECT_FALSE(window_->isVisible());
  // Closing the window closes its gate, so worker calls blocked in Call are released.
  EXPECT_TRUE(window_->gate().closed()) << "workers must no longer wait for a closed window";
}

TEST_F(WindowTest, TreeClicksCheckAGroupAndSpaceTogglesOneMachine) {
  ClientTreeView* tree = window_->page(0)->tree_view();
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* group = tree->topLevelItem(0);
  ASSERT_EQ(group->childCount(), 2);
  const ClientTree& model = window_->page(0)->model()->tree();

  // A click on the group's label checks the group and both machines.
  QRect label = tree->visualItemRect(group);
  // The click point is two row heights plus 20 pixels right of the row's left edge, at its
  // vertical centre. For a row 20 pixels high, that is 60 pixels in.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(label.left() + label.height() * 2 + 20,
                                                                  label.center().y()));
  // Both the model's mark and the widget's check state are tested, so the two have to agree.
  for (QTreeWidgetItem* item : {group, group->child(0), group->child(1)}) {
    EXPECT_TRUE(model.Checked(tree->IdOf(item))) << item->text(0).toStdString();
    EXPECT_EQ(item->checkState(0), Qt::Checked) << item->text(0).toStdString();
  }
  // Space on the current machine unchecks it alone.
  tree->setCurrentItem(group->child(1));
  QTest::keyClick(tree, Qt::Key_Space);
  EXPECT_FALSE(model.Checked(tree->IdOf(group->child(1))));
  EXPECT_EQ(group->child(1)->checkState(0), Qt::Unchecked);
  // The other machine keeps its mark: space changes only the current item.
  EXPECT_TRUE(model.Checked(tree->IdOf(group->child(0))));
  // A click on the empty rest of a row only selects it.
  QRect row = tree->visualItemRect(group->child(0));
  // A point 4 pixels short of the viewport's right edge lies past the row's contents.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->viewport()->width() - 4, row.center().y()));
  EXPECT_TRUE(model.Checked(tree->IdOf(group->child(0))));
  EXPECT_EQ(tree->currentItem(), group->child(0));
}

TEST_F(WindowTest, StatusLinesFromWorkersAndTheHostAuditDoubleClick) {
  PlaceStandIn(platform::GetSystemDirectory() + "\\HostAudit.exe");
  // The lines are added from another thread and reach the list through the user-interface thread,
  // so the test pumps until both are shown.
  std::thread worker([&] {
    AddStatusLine("Scanning started");
    AddStatusLine("[PC7] Connection failed! Double click here to run Host Audit!");
  });
  worker.join();
  StatusListWidget* list = window_->status_list();
  ASSERT_TRUE(PumpUntil([&] { return list->count() == 2; }));
  // Each line gains a bracketed eight-character prefix of digits and colons, such as a hh:mm:ss
  // time, before its text.
  EXPECT_THAT(list->item(1)->text().toStdString(), ::testing::MatchesRegex(R"(\[[0-9:]{8}\] \[PC7\] .*)"));

  // A line without "Double click" starts nothing.
  QRect first = list->visualItemRect(list->item(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_TRUE(RunningCommandLines("HostAudit.exe").empty());

  QRect second = list->visualItemRect(list->item(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_TRUE(PumpUntil([] { return !RunningCommandLines("HostAudit.exe").empty(); }));
  // The launched audit program's command line carries the machine name as "-PC7#VX".
  EXPECT_THAT(RunningCommandLines("HostAudit.exe"), ElementsAre(HasSubstr("-PC7#VX")));
  EndProcesses("HostAudit.exe");
}

// The test builds its own temporary host with no machines, so no client list file is written.
TEST_F(UiTest, StartUpProgramsAndTheSecondConsolesDialog) {
  platform::testing::TempHost host;
  InstallConsoleSettings({});
  const std::string installed = "C:\\Program Files\\Veltrix";
  PlaceStandIn(installed + "\\NetRefreshVX.exe");
  PlaceStandIn(installed + "\\Shutter.exe");

  AppSettings manual;
  // Default AppSettings has auto_update off, so no updater starts and the call returns false.
  EXPECT_FALSE(StartAutomaticUpdater(manual, installed, StartProgram));
  AppSettings automatic;
  automatic.auto_update = true;
  EXPECT_TRUE(StartAutomaticUpdater(automatic, installed, StartProgram));
  ASSERT_TRUE(PumpUntil([] { return !RunningCommandLines("NetRefreshVX.exe").empty(); }));
  // The automatic start passes "#AUTOMATIC" on the updater's command line.
  EXPECT_THAT(RunningCommandLines("NetRefreshVX.exe"), ElementsAre(HasSubstr("#AUTOMATIC")));

  // The first console, and a later one that finds it.
  SingleInstance first;
  // The first claim under this name succeeds and makes this the first instance.
  ASSERT_TRUE(first.Claim(111, "VXAdmin.exe"));
  ASSERT_TRUE(first.first());
  std::atomic<int> raised{0};
  // The watcher runs its callback when a later instance makes its claim, and `raised` counts those
  // runs.
  InstanceWatcher watcher(&first, [&] { ++raised; });
  SingleInstance later;
  // The claim's result is not checked. first() being false shows the later instance found the
  // running one.
  later.Claim(222, "VXAdmin.exe again");
  EXPECT_FALSE(later.first());
  ASSERT_TRUE(PumpUntil([&] { return raised.load() == 1; })) << "the running console is brought to the front";

  // The dialog, answered NO, then YES.
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString shown;
    // The timer fires inside the message box's modal loop: it finds the box as the active modal
    // widget, records its text and clicks the chosen answer.
    QTimer::singleShot(50, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A failing ASSERT here only returns from the lambda, and the box is then left unanswered.
      ASSERT_NE(box, nullptr);
      shown = box->text();
      box->button(answer)->click();
    });
    const bool yes = AskReplaceRunningConsole();
    EXPECT_EQ(shown.toStdString(), kAlreadyRunningText);
    EXPECT_EQ(yes, answer == QMessageBox::Yes);
    if (yes) {
      // Only a yes answer starts the replacing program, which is then checked through its "#VXEE"
      // command line.
      EXPECT_TRUE(ReplaceRunningConsole(installed, StartProgram));
    }
  }
  ASSERT_TRUE(PumpUntil([] { return !RunningCommandLines("Shutter.exe").empty(); }));
  EXPECT_THAT(RunningCommandLines("Shutter.exe"), ElementsAre(HasSubstr("#VXEE")));
  EndProcesses("Shutter.exe");
  EndProcesses("NetRefreshVX.exe");
}

}  // namespace
}  // namespace vxadmin::ui
