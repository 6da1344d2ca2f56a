// Proxysettings.ini in the host's system folder: the credentials that the
// download adds when a web server (401) or the proxy (407) asks for them.
// docs/formats/proxysettings-ini.md describes the file.
#pragma once

#include <string>

namespace netrefresh {

struct ProxySettings {
  std::string http_user;       // HTTPUserName
  std::string http_password;   // HTTPPassword
  std::string proxy_user;      // ProxyUserName
  std::string proxy_password;  // ProxyPassword
  std::string proxy_server;    // ProxyServer: kept, never applied
  std::string connection;      // Connection: read, not used
};

// "<system folder>\Proxysettings.ini".
std::string ProxySettingsPath();

// Reads the file's section "Settings"; each value is cut to 99 characters
// and is empty when the file or the key is missing.
ProxySettings ReadProxySettings();

}  // namespace netrefresh
