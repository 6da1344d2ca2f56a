// NetRefreshVX.exe: the updater. One instance per host; a second start only
// brings the running window to the front. The window starts the check as
// soon as it is up; "#AUTOMATIC" on the command line closes it after the
// check. When it ends it wakes the console waiting on "VXCE Global".
#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "NetRefresh/updater/instance_channel.h"
#include "NetRefresh/updater/update_check.h"
#include "NetRefresh/window/netrefresh_window.h"
#include "platform/debug.h"

int main(int argc, char** argv) {
  platform::OutputDebugString("In CNetRefreshApp::InitInstance\n");
  std::string command_line;
  for (int i = 1; i < argc; ++i) command_line += (i > 1 ? " " : "") + std::string(argv[i]);

  netrefresh::InstanceChannel channel;
  // The window, once it exists; a later start that comes before it is
  // remembered and served when the window appears.
  std::mutex window_mu;
  netrefresh::NetRefreshWindow* window = nullptr;
  bool raise_pending = false;
  if (!channel.SetUp(netrefresh::kNetRefreshChannelKey, command_line, [&](const std::string&) {
        std::lock_guard<std::mutex> lock(window_mu);
        if (window) window->BringToFront();
        else raise_pending = true;
      })) {
    platform::OutputDebugString("NetRefresh already running");
    return 0;
  }

  QApplication app(argc, argv);
  netrefresh::NetRefreshWindow main_window;
  main_window.show();
  {
    std::lock_guard<std::mutex> lock(window_mu);
    window = &main_window;
    if (raise_pending) main_window.BringToFront();
  }

  netrefresh::UpdateCheck::Options options;
  options.automatic = netrefresh::IsAutomaticCommandLine(command_line);
  options.source = netrefresh::ReadUpdateSource();
  netrefresh::UpdateCheck check(&main_window, options);
  std::atomic<bool> finished{false};
  std::thread worker;
  // The window is up: start the check (the window's first message to itself).
  QTimer::singleShot(0, &main_window, [&] {
    worker = std::thread([&] {
      check.Run();
      finished = true;
    });
  });
  int rc = app.exec();

  {
    std::lock_guard<std::mutex> lock(window_mu);
    window = nullptr;
  }
  main_window.Detach();
  channel.TearDown();
  netrefresh::SignalUpdaterFinished();
  if (worker.joinable()) {
    if (!finished) {
      // Closed while a download runs: the process ends with it, as the
      // window program's other threads end with its main thread.
      std::_Exit(rc);
    }
    worker.join();
  }
  return rc;
}
