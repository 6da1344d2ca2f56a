// The download component against a real web server and an authenticating
// proxy on loopback.
#include "NetRefresh/download/downloader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NetRefresh/download/proxy_settings.h"
#include "NetRefresh/testing/web_fixture.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/http.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/testing/temp_host.h"

namespace netrefresh {
namespace {

using testing::WebFixture;

// Registry path whose ProxyEnable, ProxyServer and ProxyOverride values set the current user's
// preconfigured proxy.
constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Keeps every Report and Debug text in order, so each test can compare the exact lines. Tests
// replace it with a fresh Recorder to start counting again.
struct Recorder : DownloadReporter {
  void Report(const std::string& text) override { lines.push_back(text); }
  void Debug(const std::string& text) override { debug.push_back(text); }
  std::vector<std::string> lines, debug;
};

// One web server and proxy fixture is shared by all tests in the suite. Each test gets its own
// TempHost, recorder and a Downloader for each variant.
class DownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    web_ = new WebFixture;
    std::string error;
    // A failed start is only stored here, so every test fails in SetUp with the fixture's error
    // message instead of the whole suite stopping.
    if (!web_->Start(&error)) start_error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
    delete start_error_;
    start_error_ = nullptr;
  }

  void SetUp() override {
    // Stops the test when the fixture did not start. The message is only built when start_error_
    // is non-null, so the dereference is reached only then.
    ASSERT_EQ(start_error_, nullptr) << *start_error_;
    // The environment of the machine running the tests must not decide.
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(v);
    // Each test starts with the registry proxy turned off. Tests that need a proxy turn it on
    // themselves.
    SetProxy(false, "", "");
  }

  // Internet Settings of the current user.
  void SetProxy(bool enable, const std::string& server, const std::string& overrides) {
    platform::RegKey key;
    ASSERT_EQ(key.Create(platform::RootKey::kCurrentUser, kInternetSettings, platform::kKeyAllAccess), 0u);
    ASSERT_EQ(key.WriteDword("ProxyEnable", enable ? 1 : 0), 0u);
    ASSERT_EQ(key.WriteString("ProxyServer", server), 0u);
    ASSERT_EQ(key.WriteString("ProxyOverride", overrides), 0u);
  }
  // Removes ProxyEnable entirely, unlike SetProxy(false, ...), which keeps the value as 0. This
  // leaves the host with no proxy setting at all.
  void ClearProxy() {
    platform::RegKey key;
    ASSERT_EQ(key.Open(platform::RootKey::kCurrentUser, kInternetSettings, platform::kKeyAllAccess), 0u);
    ASSERT_EQ(key.DeleteValue("ProxyEnable"), 0u);
  }
  // Writes the settings file under the "[Settings]" header that ReadProxySettings looks in. Lines
  // must be separated by "\r\n".
  void WriteProxySettings(const std::string& text) {
    ASSERT_TRUE(platform::WriteStringToFile(ProxySettingsPath(), "[Settings]\r\n" + text));
  }
  // Test files go into the host's temporary folder, so a later download can replace an earlier one
  // of the same name.
  std::string Local(const std::string& name) const { return platform::GetTempPath() + name; }
  std::string ReadLocal(const std::string& name) const {
    std::string text;
    EXPECT_TRUE(platform::ReadFileToString(Local(name), &text));
    return text;
  }

  static WebFixture* web_;
  static std::string* start_error_;
  platform::testing::TempHost host_;
  Recorder rec_;
  // Each variant uses its own user agent. Both share rec_, so its lines show what either one
  // reported.
  Downloader updater_{DownloadVariant::kUpdater, "NetRefresh", &rec_};
  Downloader console_{DownloadVariant::kConsole, "VXAdmin", &rec_};
};

WebFixture* DownloaderTest::web_ = nullptr;
std::string* DownloaderTest::start_error_ = nullptr;

// The two-line form that the updater shows when it cannot connect. The console shows
// kNoInternetOneLine instead.
const std::vector<std::string> kNoInternetLines = {"Could not connect to the internet!",
                                                   "Please check your internet connection and try again!"};
