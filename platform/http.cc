/*
 * Runs single HTTP and HTTPS requests through libcurl, behind a request object shaped like the
 * Windows internet calls. Open prepares an easy handle; SetOption stores credentials; Send starts
 * the transfer and drives it until the final response's headers arrive; Read drains the body;
 * Close frees everything. Each request has its own multi handle, pumped on the caller's thread.
 * The header and body callbacks write into Impl, which Send resets before each attempt. The proxy
 * comes from the current host's Internet Settings registry values, per user then per machine, else
 * from proxy environment variables. Failures are reported through Fail as Windows-style error
 * codes mapped from curl and OpenSSL results.
 */
#include "platform/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace platform {
namespace {

// Read under the current user first, then under the local machine (see ChooseProxy).
constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// What a request waits for before it gives up (WinINet's defaults): the
// connection, and any stretch without a byte of the answer.
constexpr long kConnectTimeoutSeconds = 60;
// Used as LOW_SPEED_TIME with a limit of 1 byte per second, so a transfer that receives nothing
// for this many seconds is aborted.
constexpr long kStallTimeoutSeconds = 60;
// Body bytes held for a slow reader before the transfer is paused.
constexpr size_t kMaxBuffered = 1 << 20;

// curl_global_init must run before any handle is made. call_once runs it exactly once even when
// several threads Open at the same time.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ProxyOverride: entries separated by ';', with the wildcards of file
// names; "<local>" stands for names without a dot (intranet names).
bool Bypassed(const std::string& overrides, const std::string& server) {
  // With "*.corp;<local>", "intranet" matches <local> and "a.corp" matches the wildcard. The colon
  // test keeps IPv6 literals out of <local>.
  for (const auto& raw : Split(overrides, ';')) {
    std::string entry = TrimBlanks(raw);
    if (entry.empty()) continue;
    if (EqualsIgnoreCase(entry, "<local>")) {
      if (server.find('.') == std::string::npos && server.find(':') == std::string::npos) return true;
    } else if (WildcardMatch(entry, server)) {
      return true;
    }
  }
  return false;
}

// ProxyServer is "host:port" for every scheme or "http=host:port;https=...".
std::string ProxyForScheme(const std::string& setting, bool secure) {
  // Without '=', one proxy serves both schemes. "http=p1:80;https=p2:443" gives "p2:443" for a
  // secure URL. A list with no entry for the scheme gives empty, which means a direct connection.
  if (setting.find('=') == std::string::npos) return TrimBlanks(setting);
  for (const auto& part : Split(setting, ';')) {
    size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    if (EqualsIgnoreCase(TrimBlanks(part.substr(0, eq)), secure ? "https" : "http"))
      return TrimBlanks(part.substr(eq + 1));
  }
  return {};
}

// When from_registry is false, nothing in the registry applied, and callers fall back to the
// environment.
struct ProxyChoice {
  bool from_registry = false;  // the host decided (proxy empty: direct)
  std::string proxy;
};

// Returns false when the key cannot be opened or lacks ProxyEnable, so the caller moves on to the
// next root. Once ProxyEnable is read, the answer is final even if ProxyServer is absent; an empty
// proxy then means direct.
bool ReadInternetSettings(RootKey root, const UrlParts& url, ProxyChoice* choice) {
  RegKey key;
  if (key.Open(root, kInternetSettingsKey, kKeyQueryValue) != 0) return false;
  uint32_t enable = 0;
  if (key.ReadDword("ProxyEnable", &enable) != 0) return false;
  ProxyChoice c;
  c.from_registry = true;
  if (enable) {
    std::string server, overrides;
    key.ReadString("ProxyServer", &server);
    key.ReadString("ProxyOverride", &overrides);
    if (!Bypassed(overrides, url.server)) c.proxy = ProxyForScheme(server, url.secure);
  }
  *choice = c;
  return true;
}

// Without a current host the registry is not read, and from_registry stays false.
ProxyChoice ChooseProxy(const UrlParts& url) {
  ProxyChoice choice;
  if (Host::Current()) {
    if (ReadInternetSettings(RootKey::kCurrentUser, url, &choice)) return choice;
    if (ReadInternetSettings(RootKey::kLocalMachine, url, &choice)) return choice;
  }
  return choice;
}

std::string UrlText(const UrlParts& url, bool secure) {
  std::string host = url.server.find(':') != std::string::npos ? "[" + url.server + "]" : url.server;
  return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(url.port) +
         (url.object.empty() ? "/" : url.object);
}

}  // namespace

