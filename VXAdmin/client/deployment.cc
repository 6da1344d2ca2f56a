// ClientConnection's deployment: installing, updating and removing the agent,
// and the exclusion list that goes to a client before its scans.
//
// The client needs no run-time library of ours besides the files of
// kAgentFiles: our programs carry the platform layer inside them, and what
// they load besides (the C and C++ run-time, SQLite, OpenSSL) belongs to
// the machine that runs the client's host daemon, as the system's own
// libraries belong to a PC. So an installation copies nothing "only when
// missing".
#include <chrono>
#include <thread>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/shell/app_settings.h"
#include "VXAgent/pipes/records.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/registry.h"

namespace vxadmin::client {
namespace {

namespace rec = vxagent::records;

constexpr const char* kFinished = "Finished Uninstallation";

// InstalledPath as stored (at most 260 characters), "" when it cannot be read.
std::string InstalledPathValue() {
  platform::RegKey key;
  if (key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyRead) != 0) return {};
  std::string path;
  if (key.ReadString("InstalledPath", &path) != 0) return {};
  if (path.size() > 260) path.resize(260);
  return path;
}

}  // namespace

bool ClientConnection::RegisterVersions(int attempts, uint32_t pause_ms) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (CheckProductVersion(true)) return true;
    // An agent that answered has given its answer; only a pipe not there
    // yet is worth asking again.
    if (IsPipeOpen()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  return false;
}

bool ClientConnection::InstallAgent() {
  const std::string installed = InstalledPathValue();
  if (installed.empty()) {
    Status(Tagged(" Installed path not found... Files copying error !"));
    return false;
  }
  for (const char* file : kAgentFiles)
    if (!CopyFileToRemoteMachine(installed, file, false)) return false;
  if (!CreateAndStartService(kAgentService, true)) return false;
  if (!RegisterVersions()) return false;
  Status(Tagged(" Client service installed and started successfully!"));
  return true;
}

bool ClientConnection::UninstallAgent() {
  try {
    const std::string installed = GetInstalledPath();
    if (installed.empty()) return false;
    const std::string system = "\\\\" + host_ + "\\ADMIN$\\System32\\";
    if (!platform::PathFileExists(system + "VXAgent.exe")) return true;
    // The uninstaller of an earlier removal is replaced by the console's.
    const std::string remover = system + kRemoverFile;
    if (platform::PathFileExists(remover)) {
      uint32_t attributes = platform::GetFileAttributes(remover);
      if (attributes != platform::kInvalidFileAttributes && (attributes & platform::kAttrReadOnly))
        platform::SetFileAttributes(remover, attributes & ~platform::kAttrReadOnly);
      if (!platform::DeleteFile(remover)) {
        StopService(kUninstallService, false);
        platform::DeleteFile(remover);
      }
    }
    if (!CopyFileToRemoteMachine(installed, kRemoverFile, false)) return false;
    if (!CreateAndStartService(kUninstallService, true)) return false;

    // The uninstaller makes its pipe a moment after its service runs; it
    // is sent no SCommand.
    if (!OpenHostPipe(rec::kUninstallPipe, true) && RestartService(kUninstallService))
      OpenHostPipe(rec::kUninstallPipe, true);
    if (!pipe_.IsValid()) {
      Status(Tagged(" Please restart to complete the uninstall process!"));
      return false;
    }
    for (;;) {
      uint8_t reply[rec::kReplyLineSize] = {};
      uint32_t got = 0;
      if (!pipe_.Read(reply, sizeof reply, &got) && platform::GetLastError() != platform::kErrorMoreData) {
        pipe_.Close();
        return false;
      }
      const std::string text = rec::LineText(reply, got);
      Status(Tagged(" " + text));
      if (text == kFinished) break;
    }
    if (uninstalled_) uninstalled_(host_);
    StopService(kUninstallService, true);
    pipe_.Close();
    return true;
  } catch (...) {
    Status(Tagged(" Uninstall could not complete!"));
    return false;
  }
}

bool ClientConnection::CopyExcludeDb() {
  const std::string installed = InstalledPathValue();
  if (installed.empty() || !platform::PathFileExists(installed + "\\ExcludeDB.db")) return true;
  return CopyFileToRemoteMachine(installed, "ExcludeDB.db", false);
}

bool ClientConnection::UpdateClient(const std::function<void()>& connected) {
  Status(Tagged(" Checking connection!"));
  if (!ConnectShare()) return false;
  if (connected) connected();
  if (CheckProductVersion(false)) {
    CheckDatabaseVersion();
    Status(Tagged(" Client is upto date!"));
    return true;
  }
  return UninstallAgent() && InstallAgent();
}

}  // namespace vxadmin::client