const std::string kNoInternetOneLine =
    "Could not connect to the internet! Please check your internet connection and try again!";

TEST_F(DownloaderTest, TestDocumentMustBeOkChunkByChunk) {
  struct Case {
    std::string body;
    bool passes;
  };
  // Trimming only removes blanks and line breaks at the ends, so "OK\nOK" and "OKOK" fail. Text
  // after a NUL is ignored, so "OK\0junk" passes. An empty body passes because the first read
  // returns zero bytes.
  const Case cases[] = {
      {"OK", true},
      {"OK\r\n", true},
      {" OK\n", true},
      {"", true},
      {"OKOK", false},
      {"OK\nOK", false},
      {"<html><body>Please log on to the proxy</body></html>", false},
      {std::string("OK\0junk", 7), true},  // text ends at the first NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("body '" + c.body + "'");
    web_->Put("/test.txt", c.body);
    // The recorder is reset before each check so that only this case's lines are compared.
    rec_ = Recorder();
    EXPECT_EQ(updater_.TestConnection(web_->HttpUrl("/test.txt")), c.passes);
    if (c.passes) {
      EXPECT_TRUE(rec_.lines.empty());
    } else {
      EXPECT_EQ(rec_.lines, kNoInternetLines);
      // For the updater, the one-line text goes only to Debug, while the two lines are shown.
      EXPECT_EQ(rec_.debug, std::vector<std::string>{kNoInternetOneLine});
    }
    rec_ = Recorder();
    EXPECT_EQ(console_.TestConnection(web_->HttpUrl("/test.txt")), c.passes);
    if (!c.passes) {
      EXPECT_EQ(rec_.lines, std::vector<std::string>{kNoInternetOneLine});
    }
  }
}

// 70000 bytes is not a multiple of either chunk size, so the last read is a partial one: 137 reads
// of at most 512 bytes for the updater. The byte pattern includes NULs. Its first byte is 0, so
// the first chunk's text is empty and is not taken for an error page.
TEST_F(DownloaderTest, DownloadStoresTheWholeBody) {
  std::string patch;
  for (int i = 0; i < 70000; ++i) patch += static_cast<char>(i * 7 % 251);
  web_->Put("/uploadcorp/patch.exe", patch);
  std::string url = web_->HttpUrl("/uploadcorp/patch.exe");
  ASSERT_TRUE(updater_.DownloadFile(url, Local("patch.exe")));
  EXPECT_EQ(ReadLocal("patch.exe"), patch);
  EXPECT_TRUE(rec_.lines.empty());
  EXPECT_EQ(rec_.debug, std::vector<std::string>{
                            "File download! Check for size to confirm if the complete file was downloaded!" + url});
  // An existing file is replaced, not appended to.
  web_->Put("/uploadcorp/patch.exe", "short");
  ASSERT_TRUE(console_.DownloadFile(url, Local("patch.exe")));
  EXPECT_EQ(ReadLocal("patch.exe"), "short");
}

// A 404 gives kQuiet, so neither variant reports a line, and no local file is created because the
// file is only opened after kBody.
TEST_F(DownloaderTest, NotFoundFailsWithoutAnyLine) {
  EXPECT_FALSE(updater_.TestConnection(web_->HttpUrl("/missing.txt")));
  EXPECT_FALSE(updater_.DownloadFile(web_->HttpUrl("/uploadcorp/missing.exe"), Local("missing.exe")));
  EXPECT_FALSE(console_.DownloadFile(web_->HttpUrl("/uploadcorp/missing.exe"), Local("missing.exe")));
  EXPECT_TRUE(rec_.lines.empty());
  EXPECT_FALSE(platform::PathFileExists(Local("missing.exe")));
  // A URL that cannot be split fails quietly too.
  EXPECT_FALSE(updater_.DownloadFile("ftp://127.0.0.1/x", Local("x")));
  EXPECT_TRUE(rec_.lines.empty());
}