bool ParseUrl(std::string_view url, UrlParts* parts) {
  UrlParts p;
  size_t rest;
  if (StartsWithIgnoreCase(url, "http://")) {
    rest = 7;
  } else if (StartsWithIgnoreCase(url, "https://")) {
    p.secure = true;
    rest = 8;
  } else {
    return false;
  }
  size_t end = url.find_first_of("/?#", rest);
  std::string_view authority = url.substr(rest, end == std::string_view::npos ? std::string_view::npos : end - rest);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : url.substr(end);
  // Splitting at the last '@' lets a password hold '@': "u:p@ss@h" gives user u, password "p@ss",
  // server h.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    size_t colon = info.find(':');
    p.user = std::string(info.substr(0, colon));
    if (colon != std::string_view::npos) p.password = std::string(info.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  std::string_view port_text;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    p.server = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port_text = after.substr(1);
    }
  } else {
    size_t colon = authority.find(':');
    p.server = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (p.server.empty()) return false;
  // Server names with control characters, spaces or slashes are rejected.
  for (char c : p.server)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\') return false;
  // The default port depends on the scheme. An explicit port must be 1 to 5 digits whose value is
  // between 1 and 65535.
  p.port = p.secure ? 443 : 80;
  if (!port_text.empty()) {
    if (port_text.size() > 5) return false;
    uint32_t port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port == 0 || port > 65535) return false;
    p.port = static_cast<uint16_t>(port);
  }
  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  // The fragment is dropped, and a query without a path gets a leading '/'.
  p.object = tail.empty() ? "/" : (tail[0] == '?' ? "/" + std::string(tail) : std::string(tail));
  for (char c : p.object)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  *parts = std::move(p);
  return true;
}

