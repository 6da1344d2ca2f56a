#include "VXAdmin/store/client_log_store.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "VXAdmin/store/scan_log_key.h"
#include "VXAdmin/store/store_files.h"
#include "common/config.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/pause.h"
#include "platform/strings.h"

namespace vxadmin::store {
namespace {

constexpr const char* kLastScan = "LASTSCAN";
constexpr const char* kLastScanDate = "Date";
constexpr const char* kScansOfDay = "noofscans";
constexpr const char* kHistoryFile = "ScanHistory.ini";
constexpr const char* kSignatureFile = "SpySignatures.txt";

// The files (not folders) of `folder`, in the order the folder lists them.
std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> names;
  platform::FindFile find;
  platform::FindData data;
  if (!find.First(folder + "\\*.*", &data)) return names;
  do {
    if (data.attributes & platform::kAttrDirectory) continue;
    names.push_back(data.name);
  } while (find.Next(&data));
  return names;
}

// A history held as plain text, whatever the cipher switches default to.
void MakePlain(common::CConfig* config) {
  config->SetEncryptOnSave(false);
  config->SetDecryptOnLoad(false);
}

// Parsing counts as a change to the config class; a history read here is
// written back only where the caller saves it.
bool ParseHistory(const std::string& bytes, common::CConfig* config) {
  MakePlain(config);
  config->ParseContent(bytes);
  config->ClearDirty();
  return true;
}

// Reads a plain history file without the config class's console chatter
// about missing files.
bool ReadHistory(const std::string& path, common::CConfig* config) {
  std::string bytes;
  if (!platform::ReadFileToString(path, &bytes)) return false;
  return ParseHistory(bytes, config);
}

// The values of one scan record that travel with it.
constexpr const char* kCopiedCounts[] = {"Detected", "Deleted", "Quarantined"};

// The file name part of a Windows path.
size_t NameStart(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

ClientLogStore::ClientLogStore(StoreLayout layout, AllSpyFoundMap* all_spy_found, CollectionOptions options)
    : layout_(std::move(layout)), all_spy_found_(all_spy_found), options_(options) {}

bool ClientLogStore::Usable(const std::string& host) const {
  return !layout_.empty() && IsStoreHostName(host);
}

void ClientLogStore::Pause() const {
  if (options_.per_key_pause_ms) platform::CourtesyPause(options_.per_key_pause_ms);
}

void ClientLogStore::GetScanHistoryFromRemotePC(const std::string& host) {
  if (!Usable(host)) return;
  CopyLiveMonitorLogFromClient(host);
  EnsureFolder(layout_.ScanHistoryFolder());
  const std::string remote = ClientFile(host, kHistoryFile);
  if (!platform::PathFileExists(remote)) return;
  std::string remote_bytes;
  if (!platform::ReadFileToString(remote, &remote_bytes)) return;
  const std::string local = layout_.ScanHistoryFile(host);
  if (!platform::PathFileExists(local)) {
    // First collection: the scan logs first, then the history that names
    // them; the client's history goes only once the store has it.
    CopyLogFolderFrmClient(host);
    if (!ReplaceFileContent(local, remote_bytes)) return;
    platform::DeleteFile(remote);
  } else {
    MergeScanHistory(host, remote_bytes, local);
  }
  WriteSpyFoundSummary(host);
}

void ClientLogStore::MergeScanHistory(const std::string& host, const std::string& remote_bytes,
                                      const std::string& local_file) {
  common::CConfig r;
  common::CConfig l;
  ParseHistory(remote_bytes, &r);
  if (!ReadHistory(local_file, &l)) return;

  // Each scan of the client's history becomes the next scan of its day in
  // the store: a day with m stored scans takes the client's 1..r as m+1..m+r.
  std::map<std::string, std::string> renamed;  // client's section -> store's (lower-cased key)
  std::vector<std::pair<std::string, std::string>> taken;  // client scan logs copied, under both names
  std::string last_scan;
  const std::string remote_last = r.GetValue(kLastScanDate, kLastScan);
  std::vector<std::string> days;
  for (const auto& s : r.sections())
    if (!s.name.empty() && !platform::EqualsIgnoreCase(s.name, kLastScan) &&
        s.name.find('#') == std::string::npos)
      days.push_back(s.name);
  for (const std::string& day : days) {
    int32_t stored = l.GetInt(kScansOfDay, day);
    int32_t scans = r.GetInt(kScansOfDay, day);
    if (scans <= 0) continue;
    const bool new_day = stored == INT32_MIN;
    if (new_day || stored < 0) stored = 0;
    std::string b;
    for (int32_t i = 1; i <= scans; ++i) {
      const std::string a = day + "#" + std::to_string(i);
      b = day + "#" + std::to_string(stored + i);
      const std::string time = r.GetValue("TIME", a);
      if (!time.empty()) l.SetValue("TIME", time, "", b);
      for (const char* count : kCopiedCounts) {
        int32_t v = r.GetInt(count, a);
        if (v != INT32_MIN) l.SetInt(count, v, "", b);
      }
      if (TakeScanLog(host, a, b, false)) taken.push_back({a, b});
      renamed[platform::ToLowerAscii(a)] = b;
    }
    l.SetInt(kScansOfDay, stored + scans, "", day);
    last_scan = new_day ? remote_last : b;
  }
  // The client's latest scan, under the number the store gave it.
  auto it = renamed.find(platform::ToLowerAscii(remote_last));
  if (it != renamed.end()) last_scan = it->second;
  if (!last_scan.empty()) l.SetValue(kLastScanDate, last_scan, "", kLastScan);

  const std::string content = l.BuildContent();
  l.ClearDirty();
  // Until the merged history is in place the client keeps everything: a
  // collection cut short here is repeated whole, under the same numbers.
  if (!ReplaceFileContent(local_file, content)) return;
  platform::DeleteFile(ClientFile(host, kHistoryFile));
  for (const auto& [a, b] : taken) {
    MergeScanLogIntoDayCount(layout_.ScanLogFile(host, b));
    platform::DeleteFile(ClientLogFolder(host) + "\\" + a + ".txt");
  }
}

bool ClientLogStore::TakeScanLog(const std::string& host, const std::string& remote_section,
                                 const std::string& local_section, bool count) {
  if (!EnsureFolder(layout_.LogFolder()) || !EnsureFolder(layout_.ClientLogFolder(host))) return false;
  const std::string target = layout_.ScanLogFile(host, local_section);
  if (!platform::CopyFile(ClientLogFolder(host) + "\\" + remote_section + ".txt", target, false)) return false;
  if (count) MergeScanLogIntoDayCount(target);
  return true;
}

bool ClientLogStore::CopyScanLogFromClient(const std::string& host, const std::string& remote_section,
                                           const std::string& local_section) {
  if (!Usable(host)) return false;
  if (!TakeScanLog(host, remote_section, local_section, true)) return false;
  platform::DeleteFile(ClientLogFolder(host) + "\\" + remote_section + ".txt");
  return true;
}

void ClientLogStore::CopyLogFolderFrmClient(const std::string& host) {
  if (!Usable(host)) return;
  if (!EnsureFolder(layout_.LogFolder()) || !EnsureFolder(layout_.ClientLogFolder(host))) return;
  const std::string remote = ClientLogFolder(host);
  // Scans of a day in their order, so that a day count's stem names the
  // last scan of the day it counted.
  std::vector<std::string> names = FilesOf(remote);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const size_t ha = a.find('#'), hb = b.find('#');
    const std::string da = a.substr(0, ha), db = b.substr(0, hb);
    if (da != db) return da < db;
    const long na = ha == std::string::npos ? -1 : std::strtol(a.c_str() + ha + 1, nullptr, 10);
    const long nb = hb == std::string::npos ? -1 : std::strtol(b.c_str() + hb + 1, nullptr, 10);
    return na != nb ? na < nb : a < b;
  });
  for (const std::string& name : names) {
    const std::string target = layout_.ClientLogFolder(host) + "\\" + name;
    if (!platform::CopyFile(remote + "\\" + name, target, false)) continue;
    platform::DeleteFile(remote + "\\" + name);
    MergeScanLogIntoDayCount(target);
  }
}