TEST_F(DownloaderTest, ServerCredentialsComeFromProxySettings) {
  web_->Put("/uploadcorp/secure/ServerVersion.txt", "[ProductDetails]\r\nVersionNo=5.2\r\n");
  std::string url = web_->HttpUrl("/uploadcorp/secure/ServerVersion.txt");
  // No user configured: the 401 ends the download at once.
  EXPECT_FALSE(updater_.DownloadFile(url, Local("ServerVersion.txt")));
  EXPECT_TRUE(rec_.lines.empty());
  // A wrong password is sent once more, then the download gives up.
  WriteProxySettings(std::string("HTTPUserName=") + testing::kWebUser + "\r\nHTTPPassword=wrong\r\n");
  // The wrong password is sent once, the second 401 hits resent_401, and the download fails
  // quietly.
  EXPECT_FALSE(updater_.DownloadFile(url, Local("ServerVersion.txt")));
  EXPECT_TRUE(rec_.lines.empty());
  WriteProxySettings(std::string("HTTPUserName=") + testing::kWebUser + "\r\nHTTPPassword=" + testing::kWebPassword +
                     "\r\n");
  ASSERT_TRUE(updater_.DownloadFile(url, Local("ServerVersion.txt")));
  EXPECT_EQ(ReadLocal("ServerVersion.txt"), "[ProductDetails]\r\nVersionNo=5.2\r\n");
}

// Credentials for a 407 come from ProxyUserName and ProxyPassword. The registry proxy set here is
// used for the plain HTTP requests.
TEST_F(DownloaderTest, ProxyCredentialsAnswerTheProxysDemand) {
  web_->Put("/test.txt", "OK\r\n");
  web_->Put("/uploadcorp/db.exe", "database patch");
  SetProxy(true, web_->ProxyAddress(), "");
  // Checks first that the host really maps the fixture's URL to the proxy, so the later failures
  // can be blamed on the missing proxy login.
  EXPECT_EQ(platform::PreconfiguredProxyFor([&] {
              platform::UrlParts p;
              platform::ParseUrl(web_->HttpUrl("/"), &p);
              return p;
            }()),
            web_->ProxyAddress());
  // Without proxy credentials the 407 is the end.
  EXPECT_FALSE(updater_.TestConnection(web_->HttpUrl("/test.txt")));
  EXPECT_FALSE(updater_.DownloadFile(web_->HttpUrl("/uploadcorp/db.exe"), Local("db.exe")));
  EXPECT_TRUE(rec_.lines.empty());
  // ProxyServer points to an unusable address, but the request still goes through the registry
  // proxy, since Run never applies that field.
  WriteProxySettings(std::string("ProxyUserName=") + testing::kProxyUser + "\r\nProxyPassword=" +
                     testing::kProxyPassword + "\r\nProxyServer=ignored.invalid:1\r\n");
  EXPECT_TRUE(updater_.TestConnection(web_->HttpUrl("/test.txt")));
  ASSERT_TRUE(updater_.DownloadFile(web_->HttpUrl("/uploadcorp/db.exe"), Local("db.exe")));
  EXPECT_EQ(ReadLocal("db.exe"), "database patch");
  // The proxy's log holding the path shows that the download actually went through the proxy.
  EXPECT_NE(web_->ProxyLog().find("/uploadcorp/db.exe"), std::string::npos) << web_->ProxyLog();
}

