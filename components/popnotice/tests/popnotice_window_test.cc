// PopNotice's window on Qt's offscreen platform: the link starts the
// updater named in the parameters (a stand-in program), seen with its
// command line in the host's process list, and the notice closes; a
// missing updater is reported in the notice; without the link flag there
// is no link. The program refuses bad parameters. A screenshot is kept.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "components/popnotice/window/popnotice_window.h"
#include "components/testing/window_test.h"
#include "platform/process.h"
#include "platform/testing/temp_host.h"

namespace popnotice {
namespace {

namespace fs = std::filesystem;

// Windows path the tests install the updater at and look for in the process list.
constexpr const char* kUpdater = "C:\\Program Files\\Veltrix\\NetRefreshVX.exe";

// Each test gets its own temporary host, whose Real gives the file on disk behind a Windows path.
class PopNoticeWindowTest : public components::testing::WindowTest {
 protected:
  // Copies a built program from BinDir onto the file behind `windows_path`, creating its folders
  // and replacing any earlier copy.
  void Install(const std::string& program, const std::string& windows_path) {
    std::string real = host_.Real(windows_path);
    fs::create_directories(fs::path(real).parent_path());
    fs::copy_file(BinDir() + "/" + program, real, fs::copy_options::overwrite_existing);
  }
  // The processes of the host running `image`.
  std::vector<platform::ProcessEntry> Running(const std::string& image) {
    std::vector<platform::ProcessEntry> list, out;
    EXPECT_TRUE(platform::ListProcesses(&list));
    // Matches the whole image path exactly, so only processes started from that path count.
    for (const auto& e : list)
      if (e.image == image) out.push_back(e);
    return out;
  }
  // Ends any updater a test left running, waiting up to 5 seconds for each, so the next test
  // starts with none.
  void TearDown() override {
    for (const auto& e : Running(kUpdater)) {
      platform::Process p = platform::Process::Open(e.pid);
      if (p.Terminate(0)) p.WaitForExit(5000);
    }
  }

  platform::testing::TempHost host_;
};

TEST_F(PopNoticeWindowTest, LinkStartsTheNamedUpdaterAndCloses) {
  // Installs spystandin at the updater's path, so the link has a real program to start.
  Install("spystandin", kUpdater);
  NoticeParameters p;
  ASSERT_TRUE(ParseNoticeParameters(std::string("-VXEE;") + kUpdater + ";HYPERLINKTRUE", &p));
  PopNoticeWindow window(p);
  window.PlaceAtCorner();
  window.show();
  ASSERT_TRUE(window.link()->isVisible());
  EXPECT_EQ(window.windowTitle(), "Veltrix - Updates available");

  Screenshot(&window, "popnotice.png");

  // Nothing runs before the click, so the one process found afterwards was started by the link.
  ASSERT_TRUE(Running(kUpdater).empty());
  window.link()->click();
  EXPECT_TRUE(window.updater_started());
  EXPECT_FALSE(window.isVisible()) << "the notice closes once the updater runs";
  std::vector<platform::ProcessEntry> started = Running(kUpdater);
  ASSERT_EQ(started.size(), 1u);
  std::string command_line;
  ASSERT_TRUE(platform::GetProcessCommandLine(started[0].pid, &command_line));
  // The command line is the quoted path alone.
  EXPECT_EQ(command_line, std::string("\"") + kUpdater + "\"") << "the updater starts without parameters";
}

// No program is installed at the path, so the start fails: the notice stays open with its error
// shown, and the later button still closes it.
TEST_F(PopNoticeWindowTest, MissingUpdaterIsReportedAndTheNoticeStays) {
  NoticeParameters p;
  ASSERT_TRUE(ParseNoticeParameters(std::string("-VXEE;") + kUpdater + ";HYPERLINKTRUE", &p));
  PopNoticeWindow window(p);
  window.show();
  window.link()->click();
  EXPECT_FALSE(window.updater_started());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.error()->isVisible());
  EXPECT_NE(window.error()->text().toStdString().find(std::string("could not be started: ") + kUpdater),
            std::string::npos)
      << window.error()->text().toStdString();
  window.later_button()->click();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(PopNoticeWindowTest, WithoutTheFlagThereIsNoLink) {
  Install("spystandin", kUpdater);
  NoticeParameters p;
  ASSERT_TRUE(ParseNoticeParameters(std::string("-VXEE;") + kUpdater + ";HYPERLINKFALSE", &p));
  PopNoticeWindow window(p);
  window.show();
  EXPECT_FALSE(window.link()->isVisible());
  // StartUpdater refuses without the flag even though the program is installed, and no process
  // appears.
  EXPECT_FALSE(window.StartUpdater());
  EXPECT_TRUE(Running(kUpdater).empty());
  window.close_button()->click();
  EXPECT_FALSE(window.isVisible());
}

// Runs the installed PopNotice.exe, once with no parameters and once with an updater that is no
// program; each run must exit with code 2 within 20 seconds.
TEST_F(PopNoticeWindowTest, ProgramRefusesBadParameters) {
  const std::string notice = "C:\\Program Files\\Veltrix\\PopNotice.exe";
  Install("PopNotice.exe", notice);
  for (const char* line : {"PopNotice.exe", "PopNotice.exe -VXEE;C:\\VX\\readme.txt;HYPERLINKTRUE"}) {
    SCOPED_TRACE(line);
    platform::Process process;
    ASSERT_TRUE(platform::CreateProcess(notice, line, {}, &process));
    ASSERT_TRUE(process.WaitForExit(20000));
    uint32_t code = 0;
    ASSERT_TRUE(process.GetExitCode(&code));
    EXPECT_EQ(code, 2u);
  }
}

}  // namespace
}  // namespace popnotice
