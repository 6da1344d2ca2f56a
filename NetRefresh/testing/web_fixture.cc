/*
 * Runs lighttpd and tinyproxy as child processes on loopback for the update tests, all from one
 * temporary folder made by the constructor. Start checks both programs, writes a self-signed
 * certificate, picks three free ports, writes both configurations and a user file, spawns the
 * servers and waits until every port accepts connections. Put, the URL helpers and the log readers
 * use that same folder and those ports, so they mean something only after Start returned true. The
 * destructor stops the proxy, then the web server, and removes the folder unless VX_KEEP_TEMP is
 * set.
 */
#include "NetRefresh/testing/web_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// The process environment, handed unchanged to the spawned servers.
extern char** environ;

namespace netrefresh::testing {
namespace {

namespace fs = std::filesystem;

// Binding to port 0 lets the kernel pick an unused loopback port. The socket is closed again so
// the server started later can bind that port itself.
uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool Accepting(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Polls every 10 ms, up to 500 times (about 5 s), until the port accepts. It gives up early when
// waitpid shows the child has already exited, since a dead server will never listen.
bool WaitAccepting(uint16_t port, pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (Accepting(port)) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts argv[0] by its full path (posix_spawn does no PATH search), with stdin from /dev/null and
// stdout and stderr both appended to `log`. Start quotes that log when a server fails. Returns -1
// when the spawn fails.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Sends SIGTERM and polls 300 times at 10 ms (about 3 s) before forcing SIGKILL and a blocking
// wait. Either way the child is reaped and *pid becomes -1, so a second call does nothing.
void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  ::kill(*pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(*pid, SIGKILL);
  ::waitpid(*pid, &status, 0);
  *pid = -1;
}

// A self-signed certificate for the wrong name that expired yesterday.
bool MakeCertificate(const std::string& cert_path, const std::string& key_path) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return false;
  X509* x = X509_new();
  // Version value 2 means X.509 v3, because the field counts from zero.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Valid from 30 days ago (-30 * 86400 = -2592000 s) until one day ago, so any date check fails.
  X509_gmtime_adj(X509_getm_notBefore(x), -30L * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x), -86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("wrong.invalid"), -1, -1, 0);
  // Issuer equals subject and the key signs its own certificate, which makes it self-signed.
  X509_set_issuer_name(x, name);
  bool ok = X509_sign(x, key, EVP_sha256()) > 0;
  if (ok) {
    FILE* c = std::fopen(cert_path.c_str(), "w");
    FILE* k = std::fopen(key_path.c_str(), "w");
    // The key is written unencrypted so lighttpd can load it without a passphrase. Both files are
    // closed whatever happened, and ok stays false if either open or write failed.
    ok = c && k && PEM_write_X509(c, x) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace

// mkdtemp fills in the XXXXXX in place; if it fails, dir_ stays empty and Start reports that.
WebFixture::WebFixture() {
  char tmpl[] = "/tmp/vxweb-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  dir_ = made ? made : "";
}

WebFixture::~WebFixture() {
  Stop(&proxy_pid_);
  Stop(&web_pid_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty() && !std::getenv("VX_KEEP_TEMP")) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

bool WebFixture::Start(std::string* error) {
  if (dir_.empty()) {
    *error = "no temporary folder";
    return false;
  }
  for (const char* program : {"/usr/sbin/lighttpd", "/usr/bin/tinyproxy"}) {
    if (::access(program, X_OK) != 0) {
      *error = std::string(program) + " is missing (scripts/deps.sh installs it)";
      return false;
    }
  }
  if (!MakeCertificate(dir_ + "/cert.pem", dir_ + "/key.pem")) {
    *error = "cannot make the test certificate";
    return false;
  }
  http_port_ = FreePort();
  https_port_ = FreePort();
  proxy_port_ = FreePort();
  fs::create_directories(dir_ + "/www/uploadcorp/secure");
  WriteText(dir_ + "/users", std::string(kWebUser) + ":" + kWebPassword + "\n");
  std::ostringstream web;
  // server.port is the plain http listener; the $SERVER["socket"] block adds the https listener on
  // its own port with the expired certificate. With the stat cache disabled, a file replaced by
  // Put is looked up afresh on the next request.
  web << "server.document-root = \"" << dir_ << "/www\"\n"
      << "server.bind = \"127.0.0.1\"\n"
      << "server.port = " << http_port_ << "\n"
      << "server.errorlog = \"" << dir_ << "/lighttpd.log\"\n"
      << "server.stat-cache-engine = \"disable\"\n"
      << "server.feature-flags = (\"auth.delay-invalid-creds\" => \"disable\")\n"
      << "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_openssl\")\n"
      << "mimetype.assign = (\".txt\" => \"text/plain\", \"\" => \"application/octet-stream\")\n"
      << "auth.backend = \"plain\"\n"
      << "auth.backend.plain.userfile = \"" << dir_ << "/users\"\n"
      << "auth.require = (\"/uploadcorp/secure/\" => (\"method\" => \"basic\", \"realm\" => \"Veltrix\","
      << " \"require\" => \"valid-user\"))\n"
      << "$SERVER[\"socket\"] == \"127.0.0.1:" << https_port_ << "\" {\n"
      << "  ssl.engine = \"enable\"\n"
      << "  ssl.pemfile = \"" << dir_ << "/cert.pem\"\n"
      << "  ssl.privkey = \"" << dir_ << "/key.pem\"\n"
      << "}\n";
  WriteText(dir_ + "/lighttpd.conf", web.str());
  std::ostringstream proxy;
  // LogLevel Connect keeps the connection lines that ProxyLog returns, and BasicAuth makes the
  // proxy refuse clients without these credentials.
  proxy << "Port " << proxy_port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 30\n"
        << "MaxClients 50\n"
        << "BasicAuth " << kProxyUser << " " << kProxyPassword << "\n"
        << "LogFile \"" << dir_ << "/tinyproxy.log\"\n"
        << "LogLevel Connect\n"
        << "PidFile \"" << dir_ << "/tinyproxy.pid\"\n";
  WriteText(dir_ + "/tinyproxy.conf", proxy.str());

  // -D and -d keep both servers in the foreground, so the spawned pid is the server itself and
  // Stop can end it.
  web_pid_ = Spawn({"/usr/sbin/lighttpd", "-D", "-f", dir_ + "/lighttpd.conf"}, dir_ + "/lighttpd.out");
  proxy_pid_ = Spawn({"/usr/bin/tinyproxy", "-d", "-c", dir_ + "/tinyproxy.conf"}, dir_ + "/tinyproxy.out");
  // Both the http and the https port must accept. On failure the error carries the server's own
  // output and its error log.
  if (web_pid_ <= 0 || !WaitAccepting(http_port_, web_pid_) || !WaitAccepting(https_port_, web_pid_)) {
    *error = "lighttpd did not start: " + ReadText(dir_ + "/lighttpd.out") + ReadText(dir_ + "/lighttpd.log");
    return false;
  }
  if (proxy_pid_ <= 0 || !WaitAccepting(proxy_port_, proxy_pid_)) {
    *error = "tinyproxy did not start: " + ReadText(dir_ + "/tinyproxy.out");
    return false;
  }
  return true;
}

void WebFixture::Put(const std::string& path, const std::string& content) const {
  // A new file under the name, never new bytes in a file being served.
  std::string target = dir_ + "/www" + path;
  WriteText(target + ".new", content);
  // rename replaces the served file in one step, so a request gets either the old content or the
  // new, never a partial file.
  fs::rename(target + ".new", target);
}

std::string WebFixture::HttpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

std::string WebFixture::HttpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + path;
}

std::string WebFixture::ProxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_port_); }

std::string WebFixture::CertificatePem() const { return ReadText(dir_ + "/cert.pem"); }

std::string WebFixture::ProxyLog() const { return ReadText(dir_ + "/tinyproxy.log"); }

}  // namespace netrefresh::testing
