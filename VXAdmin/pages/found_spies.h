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

#include <functional>
#include <mutex>

namespace vxadmin::pages {

// FoundSpies over a map held here. `summarize` stands for the store's
// last-scan summary of one client (WriteSpyFoundSummary): called for every
// machine of the client list when AllSpyFound.db cannot be read, it reports
// each spy of that client's last stored scan through Record. Thread-safe.
class FoundSpyMap : public FoundSpies {
 public:
  using Summarize = std::function<void(const std::string& host, FoundSpyMap& into)>;
  explicit FoundSpyMap(Summarize summarize = nullptr) : summarize_(std::move(summarize)) {}

  void Load(const std::string& root) override;
  common::StringMap Snapshot() const override;
  void Save(const std::string& root) const override;
  // AllSpyFoundMap[spy] = host.
  void Record(const std::string& spy, const std::string& host);

 private:
  Summarize summarize_;
  mutable std::mutex mu_;
  common::StringMap map_;
};

}  // namespace vxadmin::pages
