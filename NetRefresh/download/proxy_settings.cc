/*
 * Reads the download credentials from the "Settings" section of Proxysettings.ini in the system
 * folder, each key into its own field of ProxySettings.
 */
#include "NetRefresh/download/proxy_settings.h"

#include "platform/profile.h"
#include "platform/system_info.h"

namespace netrefresh {
namespace {

constexpr size_t kValueBuffer = 100;

// The value is empty when the file or key is missing. The length limit comes from kValueBuffer.
std::string Value(const char* key, const std::string& path) {
  return platform::GetPrivateProfileString("Settings", key, "", kValueBuffer, path);
}

}  // namespace

std::string ProxySettingsPath() { return platform::GetSystemDirectory() + "\\Proxysettings.ini"; }

ProxySettings ReadProxySettings() {
  std::string path = ProxySettingsPath();
  ProxySettings s;
  s.http_user = Value("HTTPUserName", path);
  s.http_password = Value("HTTPPassword", path);
  s.proxy_user = Value("ProxyUserName", path);
  s.proxy_password = Value("ProxyPassword", path);
  s.proxy_server = Value("ProxyServer", path);
  s.connection = Value("Connection", path);
  return s;
}

}  // namespace netrefresh