// A registry decision wins even when it is direct (empty). Otherwise the first non-empty variable
// is used. Secure URLs try https_proxy, HTTPS_PROXY, all_proxy, then ALL_PROXY. Plain ones try
// http_proxy, all_proxy, then ALL_PROXY, and the null entry ends that list before the bound of
// four.
std::string PreconfiguredProxyFor(const UrlParts& url) {
  ProxyChoice choice = ChooseProxy(url);
  if (choice.from_registry) return choice.proxy;
  static const char* const kSecure[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  static const char* const kPlain[] = {"http_proxy", "all_proxy", "ALL_PROXY", nullptr};
  for (const char* const* name = url.secure ? kSecure : kPlain; name < (url.secure ? kSecure : kPlain) + 4 && *name; ++name) {
    const char* v = std::getenv(*name);
    if (v && *v) return v;
  }
  return {};
}

// State of one request. It lives on the heap, and its address is handed to the curl callbacks, so
// it must outlive the easy handle.
struct HttpRequest::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  bool attached = false;
  std::string trusted_roots;  // real path of the host's extra roots, if any
  bool ignore_dates = false;

  std::string user, password, proxy_user, proxy_password;

  // The answer being received.
  long line_code = 0;      // status of the header block being read
  // Whether the current header block had a Location line. OnHeader uses it to tell redirects curl
  // will follow from a final 3xx answer.
  bool line_location = false;
  // Set when the final response's header block ends; Send waits for it, and Read and
  // QueryStatusCode require it.
  bool headers_done = false;
  bool done = false;
  bool tunnel_refused = false;  // a proxy answered the CONNECT itself
  CURLcode result = CURLE_OK;
  uint32_t status = 0;
  std::string body;
  // Read cursor into body: the bytes before it have already been returned by Read.
  size_t body_pos = 0;
  // Set when OnBody refused a chunk; the next Pump resumes the transfer.
  bool paused = false;

  ~Impl() {
    // The easy handle is removed from the multi handle before either one is cleaned up.
    if (attached) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }

  // Called once per header line for every response, including 1xx answers and followed redirects.
  // A status line starts a block, and a blank line ends it. The block is final unless it is 1xx,
  // or 3xx with a Location line. So "HTTP/1.1 302", "Location: /x", blank is skipped, and a
  // following "HTTP/1.1 200", blank sets status 200. A 3xx without Location is final.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    size_t len = size * count;
    std::string_view line(data, len);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      size_t sp = line.find(' ');
      // The code is the three characters after the first space. A status line without a space
      // gives 0, which is then treated as interim.
      self->line_code = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
      self->line_location = false;
    } else if (StartsWithIgnoreCase(line, "location:")) {
      self->line_location = true;
    } else if (line == "\r\n" || line == "\n") {
      bool interim = self->line_code < 200;
      bool followed = self->line_code >= 300 && self->line_code < 400 && self->line_location;
      if (!interim && !followed) {
        self->headers_done = true;
        self->status = static_cast<uint32_t>(self->line_code);
      }
    }
    return len;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    size_t len = size * count;
    if (!self->headers_done) return len;  // the body of an answer that was followed
    // A chunk is refused only when unread bytes already exist and the chunk would push them past 1
    // MiB. With nothing buffered, any chunk is taken, so one large chunk cannot stall the
    // transfer. For example, 900 KiB unread plus a 200 KiB chunk pauses, and curl delivers that
    // chunk again after the pause ends.
    size_t buffered = self->body.size() - self->body_pos;
    if (buffered > 0 && buffered + len > kMaxBuffered) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Once everything has been read, the buffer restarts empty, so it does not grow to the size of
    // the whole body.
    if (self->body_pos > 0 && self->body_pos == self->body.size()) {
      self->body.clear();
      self->body_pos = 0;
    }
    self->body.append(data, len);
    return len;
  }

  // Called by curl while it sets up the OpenSSL context. The host's trusted-roots.pem is loaded
  // into the existing store, adding to the default roots.
  static CURLcode OnSslContext(CURL*, void* ssl_ctx, void* self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    if (!self->trusted_roots.empty())
      X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), self->trusted_roots.c_str());
    // Certificates are checked as if their validity period had no end.
    if (self->ignore_dates) X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx), X509_V_FLAG_NO_CHECK_TIME);
    return CURLE_OK;
  }

  // For a verification failure, OpenSSL's verify result is used to tell a date problem from an
  // untrusted chain. Any other verify result is reported as a name mismatch.
  uint32_t MapError(CURLcode code) const {
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY: return kErrorInternetNameNotResolved;
      case CURLE_OPERATION_TIMEDOUT: return kErrorInternetTimeout;
      case CURLE_COULDNT_CONNECT: return kErrorInternetCannotConnect;
      case CURLE_URL_MALFORMAT: return kErrorInternetInvalidUrl;
      case CURLE_UNSUPPORTED_PROTOCOL: return kErrorInternetUnrecognizedScheme;
      case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (verify) {
          case X509_V_ERR_CERT_HAS_EXPIRED:
          case X509_V_ERR_CERT_NOT_YET_VALID: return kErrorInternetCertDateInvalid;
          case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
          case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
          case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
          case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
          case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
          case X509_V_ERR_CERT_SIGNATURE_FAILURE:
          case X509_V_ERR_CERT_REVOKED:
          case X509_V_ERR_INVALID_CA:
          case X509_V_ERR_CERT_UNTRUSTED:
          case X509_V_ERR_CERT_REJECTED: return kErrorInternetInvalidCa;
          default: return kErrorInternetCertCnInvalid;  // the chain held; the name did not
        }
      }
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE: return kErrorInternetSecurityChannelError;
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_PARTIAL_FILE: return kErrorInternetConnectionAborted;
      case CURLE_GOT_NOTHING:
      case CURLE_WEIRD_SERVER_REPLY: return kErrorHttpInvalidServerResponse;
      case CURLE_TOO_MANY_REDIRECTS: return kErrorHttpRedirectFailed;
      case CURLE_OUT_OF_MEMORY: return kErrorNotEnoughMemory;
      default: return kErrorInternetInternalError;
    }
  }

  // Moves the transfer on; waits a little for the network when nothing
  // could be done.
  void Pump() {
    if (paused) {
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    // After one perform step, the thread waits up to 1 second only if the step changed nothing: no
    // new headers, no new body bytes and not done. This keeps callers that loop on Pump from
    // spinning.
    bool was_done = headers_done;
    size_t had = body.size();
    int running = 0;
    // Any error from the multi handle ends the request and is reported as out of memory.
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      done = true;
      result = CURLE_OUT_OF_MEMORY;
      return;
    }
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg == CURLMSG_DONE) {
        done = true;
        result = m->data.result;
      }
    }
    if (!done && was_done == headers_done && had == body.size())
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
};

