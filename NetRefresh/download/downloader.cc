/*
 * Fetches one URL over HTTP and either checks that its body says "OK" or stores it in a local
 * file, reporting failures through a DownloadReporter. Request::Run opens the connection, sends
 * the GET and answers a 401 or 407 at most once each with credentials from Proxysettings.ini. It
 * ends with kBody, kQuiet or kClientError. Only after kBody do TestConnection and DownloadFile
 * read the body through request.http(), in fixed-size chunks until a read fails or returns zero
 * bytes. The DownloadVariant picks the chunk size, the error-page words and whether a text goes to
 * Report or only to Debug.
 */
#include "NetRefresh/download/downloader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "NetRefresh/download/proxy_settings.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/http.h"
#include "platform/strings.h"

namespace netrefresh {
namespace {

// The updater reports a lost connection as these two separate lines, and the console reports it as
// the single kNoInternetOneLine text.
constexpr char kNoInternet[] = "Could not connect to the internet!";
constexpr char kCheckConnection[] = "Please check your internet connection and try again!";
constexpr char kNoInternetOneLine[] =
    "Could not connect to the internet! Please check your internet connection and try again!";
constexpr char kNoServer[] =
    "Could not connect to the server! Please check your internet connection and try again!";
constexpr char kDownloadFailed[] = "File download failed!";
constexpr char kDownloadError[] = "Error occured while downloading the file!";
constexpr char kDownloaded[] =
    "File download! Check for size to confirm if the complete file was downloaded!";

// TestConnection reads at most 1023 bytes into a buffer of 1024 bytes. Downloads read 512 bytes
// per chunk for the updater and 1023 for the console.
constexpr uint32_t kTestChunk = 1023;
constexpr uint32_t kUpdaterChunk = 512;
constexpr uint32_t kConsoleChunk = 1023;
// Size of the scratch buffer that Discard uses to drain a 401 or 407 body before the request is
// sent again.
constexpr uint32_t kDiscardChunk = 1024;

// A chunk as text: up to its first NUL.
std::string ChunkText(const char* data, size_t size) { return std::string(data, strnlen(data, size)); }

// Turns an error code into the system's message text with the surrounding blanks removed. For
// example, a refused connection becomes "A connection with the server could not be established".
std::string ClientErrorText(uint32_t code) { return platform::TrimBlanks(platform::ErrorMessage(code)); }

// Only an unresolved name or a timeout counts as "no internet". Every other client error, such as
// a refused connection, is reported with the system's own text.
bool IsConnectivityError(uint32_t code) {
  return code == platform::kErrorInternetNameNotResolved || code == platform::kErrorInternetTimeout;
}

}  // namespace

// For the updater, the raw text up to the first NUL is searched. For the console, the text is
// trimmed first, and a word found at position 0 does not count. For example, "VersionNo=Error"
// gives true (at 10), while "Error at the very start" gives false.
bool IsErrorPageChunk(DownloadVariant variant, const std::string& chunk) {
  std::string text = ChunkText(chunk.data(), chunk.size());
  if (variant == DownloadVariant::kUpdater) return text.find("Socket Error") != std::string::npos;
  text = platform::TrimBlanks(text);
  for (const char* word : {"ERROR", "following", "encountered", "Error"}) {
    size_t at = text.find(word);
    if (at != std::string::npos && at > 0) return true;
  }
  return false;
}

// One request up to its body: the URL split, the connection, the GET and
// the re-sends with credentials.
class Downloader::Request {
 public:
  // kBody means the status was 200 or 206 and the body is ready to read. kQuiet means the request
  // failed and no line was reported (a failed status query only writes a Debug line). kClientError
  // means Send failed, and the error code is stored in *client_error.
  enum class Result { kBody, kQuiet, kClientError };

