// Test support: a web server and an authenticating proxy on loopback, as
// the update tests need them.
//
// lighttpd serves a folder of test files over http and https; its https
// certificate is self-signed, made out to the wrong name ("wrong.invalid")
// and expired. Everything under /uploadcorp/secure/ asks for Basic
// authentication (kWebUser / kWebPassword). tinyproxy forwards requests
// and tunnels only with Basic authentication (kProxyUser / kProxyPassword).
// Both run from a temporary folder with free ports and are stopped by the
// destructor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace netrefresh::testing {

inline constexpr const char* kWebUser = "corpuser";
inline constexpr const char* kWebPassword = "s3cret";
inline constexpr const char* kProxyUser = "proxyuser";
inline constexpr const char* kProxyPassword = "pr0xy";

class WebFixture {
 public:
  WebFixture();
  ~WebFixture();
  WebFixture(const WebFixture&) = delete;
  WebFixture& operator=(const WebFixture&) = delete;

  // Starts both servers; false with a reason when they cannot run.
  bool Start(std::string* error);

  // Writes a file of the site (`path` like "/uploadcorp/test.txt").
  void Put(const std::string& path, const std::string& content) const;

  std::string HttpUrl(const std::string& path) const;   // http://127.0.0.1:PORT/path
  std::string HttpsUrl(const std::string& path) const;  // https://127.0.0.1:PORT/path
  uint16_t proxy_port() const { return proxy_port_; }
  // "127.0.0.1:PORT" of the proxy, as Internet Settings name it.
  std::string ProxyAddress() const;
  // The server's certificate (PEM), for hosts that are to trust it.
  std::string CertificatePem() const;
  // The proxy's log, for checking that requests went through it.
  std::string ProxyLog() const;

 private:
  std::string dir_;
  uint16_t http_port_ = 0, https_port_ = 0, proxy_port_ = 0;
  pid_t web_pid_ = -1, proxy_pid_ = -1;
};

}  // namespace netrefresh::testing
