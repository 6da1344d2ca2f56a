// FoundSpies: what the exclusion page needs of AllSpyFoundMap, the store's
// list of every spy name found on any client (name to host). The console
// holds one list for its run; collection fills it.
#pragma once

#include <string>

#include "common/string_map_file.h"

namespace vxadmin::pages {

class FoundSpies {
 public:
  virtual ~FoundSpies() = default;
  // LoadAllSpyFound: <root>\AllSpyFound.db when it can be read; otherwise
  // the list is rebuilt from the last stored scan of every client of the
  // client list file.
  virtual void Load(const std::string& root) = 0;
  // Every pair, in the map's order (byte order of the names).
  virtual common::StringMap Snapshot() const = 0;
  // Writes the list to <root>\AllSpyFound.db, created anew.
  virtual void Save(const std::string& root) const = 0;
};

inline constexpr const char* kAllSpyFoundFile = "AllSpyFound.db";

}  // namespace vxadmin::pages