// Shows how PreconfiguredProxyFor picks a proxy. A single server applies to every scheme. A
// per-scheme list gives "http=" to plain requests. "<local>" bypasses names without a dot. A "*."
// pattern in a semicolon list bypasses matching hosts.
TEST_F(DownloaderTest, ProxyChoiceFollowsTheHostsSettings) {
  platform::UrlParts url;
  ASSERT_TRUE(platform::ParseUrl("http://updates.corp.example:8080/uploadcorp/x", &url));
  struct Case {
    std::string server, overrides, host, expected;
  };
  const Case cases[] = {
      {"proxy:3128", "", "updates.corp.example", "proxy:3128"},
      {"http=hp:1;https=sp:2", "", "updates.corp.example", "hp:1"},
      {"proxy:3128", "<local>", "intranet", ""},
      {"proxy:3128", "<local>", "updates.corp.example", "proxy:3128"},
      {"proxy:3128", "*.corp.example; other", "updates.corp.example", ""},
      {"proxy:3128", "*.other.example", "updates.corp.example", "proxy:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " / " + c.overrides + " / " + c.host);
    SetProxy(true, c.server, c.overrides);
    url.server = c.host;
    EXPECT_EQ(platform::PreconfiguredProxyFor(url), c.expected);
  }
  // A secure URL takes the "https=" entry of the per-scheme list.
  url.secure = true;
  url.server = "updates.corp.example";
  SetProxy(true, "http=hp:1;https=sp:2", "");
  EXPECT_EQ(platform::PreconfiguredProxyFor(url), "sp:2");
  // With ProxyEnable at 0 no proxy is returned, even though a server is still written.
  SetProxy(false, "proxy:3128", "");
  EXPECT_EQ(platform::PreconfiguredProxyFor(url), "");
}

// With no ProxyEnable value in the registry, the http_proxy environment variable decides, and that
// proxy's 407 shows it was used.
TEST_F(DownloaderTest, EnvironmentProxyServesHostsWithoutSettings) {
  web_->Put("/test.txt", "OK");
  ClearProxy();
  ::setenv("http_proxy", ("http://" + web_->ProxyAddress()).c_str(), 1);
  // The environment's proxy demands credentials as well: proof it was used.
  EXPECT_FALSE(updater_.TestConnection(web_->HttpUrl("/test.txt")));
  // Once the proxy credentials exist, the same test URL passes through the environment proxy.
  WriteProxySettings(std::string("ProxyUserName=") + testing::kProxyUser + "\r\nProxyPassword=" +
                     testing::kProxyPassword + "\r\n");
  EXPECT_TRUE(updater_.TestConnection(web_->HttpUrl("/test.txt")));
  ::unsetenv("http_proxy");
}

// The fixture's certificate is self-signed, names a different host and has expired. Only trusting
// its issuer is up to the host. The flags waive the name and date errors.
TEST_F(DownloaderTest, HttpsIgnoresNameAndDateButNotAnUnknownIssuer) {
  web_->Put("/uploadcorp/test.txt", "OK");
  std::string url = web_->HttpsUrl("/uploadcorp/test.txt");
  // The certificate is self-signed: until the host trusts it, it fails.
  EXPECT_FALSE(updater_.TestConnection(url));
  // An untrusted issuer comes back from Send as a client error that is not a connectivity error,
  // so the system's text is reported.
  EXPECT_EQ(rec_.lines, std::vector<std::string>{"The certificate authority is invalid or incorrect"});
  // The certificate is written into the TempHost's trusted-roots file, which makes the fixture's
  // issuer trusted for the requests that follow.
  std::ofstream(host_.host().TlsDir() + "/trusted-roots.pem") << web_->CertificatePem();
  rec_ = Recorder();
  // Trusted, it works although it names another host and has expired.
  EXPECT_TRUE(updater_.TestConnection(url)) << (rec_.lines.empty() ? "" : rec_.lines[0]);
  EXPECT_TRUE(console_.TestConnection(url));
  // The same through the authenticating proxy's tunnel.
  SetProxy(true, web_->ProxyAddress(), "");
  // HTTPS through the authenticating proxy fails until the proxy credentials are written, just as
  // plain HTTP does.
  EXPECT_FALSE(updater_.TestConnection(url));
  WriteProxySettings(std::string("ProxyUserName=") + testing::kProxyUser + "\r\nProxyPassword=" +
                     testing::kProxyPassword + "\r\n");
  EXPECT_TRUE(updater_.TestConnection(url)) << (rec_.lines.empty() ? "" : rec_.lines.back());
  // Without the waivers the name and the date still count.
  platform::UrlParts parts;
  ASSERT_TRUE(platform::ParseUrl(url, &parts));
  // The proxy is turned off again so that the two direct requests below reach the server without a
  // proxy login.
  SetProxy(false, "", "");
  platform::HttpRequest strict;
  // Without the waiver flags, the date error is the one reported, ahead of the name error.
  ASSERT_TRUE(strict.Open("t", parts, "", "", kRequestFlags | platform::kHttpFlagSecure));
  EXPECT_FALSE(strict.Send());
  EXPECT_EQ(platform::GetLastError(), platform::kErrorInternetCertDateInvalid);
  platform::HttpRequest dates_waived;
  // Waiving only the date leaves the name check, which fails with the CN error.
  ASSERT_TRUE(dates_waived.Open("t", parts, "", "", kRequestFlags | platform::kHttpFlagSecure |
                                                        platform::kHttpFlagIgnoreCertDateInvalid));
  EXPECT_FALSE(dates_waived.Send());
  EXPECT_EQ(platform::GetLastError(), platform::kErrorInternetCertCnInvalid);
}

TEST_F(DownloaderTest, ConnectionFailuresUseTheirTexts) {
  // Nothing listens on port 1 of loopback.
  EXPECT_FALSE(updater_.TestConnection("http://127.0.0.1:1/test.txt"));
  // A refused connection is not an unresolved name or a timeout, so even the updater shows the
  // system text rather than the "no internet" lines.
  EXPECT_EQ(rec_.lines, std::vector<std::string>{"A connection with the server could not be established"});
  rec_ = Recorder();
  EXPECT_FALSE(updater_.DownloadFile("http://127.0.0.1:1/p.exe", Local("p.exe")));
  EXPECT_EQ(rec_.lines, (std::vector<std::string>{"A connection with the server could not be established",
                                                  "File download failed!http://127.0.0.1:1/p.exe"}));
  // A name that cannot be resolved.
  rec_ = Recorder();
  // An unresolved name in TestConnection gives the updater's two-line form, while DownloadFile
  // words the same error as kNoServer.
  EXPECT_FALSE(updater_.TestConnection("http://no-such-host.invalid/test.txt"));
  EXPECT_EQ(rec_.lines, kNoInternetLines);
  rec_ = Recorder();
  EXPECT_FALSE(updater_.DownloadFile("http://no-such-host.invalid/p.exe", Local("p.exe")));
  EXPECT_EQ(rec_.lines,
            (std::vector<std::string>{"Could not connect to the server! Please check your internet connection and try again!",
                                      "File download failed!http://no-such-host.invalid/p.exe"}));
  rec_ = Recorder();
  EXPECT_FALSE(console_.TestConnection("http://no-such-host.invalid/test.txt"));
  EXPECT_EQ(rec_.lines, std::vector<std::string>{kNoInternetOneLine});
  // A local file that cannot be made.
  web_->Put("/uploadcorp/p.exe", "x");
  rec_ = Recorder();
  std::string url = web_->HttpUrl("/uploadcorp/p.exe");
  // The download succeeds, but the local file cannot be created in a folder that does not exist,
  // so other_error reports the "occured" line and then the failed line.
  EXPECT_FALSE(updater_.DownloadFile(url, "C:\\no\\such\\folder\\p.exe"));
  EXPECT_EQ(rec_.lines, (std::vector<std::string>{"Error occured while downloading the file!" + url,
                                                  "File download failed!" + url}));
}

// The updater only looks for "Socket Error", cut at the first NUL, so "MZ\0Socket Error" is read
// as "MZ". The console matches its words only after position 0 of the trimmed text.
TEST_F(DownloaderTest, ErrorPageWords) {
  struct Case {
    DownloadVariant variant;
    std::string chunk;
    bool error_page;
  };
  using V = DownloadVariant;
  const Case cases[] = {
      {V::kUpdater, "<title>Socket Error</title>", true},
      {V::kUpdater, "Socket Error", true},
      {V::kUpdater, "an ERROR was encountered", false},
      {V::kUpdater, std::string("MZ\0Socket Error", 15), false},
      {V::kConsole, "The following error was encountered", true},
      {V::kConsole, "  x ERROR", true},
      {V::kConsole, "Error at the very start", false},  // found at the first character only
      {V::kConsole, "  Error after blanks", false},     // the text is trimmed first
      {V::kConsole, "[ProductDetails]\r\nVersionNo=5.2", false},
      {V::kConsole, "VersionNo=Error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_EQ(IsErrorPageChunk(c.variant, c.chunk), c.error_page);
  }
}

// The updater shows a single failed line for the page. The console sends its failed line only to
// Debug, so nothing is shown.
TEST_F(DownloaderTest, ErrorPagesFailTheDownload) {
  // A proxy's error page delivered with 200 instead of the version file.
  std::string page = "<html><head><title>Socket Error</title></head><body>The following error was encountered</body></html>";
  web_->Put("/uploadcorp/ServerVersion.txt", page);
  std::string url = web_->HttpUrl("/uploadcorp/ServerVersion.txt");
  EXPECT_FALSE(updater_.DownloadFile(url, Local("ServerVersion.txt")));
  EXPECT_EQ(rec_.lines, std::vector<std::string>{"File download failed!" + url});
  rec_ = Recorder();
  EXPECT_FALSE(console_.DownloadFile(url, Local("ServerVersion.txt")));
  EXPECT_TRUE(rec_.lines.empty());
  // The console stops at the first such chunk; what came before stays.
  std::string good(1023, 'a');
  // "x Error" is 7 bytes plus 1016 'b's, 1023 bytes in all, so it fills the second console chunk
  // exactly. "Error" sits at index 2 there, the download stops, and the 3000 'c's are never read.
  std::string bad = "x Error" + std::string(1016, 'b');
  web_->Put("/uploadcorp/ServerVersion.txt", good + bad + std::string(3000, 'c'));
  EXPECT_FALSE(console_.DownloadFile(url, Local("ServerVersion.txt")));
  EXPECT_EQ(ReadLocal("ServerVersion.txt"), good + bad);
  // The updater's patches may hold the words anywhere after their start.
  std::string patch = std::string(512, 'M') + "Socket Error" + std::string(600, 'z');
  web_->Put("/uploadcorp/patch.exe", patch);
  EXPECT_TRUE(updater_.DownloadFile(web_->HttpUrl("/uploadcorp/patch.exe"), Local("patch.exe")));
  EXPECT_EQ(ReadLocal("patch.exe"), patch);
}

// The parser lowercases the scheme for its check, drops the user info and fragment, strips IPv6
// brackets and turns a bare query into "/?q". It rejects other schemes, an empty host, and ports
// that are 0, above 65535 or not numeric.
TEST(ParseUrlTest, SplitsAsTheUrlSplitterDoes) {
  struct Case {
    std::string url;
    bool ok;
    bool secure;
    std::string server;
    uint16_t port;
    std::string object;
  };
  const Case cases[] = {
      {"http://updates.example/uploadcorp/ServerVersion.txt", true, false, "updates.example", 80,
       "/uploadcorp/ServerVersion.txt"},
      {"HTTPS://Host:8443", true, true, "Host", 8443, "/"},
      {"http://u:p@h:81/a?b=c#frag", true, false, "h", 81, "/a?b=c"},
      {"http://[::1]:8080/x", true, false, "::1", 8080, "/x"},
      {"http://h?q", true, false, "h", 80, "/?q"},
      {"ftp://h/x", false, false, "", 0, ""},
      {"http:///x", false, false, "", 0, ""},
      {"http://h:0/", false, false, "", 0, ""},
      {"http://h:70000/", false, false, "", 0, ""},
      {"http://h:8x/", false, false, "", 0, ""},
      {"updates.example/x", false, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    platform::UrlParts p;
    ASSERT_EQ(platform::ParseUrl(c.url, &p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.secure, c.secure);
    EXPECT_EQ(p.server, c.server);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.object, c.object);
  }
}

}  // namespace
}  // namespace netrefresh
