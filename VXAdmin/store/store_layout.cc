/*
 * Builds the store's paths and the clients' paths by joining fixed folder and file names with
 * backslashes, without checking any part. IsStoreHostName is what callers use to check a host name
 * before it goes into a store path.
 */
#include "VXAdmin/store/store_layout.h"

namespace vxadmin::store {

std::string StoreLayout::ScanHistoryFolder() const { return root_ + "\\ScanHistory"; }
std::string StoreLayout::ScanHistoryFile(const std::string& m) const {
  return ScanHistoryFolder() + "\\" + m + ".ini";
}
std::string StoreLayout::LogFolder() const { return root_ + "\\LogFolder"; }
std::string StoreLayout::ClientLogFolder(const std::string& m) const { return LogFolder() + "\\" + m; }
// ScanLogFile("PC1", "5 January 2006#2") gives root\LogFolder\PC1\5 January 2006#2.txt.
std::string StoreLayout::ScanLogFile(const std::string& m, const std::string& section) const {
  return ClientLogFolder(m) + "\\" + section + ".txt";
}
std::string StoreLayout::DayCountFile(const std::string& m, const std::string& day) const {
  return ClientLogFolder(m) + "\\" + day + ".db";
}
std::string StoreLayout::SpyFoundFile(const std::string& m) const { return ClientLogFolder(m) + "\\SpyFound.txt"; }
std::string StoreLayout::AllSpyFoundFile() const { return root_ + "\\AllSpyFound.db"; }
std::string StoreLayout::ExcludeDbFile() const { return root_ + "\\ExcludeDB.db"; }
std::string StoreLayout::LiveMonitorLogFolder() const { return root_ + "\\LiveMonitorLogFolder"; }
std::string StoreLayout::ClientLiveMonitorFolder(const std::string& m) const {
  return LiveMonitorLogFolder() + "\\" + m;
}
std::string StoreLayout::SpywareSignaturesFile() const { return root_ + "\\SpywareSignatures.txt"; }

// For "PC1" this gives \\PC1\ADMIN$\System32, reached through the client's administrative share.
std::string ClientSystemFolder(const std::string& host) { return "\\\\" + host + "\\ADMIN$\\System32"; }
std::string ClientFile(const std::string& host, const std::string& name) {
  return ClientSystemFolder(host) + "\\" + name;
}
std::string ClientLogFolder(const std::string& host) { return ClientSystemFolder(host) + "\\LogFolder"; }
std::string ClientLiveMonitorFolder(const std::string& host) {
  return ClientSystemFolder(host) + "\\LiveMonitorLogFolder";
}

bool IsStoreHostName(const std::string& host) {
  // In a folder path, "." and ".." would name the machine's parent folder or that folder's own
  // parent rather than a folder of the machine.
  if (host.empty() || host == "." || host == "..") return false;
  for (char c : host) {
    // Through the unsigned value, every byte below a space counts as a control character and is
    // refused. Bytes from 0x80 up pass, so non-ASCII names are accepted.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|' || u < ' ')
      return false;
  }
  return true;
}

}  // namespace vxadmin::store