  Result Run(const std::string& url, const std::string& agent, DownloadReporter* reporter,
             uint32_t* client_error) {
    // The settings are read again for each request, so a change to Proxysettings.ini applies to
    // the next call without rebuilding the Downloader.
    ProxySettings settings = ReadProxySettings();
    platform::UrlParts parts;
    if (!platform::ParseUrl(url, &parts)) return Result::kQuiet;
    // Server credentials go with the open only when HTTPUserName is set. Otherwise empty names are
    // passed and a 401 ends the request.
    bool with_user = !settings.http_user.empty();
    if (!http_.Open(agent, parts, with_user ? settings.http_user : "",
                    with_user ? settings.http_password : "",
                    parts.secure ? kSecureRequestFlags : kRequestFlags))
      return Result::kQuiet;
    // Each flag allows one resend for its own status, so a wrong password costs exactly two sends
    // before kQuiet.
    bool resent_401 = false, resent_407 = false;
    while (true) {
      if (!http_.Send()) {
        *client_error = platform::GetLastError();
        return Result::kClientError;
      }
      uint32_t status = 0;
      if (!http_.QueryStatusCode(&status)) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Failed in call to HttpQueryInfo for HTTP query status code, Error:%u",
                      platform::GetLastError());
        reporter->Debug(text);
        return Result::kQuiet;
      }
      if (status == 200 || status == 206) return Result::kBody;
      // The body of a 401 or 407 answer is read to its end before the same handle is sent again.
      if (status == 401 || status == 407) Discard();
      if (status == 401) {
        // A server that refuses the same credentials twice is not asked again.
        if (settings.http_user.empty() || resent_401) return Result::kQuiet;
        http_.SetOption(platform::kHttpOptionUserName, settings.http_user);
        http_.SetOption(platform::kHttpOptionPassword, settings.http_password);
        resent_401 = true;
        continue;
      }
      if (status == 407) {
        // If the first read found no proxy user, the file is read once more before giving up on
        // the 407. This picks up credentials written after the request started.
        if (settings.proxy_user.empty()) {
          ProxySettings again = ReadProxySettings();
          settings.proxy_user = again.proxy_user;
          settings.proxy_password = again.proxy_password;
          settings.proxy_server = again.proxy_server;
        }
        if (settings.proxy_user.empty() || resent_407) return Result::kQuiet;
        http_.SetOption(platform::kHttpOptionProxyUserName, settings.proxy_user);
        http_.SetOption(platform::kHttpOptionProxyPassword, settings.proxy_password);
        resent_407 = true;
        continue;
      }
      // Any other status, such as 404 or 500, fails without a reported line.
      return Result::kQuiet;
    }
  }

  platform::HttpRequest& http() { return http_; }

 private:
  // Reads and drops the body until a read fails or returns zero bytes.
  void Discard() {
    char buffer[kDiscardChunk];
    uint32_t n = 0;
    while (http_.Read(buffer, sizeof buffer, &n) && n > 0) {
    }
  }

  platform::HttpRequest http_;
};

Downloader::Downloader(DownloadVariant variant, std::string user_agent, DownloadReporter* reporter)
    : variant_(variant), user_agent_(std::move(user_agent)), reporter_(reporter) {}

size_t Downloader::download_chunk() const {
  return variant_ == DownloadVariant::kUpdater ? kUpdaterChunk : kConsoleChunk;
}

// Client errors are worded by variant. Any other result that is not kBody (bad URL, refused
// credentials, other status) returns false without a line.
bool Downloader::TestConnection(const std::string& url) {
  bool updater = variant_ == DownloadVariant::kUpdater;
  Request request;
  uint32_t error = 0;
  Request::Result result = request.Run(url, user_agent_, reporter_, &error);
  if (result == Request::Result::kClientError) {
    if (!IsConnectivityError(error)) {
      reporter_->Report(ClientErrorText(error));
    } else if (updater) {
      reporter_->Report(kNoInternet);
      reporter_->Report(kCheckConnection);
    } else {
      reporter_->Report(kNoInternetOneLine);
    }
    return false;
  }
  if (result != Request::Result::kBody) return false;

  // The stream ends with a read that fails or brings nothing; every chunk
  // before must have been "OK" (a proxy's login page is not).
  char buffer[kTestChunk + 1];
  bool ok = true;
  while (true) {
    uint32_t n = 0;
    // A read that fails or returns zero bytes ends the loop with ok still true, so an empty body
    // passes. Each chunk is compared on its own: a body read as a single chunk "OKOK", or
    // "OK\nOK", fails because trimming only touches the ends.
    if (!request.http().Read(buffer, kTestChunk, &n) || n == 0) break;
    if (platform::TrimBlanks(ChunkText(buffer, n)) != "OK") {
      ok = false;
      break;
    }
  }
  // The handle is closed before any failure is reported.
  request.http().Close();
  if (ok) return true;
  // The updater writes the one-line text to Debug and shows the two-line form, while the console
  // shows the one-line text.
  if (updater) {
    reporter_->Debug(kNoInternetOneLine);
    reporter_->Report(kNoInternet);
    reporter_->Report(kCheckConnection);
  } else {
    reporter_->Report(kNoInternetOneLine);
  }
  return false;
}

