/*
 * Reads the console's settings and installation folder from the kSettingsKey registry key under
 * the local machine root. It keeps one process-wide copy of the settings behind g_mu.
 * ReadStartupSettings builds an AppSettings from the key's values, and a caller passes it to
 * SetSettings so that Settings can return it later. ReadInstalledPath reads InstalledPath on every
 * call and reports each failure to a StatusSink or, without one, through ShowMessage.
 */
#include "VXAdmin/shell/app_settings.h"

#include <mutex>

#include "VXAdmin/shell/status.h"
#include "platform/error.h"
#include "platform/registry.h"

namespace vxadmin {
namespace {

std::mutex g_mu;
AppSettings g_settings;

constexpr const char* kNoRights =
    "Currently logged in user does not have rights to read registry entries! Run Host Audit for a brief report!";
constexpr const char* kNoRightsLine =
    "Currently logged in user does not have rights to read registry entries! Double click here to run Host Audit!";
constexpr const char* kNoPath = "Installation path not found! Please reinstall the setup!";

}  // namespace

AppSettings ReadStartupSettings() {
  AppSettings s;
  platform::RegKey key;
  // Any nonzero result means the key could not be opened, and the AppSettings defaults are
  // returned unchanged.
  if (key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyRead | platform::kKeyWrite) != 0)
    return s;
  uint32_t dword = 0;
  // Only the exact value 1 turns automatic update on, while any nonzero AskPassword turns the
  // prompt on; a failed read keeps the field's default.
  if (key.ReadDword("AutoUpdate", &dword) == 0) s.auto_update = dword == 1;
  if (key.ReadDword("AskPassword", &dword) == 0) s.ask_password = dword != 0;
  key.ReadString("ServerVersionNo", &s.product_version);
  key.ReadString("DatabaseVersionNo", &s.database_version);
  return s;
}

const AppSettings& Settings() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_settings;
}

void SetSettings(const AppSettings& settings) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_settings = settings;
}

std::string GetInstalledPath() { return ReadInstalledPath(CurrentStatusSink()); }

std::string ReadInstalledPath(StatusSink* status) {
  auto message = [status](const std::string& text) {
    if (status)
      status->ShowMessage(text);
    else
      ShowMessage(text);
  };
  platform::RegKey key;
  uint32_t rc = key.Open(platform::RootKey::kLocalMachine, kSettingsKey,
                         platform::kKeyRead | platform::kKeyWrite);
  // Access denied is reported at once; other open failures keep rc set and are reported by the
  // check below.
  if (rc == platform::kErrorAccessDenied) {
    message(kNoRights);
    return {};
  }
  std::string path;
  // A missing InstalledPath value (file not found) is not an error: path stays empty, and the
  // empty-path report is given instead.
  if (rc == 0) rc = key.ReadString("InstalledPath", &path);
  if (rc != 0 && rc != platform::kErrorFileNotFound) {
    if (status)
      status->AddStatusLine(kNoRightsLine);
    else
      message(kNoRights);
    return {};
  }
  if (path.size() > 260) path.resize(260);
  if (path.empty()) {
    if (status)
      status->AddStatusLine(kNoPath);
    else
      message(kNoPath);
  }
  return path;
}

}  // namespace vxadmin
