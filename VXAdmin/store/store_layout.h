// Where the console keeps what it collects from its clients: the store
// under the console's installation folder (the store root), and where the
// same files lie on a client, reached through its ADMIN$ share.
//
// Paths are Windows paths. <m> is the client's host name as the client
// tree shows it, <day> a day text ("5 January 2006"), <n> a scan number.
// docs/formats/console-store.md describes every file.
#pragma once

#include <string>

namespace vxadmin::store {

class StoreLayout {
 public:
  // `root` is the installation folder, without a trailing backslash. An
  // empty root is no store: the collection functions then do nothing.
  explicit StoreLayout(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }
  bool empty() const { return root_.empty(); }

  std::string ScanHistoryFolder() const;                  // root\ScanHistory
  std::string ScanHistoryFile(const std::string& m) const;  // root\ScanHistory\<m>.ini
  std::string LogFolder() const;                           // root\LogFolder
  std::string ClientLogFolder(const std::string& m) const;  // root\LogFolder\<m>
  // root\LogFolder\<m>\<section>.txt, `section` being "<day>#<n>".
  std::string ScanLogFile(const std::string& m, const std::string& section) const;
  std::string DayCountFile(const std::string& m, const std::string& day) const;  // ...\<m>\<day>.db
  std::string SpyFoundFile(const std::string& m) const;  // root\LogFolder\<m>\SpyFound.txt
  std::string AllSpyFoundFile() const;                    // root\AllSpyFound.db
  std::string ExcludeDbFile() const;                      // root\ExcludeDB.db
  std::string LiveMonitorLogFolder() const;               // root\LiveMonitorLogFolder
  std::string ClientLiveMonitorFolder(const std::string& m) const;  // ...\LiveMonitorLogFolder\<m>
  std::string SpywareSignaturesFile() const;              // root\SpywareSignatures.txt

 private:
  std::string root_;
};

// The client's side: \\<host>\ADMIN$\System32 and the agent's files there.
std::string ClientSystemFolder(const std::string& host);
std::string ClientFile(const std::string& host, const std::string& name);  // ...\System32\<name>
std::string ClientLogFolder(const std::string& host);                      // ...\System32\LogFolder
std::string ClientLiveMonitorFolder(const std::string& host);  // ...\System32\LiveMonitorLogFolder

// True when `host` can name a folder of the store: not empty, no path
// separator, drive colon, wildcard or control character, not "." or "..".
bool IsStoreHostName(const std::string& host);

}  // namespace vxadmin::store