HttpRequest::HttpRequest() = default;
HttpRequest::~HttpRequest() = default;

// All options go on a fresh Impl, which replaces impl_ only at the end. If handle creation fails,
// the earlier request, if any, is kept. kHttpFlagSecure forces https even for an http URL, keeping
// url.port.
bool HttpRequest::Open(std::string_view user_agent, const UrlParts& url, std::string_view user,
                       std::string_view password, uint32_t flags) {
  InitCurl();
  auto impl = std::make_unique<Impl>();
  impl->easy = curl_easy_init();
  impl->multi = curl_multi_init();
  if (!impl->easy || !impl->multi) return Fail(kErrorNotEnoughMemory);
  bool secure = url.secure || (flags & kHttpFlagSecure);
  CURL* e = impl->easy;
  std::string text = UrlText(url, secure);
  std::string agent(user_agent);
  // curl copies string options, so the local text and agent strings may go away after these calls.
  curl_easy_setopt(e, CURLOPT_URL, text.c_str());
  curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Up to 10 redirects are followed, and only to http or https.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
  // The proxy's answer to CONNECT never reaches OnHeader, so its blank line cannot set
  // headers_done. A refused tunnel is detected in Send instead.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, impl.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, impl.get());
  // Either flag adds both no-cache headers. The list is owned by Impl and freed in its destructor.
  if (flags & (kHttpFlagReload | kHttpFlagPragmaNoCache)) {
    impl->headers = curl_slist_append(impl->headers, "Pragma: no-cache");
    impl->headers = curl_slist_append(impl->headers, "Cache-Control: no-cache");
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, impl->headers);

  ProxyChoice proxy = ChooseProxy(url);
  // Left unset, the library takes the environment's proxy variables.
  if (proxy.from_registry) {
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");  // ProxyOverride has decided already
  }

  if (secure) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // This flag turns off only the host name check; the chain is still verified.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, (flags & kHttpFlagIgnoreCertCnInvalid) ? 0L : 2L);
    // A timeout of 0 keeps curl from caching the CA store between transfers.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (Host* host = Host::Current()) {
      std::string roots = host->TlsDir() + "/trusted-roots.pem";
      struct stat st;
      // The file is used only when it exists as a regular file.
      if (::stat(roots.c_str(), &st) == 0 && S_ISREG(st.st_mode)) impl->trusted_roots = roots;
    }
    impl->ignore_dates = (flags & kHttpFlagIgnoreCertDateInvalid) != 0;
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::OnSslContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, impl.get());
  }
  if (!user.empty()) {
    impl->user = std::string(user);
    impl->password = std::string(password);
  }
  impl_ = std::move(impl);
  return true;
}

