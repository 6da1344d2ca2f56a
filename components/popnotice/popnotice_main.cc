// PopNotice.exe: the console's update notice.
//
//   PopNotice.exe -VXEE;C:\Program Files\Veltrix\NetRefreshVX.exe;HYPERLINKTRUE
//
// (the console passes the parameters unquoted; see notice_parameters.h).
// Shows the notice; its link starts the updater and closes the notice.
//
// Exit codes: 0 the updater was started, 1 the notice was closed without
// starting it, 2 bad parameters (nothing shown).
#include <QApplication>

#include <cstdio>

#include "components/popnotice/notice_parameters.h"
#include "components/popnotice/window/popnotice_window.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  std::string parameters = platform::CommandLineParameters(platform::GetCommandLine());
  popnotice::NoticeParameters notice;
  if (!popnotice::ParseNoticeParameters(parameters, &notice)) {
    std::fprintf(stderr,
                 "PopNotice: bad parameters '%s'\n"
                 "usage: PopNotice.exe -VXEE;<folder>\\NetRefreshVX.exe;HYPERLINKTRUE|HYPERLINKFALSE\n",
                 parameters.c_str());
    return 2;
  }
  QApplication app(argc, argv);
  popnotice::PopNoticeWindow window(notice);
  window.PlaceAtCorner();
  window.show();
  app.exec();
  return window.updater_started() ? 0 : 1;
}
