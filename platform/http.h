// The internet client (WinINet's stand-in): one HTTP or HTTPS GET at a time,
// shaped like InternetOpenA + InternetConnectA + HttpOpenRequestA,
// HttpSendRequestA, HttpQueryInfoA (status code), InternetReadFile,
// InternetSetOptionA (credentials) and InternetCloseHandle.
//
// The proxy is the host's preconfigured one (INTERNET_OPEN_TYPE_PRECONFIG):
// the Internet Settings of the calling account's registry
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings, then
// the same key under HKLM) when a `ProxyEnable` value is there, else the
// process environment's proxy variables (http_proxy, https_proxy,
// all_proxy, no_proxy). docs/formats/internet-settings.md describes the
// values read.
//
// HTTPS verifies the server's certificate chain against the machine's
// certificate authorities plus the host's own trusted roots
// (<root>/tls/trusted-roots.pem, PEM, optional). The flags
// kHttpFlagIgnoreCertCnInvalid and kHttpFlagIgnoreCertDateInvalid waive the
// name and the validity-date checks; an untrusted issuer is never waived.
//
// Failures return false and set the thread's last error to the internet
// client's code (kErrorInternet*); ErrorMessage gives their texts.
// Out-parameters are left untouched on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Error codes of the internet client (ERROR_INTERNET_* / ERROR_HTTP_*).
enum InternetError : uint32_t {
  kErrorInternetTimeout = 12002,
  kErrorInternetInternalError = 12004,
  kErrorInternetInvalidUrl = 12005,
  kErrorInternetUnrecognizedScheme = 12006,
  kErrorInternetNameNotResolved = 12007,
  kErrorInternetIncorrectHandleState = 12019,
  kErrorInternetCannotConnect = 12029,
  kErrorInternetConnectionAborted = 12030,
  kErrorInternetCertDateInvalid = 12037,
  kErrorInternetCertCnInvalid = 12038,
  kErrorInternetInvalidCa = 12045,
  kErrorHttpHeaderNotFound = 12150,
  kErrorHttpInvalidServerResponse = 12152,
  kErrorHttpRedirectFailed = 12156,
  kErrorInternetSecurityChannelError = 12157,
};

// Request flags (INTERNET_FLAG_*), with their Windows values.
enum HttpFlag : uint32_t {
  kHttpFlagIgnoreCertCnInvalid = 0x00001000,
  kHttpFlagIgnoreCertDateInvalid = 0x00002000,
  kHttpFlagPragmaNoCache = 0x00000100,
  kHttpFlagKeepConnection = 0x00400000,
  kHttpFlagSecure = 0x00800000,
  kHttpFlagNoCacheWrite = 0x04000000,
  kHttpFlagReload = 0x80000000,
};

// Credentials that can be set on a request (INTERNET_OPTION_*).
enum HttpOption : uint32_t {
  kHttpOptionUserName = 28,
  kHttpOptionPassword = 29,
  kHttpOptionProxyUserName = 43,
  kHttpOptionProxyPassword = 44,
};

// A URL split as AfxParseURL splits it.
struct UrlParts {
  bool secure = false;      // https
  std::string server;       // host name or address, without brackets
  uint16_t port = 0;        // explicit or the scheme's default
  std::string object;       // path and query, at least "/"
  std::string user;         // from "user:password@" in the URL, if any
  std::string password;
};

// Splits an absolute http:// or https:// URL. False for anything else.
bool ParseUrl(std::string_view url, UrlParts* parts);

// The proxy a request to `url` goes through, as the host's settings decide:
// "host:port" (or a URL of the environment's variables), empty for a
// direct connection. For diagnostics and tests; requests apply it
// themselves.
std::string PreconfiguredProxyFor(const UrlParts& url);

// One GET request. Not thread safe; one thread uses it at a time.
class HttpRequest {
 public:
  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Prepares the request (no traffic yet). `user_agent` is sent as
  // User-Agent; `user`/`password`, when `user` is not empty, are the
  // server's credentials from the start (InternetConnectA's). The scheme
  // is https when `url.secure` or kHttpFlagSecure is set. Reload and
  // pragma-no-cache ask every cache on the way for a fresh answer.
  bool Open(std::string_view user_agent, const UrlParts& url, std::string_view user,
            std::string_view password, uint32_t flags);

  // Sets credentials used by the next Send (Basic authentication). 12019
  // before Open, 87 for an unknown option.
  bool SetOption(HttpOption option, std::string_view value);

  // Sends the request (again, after a previous answer) and waits until the
  // answer's status line and headers have arrived; the body is then read
  // with Read. A proxy that refuses a tunnel answers like any server (407).
  bool Send();

  // The numeric status of the last answer; 12150 when there is none.
  bool QueryStatusCode(uint32_t* code) const;

  // Reads `size` bytes of the body, fewer only where the body ends: true
  // with *read == 0 at its end. A connection lost before the body was
  // complete fails (12030, 12002) once the bytes before it have been read.
  bool Read(void* buffer, uint32_t size, uint32_t* read);

  // Ends the request and its connection (also done by the destructor).
  void Close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
