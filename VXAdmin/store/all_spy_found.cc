/*
 * A spy-to-host map shared between threads: each member locks mu_ for its whole body, except that
 * Load reads its file before taking the lock and Save works from a Snapshot copy.
 */
#include "VXAdmin/store/all_spy_found.h"

#include "VXAdmin/store/store_files.h"

namespace vxadmin::store {

void AllSpyFoundMap::Set(const std::string& spy, const std::string& host) {
  std::lock_guard<std::mutex> lock(mu_);
  map_[spy] = host;
}

std::string AllSpyFoundMap::HostOf(const std::string& spy) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = map_.find(spy);
  return it == map_.end() ? std::string() : it->second;
}

bool AllSpyFoundMap::Remove(const std::string& spy) {
  std::lock_guard<std::mutex> lock(mu_);
  return map_.erase(spy) > 0;
}

common::StringMap AllSpyFoundMap::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return map_;
}

size_t AllSpyFoundMap::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return map_.size();
}

bool AllSpyFoundMap::Load(const std::string& path) {
  common::StringMap read;
  // The file is read outside the lock, so a slow read does not block other callers; a failed read
  // returns before the map is touched.
  if (!common::ReadStringMapFile(path, &read)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [k, v] : read) map_[k] = std::move(v);
  return true;
}

bool AllSpyFoundMap::Save(const std::string& path) const {
  // Writing from a copy means mu_ is not held during file I/O.
  return ReplaceStringMapFile(path, Snapshot());
}

}  // namespace vxadmin::store
