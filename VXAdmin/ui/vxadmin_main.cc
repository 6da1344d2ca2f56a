// VXAdmin.exe: the console's window program. One console per host: a second
// start asks whether to end the running one (Shutter.exe "#VXEE") or to
// bring it to the front, and ends either way.
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "VXAdmin/shell/client_list_file.h"
#include "VXAdmin/shell/single_instance.h"
#include "VXAdmin/shell/status.h"
#include "VXAdmin/ui/console_core.h"
#include "VXAdmin/ui/console_startup.h"
#include "VXAdmin/ui/main_window.h"
#include "VXAdmin/ui/queued_call.h"
#include "VXAdmin/ui/status_list_widget.h"
#include "VXAdmin/ui/widget_kit.h"
#include "VXAdmin/update/console_update.h"
#include "NetRefresh/download/update_source.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  using namespace vxadmin;
  std::string command_line;
  for (int i = 0; i < argc; ++i) command_line += (i ? " " : "") + std::string(argv[i]);

  QApplication app(argc, argv);
  ui::ApplyConsoleStyle(app);
  app.setWindowIcon(ui::ConsoleIcon());

  SingleInstance instance;
  instance.Claim(static_cast<uint32_t>(::syscall(SYS_gettid)), command_line);
  if (!instance.first()) {
    // The first console raises its window when it is signalled; YES ends it.
    if (ui::AskReplaceRunningConsole()) ui::ReplaceRunningConsole(GetInstalledPath(), ui::StartProgram);
    return 0;
  }

  ui::ConsoleCore core;
  SetStatusSink(&core.status_list());
  ui::MainWindow window(&core);
  core.console().SetCredentialsPrompt(ui::DialogCredentialsPrompt(&window.gate(), &window));
  window.show();

  // A later console's start brings this window to the front.
  ui::InstanceWatcher watcher(&instance, [&window] { window.gate().Call([&window] { window.BringToFront(); }); });

  // The pages load their trees once the window is up; then the start-up
  // programs run.
  QTimer::singleShot(0, &window, [&] {
    window.ReloadTrees();
    const std::string installed = core.console().InstalledPath();
    const AppSettings settings = core.console().settings();
    if (!ui::StartAutomaticUpdater(settings, installed, ui::StartProgram) && update::StartupCheckDue()) {
      std::thread([] {
        update::MessageBoxReporter reporter;
        update::CheckForUpdates(netrefresh::ReadUpdateSource(), &reporter);
      }).detach();
    }
    if (!platform::PathFileExists(ClientListPath())) {
      // The picker may outlive the window: its answer is posted, and
      // dropped when the window is gone.
      QPointer<ui::MainWindow> alive(&window);
      ui::StartClientPicker(installed, [alive] {
        ui::PostQueuedCall(qApp, [alive] {
          if (alive) alive->ReloadTrees();
        });
      });
    }
  });

  int rc = app.exec();
  window.close();
  SetStatusSink(nullptr);
  return rc;
}