void ClientLogStore::MergeScanLogIntoDayCount(const std::string& path) {
  // Only the file name decides: a "#" or "." in the folders above it is
  // no part of the day or the stem.
  const size_t name = NameStart(path);
  const size_t hash = path.find('#', name);
  if (hash == std::string::npos) return;
  common::StringMap scan;
  if (!common::ReadStringMapFile(path, &scan) || scan.empty()) return;
  const std::string day_file = path.substr(0, hash) + ".db";
  common::StringMap counts;
  if (platform::PathFileExists(day_file) && !common::ReadStringMapFile(day_file, &counts)) return;
  const std::string stem = path.substr(0, path.find('.', name));

  for (const auto& pair : scan) {
    Pause();
    const std::string spy = ParseScanLogKey(pair.first).spy;
    if (spy.empty()) continue;
    auto it = counts.find(spy);
    if (it == counts.end()) {
      counts[spy] = "1$" + stem;
      continue;
    }
    const std::string& value = it->second;
    const size_t dollar = value.find('$');
    const std::string counted_stem = dollar == std::string::npos ? std::string() : value.substr(dollar + 1);
    if (counted_stem == stem) continue;  // this scan is counted already
    const long count = std::strtol(value.substr(0, dollar).c_str(), nullptr, 10);
    it->second = std::to_string(count + 1) + "$" + stem;
  }
  ReplaceStringMapFile(day_file, counts);
}

