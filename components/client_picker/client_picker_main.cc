// ClientPicker.exe: the console's client picker.
//
//   ClientPicker.exe <installation folder>      (quoted or not)
//
// The console starts it with its installation folder, on first start when
// there is no client list yet and from the Options tab's "Select Clients"
// button, and waits for it. It shows the machines the console host knows
// (picker_model.h), the current client list's choice checked, and writes
// <system folder>\Kestrum_ClientsDB.cdb on OK.
//
// Exit codes: 0 the client list was written with a changed choice (the
// console reloads its trees), 1 cancelled, or OK without a change (nothing
// written), 2 bad usage (no installation folder, or no host: VX_HOST_ROOT
// unset).
#include <QApplication>

#include <cstdio>
#include <string>

#include "components/client_picker/picker_model.h"
#include "components/client_picker/window/client_picker_dialog.h"
#include "platform/command_line.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  std::string folder = platform::CommandLineParameters(platform::GetCommandLine());
  if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  if (folder.empty()) {
    std::fprintf(stderr, "usage: ClientPicker.exe <installation folder>\n");
    return 2;
  }
  if (!platform::Host::Current()) {
    std::fprintf(stderr, "ClientPicker: no host (VX_HOST_ROOT is not set)\n");
    return 2;
  }
  picker::PickerModel model;
  model.Load(picker::KnownMachines(folder));
  QApplication app(argc, argv);
  picker::ClientPickerDialog dialog(&model);
  dialog.exec();
  return dialog.outcome() == picker::ClientPickerDialog::Outcome::kWritten ? 0 : 1;
}