bool Downloader::DownloadFile(const std::string& url, const std::string& local_path) {
  bool updater = variant_ == DownloadVariant::kUpdater;
  // The console words its failures in message boxes of their own; its
  // "File download failed!" lines are for the debugger only.
  auto failed_line = [&] {
    std::string line = kDownloadFailed + url;
    if (updater) reporter_->Report(line);
    else reporter_->Debug(line);
  };
  auto client_error = [&](uint32_t error) {
    // Updater with an unresolved name reports kNoServer. Updater with a timeout reports the system
    // text. Console with either of the two reports kNoInternetOneLine. Any other error reports the
    // system text for both variants.
    if (error == platform::kErrorInternetNameNotResolved && updater) reporter_->Report(kNoServer);
    else if (IsConnectivityError(error) && !updater) reporter_->Report(kNoInternetOneLine);
    else reporter_->Report(ClientErrorText(error));
    failed_line();
  };
  // Used for local failures (file cannot be created or written). It reports two lines for the
  // updater and only the closing failed line for the console.
  auto other_error = [&] {
    std::string line = kDownloadError + url;
    if (updater) reporter_->Report(line);
    else reporter_->Debug(line);
    failed_line();
  };

  Request request;
  uint32_t error = 0;
  Request::Result result = request.Run(url, user_agent_, reporter_, &error);
  if (result == Request::Result::kClientError) {
    client_error(error);
    return false;
  }
  // A quiet failure returns before the file is opened, so no local file is created for a 404 or a
  // bad URL.
  if (result != Request::Result::kBody) return false;

  platform::File file;
  // With kCreateAlways an existing file is truncated, so an earlier download is replaced, not
  // appended to.
  if (!file.Open(local_path, platform::kGenericWrite, platform::kShareRead, platform::kCreateAlways)) {
    other_error();
    return false;
  }
  uint32_t chunk = static_cast<uint32_t>(download_chunk());
  std::vector<char> buffer(chunk);
  bool marked = false;
  bool first = true;
  while (true) {
    uint32_t n = 0;
    // A failed read is treated like a failed Send: the handle and file are closed first, then the
    // stored error code is worded by client_error.
    if (!request.http().Read(buffer.data(), chunk, &n)) {
      error = platform::GetLastError();
      request.http().Close();
      file.Close();
      client_error(error);
      return false;
    }
    if (n == 0) break;
    // Each chunk is written before it is checked, so for the console the chunk that holds the
    // error words stays in the file, together with everything before it.
    if (!file.WriteAll(std::string_view(buffer.data(), n))) {
      request.http().Close();
      file.Close();
      other_error();
      return false;
    }
    std::string data(buffer.data(), n);
    // The updater only checks the first chunk and then keeps reading to the end. The console
    // checks every chunk and stops at the first match.
    if (updater) {
      // An error page that stands in for a patch shows itself at the start;
      // later chunks are the patch's own bytes, whatever words they hold.
      if (first && IsErrorPageChunk(variant_, data)) marked = true;
    } else if (IsErrorPageChunk(variant_, data)) {
      marked = true;
      break;
    }
    first = false;
  }
  request.http().Close();
  file.Close();
  // An error page fails the download with only the failed line. Nothing else about the page is
  // reported, and the file keeps what was written.
  if (marked) {
    failed_line();
    return false;
  }
  // Success is reported only to Debug, so the reporter's lines stay empty.
  reporter_->Debug(kDownloaded + url);
  return true;
}

}  // namespace netrefresh
