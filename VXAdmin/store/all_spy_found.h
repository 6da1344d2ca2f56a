// AllSpyFoundMap: every spy name found on a client, with the host on whose
// last collected scan it was most recently seen. Collection fills it, the
// exclusion page reads it; on disk it is root\AllSpyFound.db, a string map
// file. The console creates one object and hands it to whoever needs it;
// every member may be called from any thread.
#pragma once

#include <mutex>
#include <string>

#include "common/string_map_file.h"

namespace vxadmin::store {

class AllSpyFoundMap {
 public:
  AllSpyFoundMap() = default;
  AllSpyFoundMap(const AllSpyFoundMap&) = delete;
  AllSpyFoundMap& operator=(const AllSpyFoundMap&) = delete;

  void Set(const std::string& spy, const std::string& host);
  // The host recorded for `spy`, or "" when none is.
  std::string HostOf(const std::string& spy) const;
  bool Remove(const std::string& spy);
  // A copy of every pair, in byte order of the names.
  common::StringMap Snapshot() const;
  size_t size() const;

  // Adds the pairs of the file at `path` (a pair read replaces the one held).
  // False, nothing changed, when the file cannot be opened or is cut short.
  bool Load(const std::string& path);
  // Writes every pair to `path`, creating the file anew. False when the
  // file cannot be written; an existing file is then left as it was.
  bool Save(const std::string& path) const;

 private:
  mutable std::mutex mu_;
  common::StringMap map_;
};

}  // namespace vxadmin::store