bool HttpRequest::SetOption(HttpOption option, std::string_view value) {
  if (!impl_) return Fail(kErrorInternetIncorrectHandleState);
  switch (option) {
    case kHttpOptionUserName: impl_->user = std::string(value); return true;
    case kHttpOptionPassword: impl_->password = std::string(value); return true;
    case kHttpOptionProxyUserName: impl_->proxy_user = std::string(value); return true;
    case kHttpOptionProxyPassword: impl_->proxy_password = std::string(value); return true;
  }
  return Fail(kErrorInvalidParameter);
}

// Send may be called again on the same request. It detaches the handle, reapplies the Basic
// credentials, resets all response state, then pumps until the final headers arrive or the
// transfer ends.
bool HttpRequest::Send() {
  if (!impl_) return Fail(kErrorInternetIncorrectHandleState);
  Impl& r = *impl_;
  if (r.attached) {
    curl_multi_remove_handle(r.multi, r.easy);
    r.attached = false;
  }
  CURL* e = r.easy;
  if (!r.user.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_USERNAME, r.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, r.password.c_str());
  }
  if (!r.proxy_user.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, r.proxy_user.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, r.proxy_password.c_str());
  }
  r.line_code = 0;
  r.line_location = false;
  r.headers_done = r.done = r.tunnel_refused = r.paused = false;
  r.result = CURLE_OK;
  r.status = 0;
  r.body.clear();
  r.body_pos = 0;
  if (curl_multi_add_handle(r.multi, e) != CURLM_OK) return Fail(kErrorInternetInternalError);
  r.attached = true;
  while (!r.headers_done && !r.done) r.Pump();
  // Send succeeds three ways: final headers were seen; the proxy refused the tunnel; or the
  // transfer ended cleanly with no final block seen, in which case curl's response code is taken.
  if (r.headers_done) return true;
  long connect_code = 0;
  curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  // The CONNECT code becomes the status, and the body stays empty.
  if (connect_code >= 300) {
    // The proxy refused to open the tunnel: its answer is the request's.
    r.tunnel_refused = true;
    r.headers_done = true;
    r.status = static_cast<uint32_t>(connect_code);
    return true;
  }
  if (r.result == CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    r.headers_done = true;
    r.status = static_cast<uint32_t>(code);
    return true;
  }
  return Fail(r.MapError(r.result));
}

// Fails until Send has reached the final headers.
bool HttpRequest::QueryStatusCode(uint32_t* code) const {
  if (!impl_ || !impl_->headers_done) return Fail(kErrorHttpHeaderNotFound);
  *code = impl_->status;
  return true;
}

// Blocks, pumping the transfer, until size bytes are copied or the body ends. A 3000-byte body
// read in chunks of 1024 returns 1024, 1024, 952, then 0 with true, which marks the end.
bool HttpRequest::Read(void* buffer, uint32_t size, uint32_t* read) {
  if (!impl_ || !impl_->headers_done) return Fail(kErrorInternetIncorrectHandleState);
  Impl& r = *impl_;
  // Like InternetReadFile, a read fills the buffer unless the body ends
  // first, so the size of every chunk but the last is the size asked for.
  uint32_t got = 0;
  while (got < size) {
    if (r.body_pos < r.body.size()) {
      size_t n = std::min<size_t>(size - got, r.body.size() - r.body_pos);
      std::memcpy(static_cast<char*>(buffer) + got, r.body.data() + r.body_pos, n);
      r.body_pos += n;
      got += static_cast<uint32_t>(n);
      continue;
    }
    // A failure is reported only on a read that got no bytes. Earlier bytes are returned first.
    if (r.done || r.tunnel_refused) {
      // A failure after some bytes shows at the next read.
      if (r.result == CURLE_OK || r.tunnel_refused || got > 0) break;
      return Fail(r.MapError(r.result));
    }
    r.Pump();
  }
  *read = got;
  return true;
}

// Destroys Impl and its curl handles. Later calls fail with the incorrect handle state error until
// Open is called again.
void HttpRequest::Close() { impl_.reset(); }

}  // namespace platform
