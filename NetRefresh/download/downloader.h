// The one HTTP component of the updater and the console: a connectivity
// test that expects the body "OK", and a download of one URL into a local
// file. Both GET over HTTP/1.1 through the host's preconfigured proxy with
// every cache bypassed, add the credentials of Proxysettings.ini when the
// server (401) or the proxy (407) asks for them, sending again once per
// status, and report problems with the texts the updater's status list and
// the console's message boxes show.
//
// The two programs differ only by DownloadVariant: the console reads
// downloads in bigger chunks, recognises error pages by other words and
// words its connection failures as one message (see downloader.cc).
//
// HTTPS ignores certificate name and date errors (the update hosts of old
// installations use such certificates); docs/netrefresh.md names this as a
// known weakness. An untrusted issuer still fails.
#pragma once

#include <cstdint>
#include <string>

namespace netrefresh {

enum class DownloadVariant { kUpdater, kConsole };

// Where the component's texts go. Report: a line of the updater's status
// list, or a message box of the console. Debug: the debugger output.
class DownloadReporter {
 public:
  virtual ~DownloadReporter() = default;
  virtual void Report(const std::string& text) = 0;
  virtual void Debug(const std::string& text) = 0;
};

// The request flags: reload, no cache write, keep connection, pragma
// no-cache; for https also secure, ignore name and date errors.
inline constexpr uint32_t kRequestFlags = 0x84400100u;
inline constexpr uint32_t kSecureRequestFlags = 0x84C03100u;

class Downloader {
 public:
  // `user_agent` is sent as User-Agent (the program's name when no agent
  // text is configured). `reporter` must outlive the downloader.
  Downloader(DownloadVariant variant, std::string user_agent, DownloadReporter* reporter);

  // True when the server answered 200 or 206 with a body that is empty or
  // whose every chunk, trimmed of blanks and line breaks, is exactly "OK".
  bool TestConnection(const std::string& url);

  // True when a 200 or 206 answer was stored whole at the Windows path
  // `local_path` (created or truncated) and not recognised as an error
  // page. A failed download may leave a partial file; the caller deletes
  // it. The caller also checks the size.
  bool DownloadFile(const std::string& url, const std::string& local_path);

  // Bytes per read of a download (512 updater, 1023 console).
  size_t download_chunk() const;

 private:
  enum class SendResult { kBody, kRefused, kError };
  class Request;

  DownloadVariant variant_;
  std::string user_agent_;
  DownloadReporter* reporter_;
};

// True when `chunk` (taken as text up to its first NUL) marks a download as
// an error page for `variant`: "Socket Error" anywhere for the updater;
// "ERROR", "following", "encountered" or "Error" found after the first
// character of the trimmed text for the console.
bool IsErrorPageChunk(DownloadVariant variant, const std::string& chunk);

}  // namespace netrefresh
