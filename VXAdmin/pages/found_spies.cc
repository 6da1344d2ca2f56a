/*
 * Keeps the found-spy map behind one mutex. Load takes the map from AllSpyFound.db; when that
 * cannot be read and a summarize callback is set, it passes every machine of the client list to
 * that callback together with this map. Save writes a snapshot to the file.
 */
#include "VXAdmin/pages/found_spies.h"

#include "VXAdmin/shell/client_tree.h"
#include "platform/file.h"

namespace vxadmin::pages {

void FoundSpyMap::Load(const std::string& root) {
  if (root.empty()) return;
  common::StringMap read;
  if (common::ReadStringMapFile(root + "\\" + kAllSpyFoundFile, &read)) {
    std::lock_guard<std::mutex> lock(mu_);
    map_ = std::move(read);
    return;
  }
  if (!summarize_) return;
  ClientTree list;
  list.Load();
  for (const std::string& host : list.MachineNames()) summarize_(host, *this);
}

common::StringMap FoundSpyMap::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return map_;
}

void FoundSpyMap::Save(const std::string& root) const {
  if (root.empty()) return;
  common::WriteStringMapFile(root + "\\" + kAllSpyFoundFile, Snapshot(), /*truncate=*/true);
}

void FoundSpyMap::Record(const std::string& spy, const std::string& host) {
  std::lock_guard<std::mutex> lock(mu_);
  // A spy found again keeps only the last host recorded for it.
  map_[spy] = host;
}

}  // namespace vxadmin::pages