bool ClientLogStore::MergeStringMapFile(const std::string& existing, const std::string& incoming) {
  common::StringMap merged;
  common::StringMap news;
  if (!common::ReadStringMapFile(existing, &merged) || !common::ReadStringMapFile(incoming, &news)) return false;
  if (!news.empty()) {
    for (auto& pair : news) {
      Pause();
      merged[pair.first] = std::move(pair.second);
    }
    if (!ReplaceStringMapFile(existing, merged)) return false;
  }
  platform::DeleteFile(incoming);
  return true;
}

void ClientLogStore::CopyLiveMonitorLogFromClient(const std::string& host) {
  if (!Usable(host)) return;
  if (!EnsureFolder(layout_.LiveMonitorLogFolder()) || !EnsureFolder(layout_.ClientLiveMonitorFolder(host)))
    return;
  const std::string remote = ClientLiveMonitorFolder(host);
  for (const std::string& name : FilesOf(remote)) {
    const std::string source = remote + "\\" + name;
    const std::string target = layout_.ClientLiveMonitorFolder(host) + "\\" + name;
    bool taken = false;
    if (platform::PathFileExists(target)) {
      const std::string incoming = target + ".tmp";
      taken = platform::CopyFile(source, incoming, false) && MergeStringMapFile(target, incoming);
      if (!taken) platform::DeleteFile(incoming);
    } else {
      taken = platform::CopyFile(source, target, false);
    }
    if (taken) platform::DeleteFile(source);
  }
}

void ClientLogStore::WriteSpyFoundSummary(const std::string& host) {
  if (!Usable(host)) return;
  common::CConfig history;
  if (!ReadHistory(layout_.ScanHistoryFile(host), &history)) return;
  const std::string last = history.GetValue(kLastScanDate, kLastScan);
  if (last.empty()) return;
  common::StringMap scan;
  if (!common::ReadStringMapFile(layout_.ScanLogFile(host, last), &scan)) return;

  std::string text = "\n\t\t Spywares Found on " + host + "\r\n\r\n\n  " + std::string(66, '=') + "\r\n";
  for (const auto& pair : scan) {
    Pause();
    const std::string spy = SummarySpyName(pair.first);
    if (spy.empty()) continue;
    if (all_spy_found_) all_spy_found_->Set(spy, host);
    text += "\n\t" + spy;
  }
  ReplaceFileContent(layout_.SpyFoundFile(host), TextModeBytes(text));
}

bool ClientLogStore::CollectSpySignatures(const std::string& host) {
  if (!Usable(host)) return false;
  platform::File client;
  if (!client.Open(ClientFile(host, kSignatureFile), platform::kGenericRead | platform::kGenericWrite,
                   platform::kShareRead | platform::kShareWrite, platform::kOpenAlways))
    return false;
  std::string bytes;
  if (!client.ReadAll(&bytes)) return false;
  if (bytes.empty()) return true;

  platform::File store;
  if (!store.Open(layout_.SpywareSignaturesFile(), platform::kGenericWrite, platform::kShareRead,
                  platform::kOpenAlways))
    return false;
  uint64_t end = 0;
  if (!store.Seek(0, platform::kSeekEnd, &end)) return false;
  if (!store.WriteAll(bytes) || !store.Flush()) {
    // What did get written would be appended a second time next time.
    if (store.Seek(static_cast<int64_t>(end), platform::kSeekBegin)) store.SetEndOfFile();
    return false;
  }
  store.Close();
  // The store has the records: the client starts an empty file.
  if (client.Seek(0, platform::kSeekBegin)) client.SetEndOfFile();
  return true;
}

}  // namespace vxadmin::store
