// The pages' ties to the console's store and to the agent's deployment:
// the found-spies list of the exclusion page over the store's
// AllSpyFoundMap, and the options page's log collection and uninstall.
#pragma once

#include "VXAdmin/pages/found_spies.h"
#include "VXAdmin/pages/options_page.h"
#include "VXAdmin/store/all_spy_found.h"

namespace vxadmin::pages {

// FoundSpies over `map` (not owned; the console keeps one for its run).
// Load takes <root>\AllSpyFound.db, or when that cannot be read rebuilds
// the list with the last-scan summary of every machine of the client list.
class StoreFoundSpies : public FoundSpies {
 public:
  explicit StoreFoundSpies(store::AllSpyFoundMap& map) : map_(map) {}
  void Load(const std::string& root) override;
  common::StringMap Snapshot() const override { return map_.Snapshot(); }
  void Save(const std::string& root) const override;

 private:
  store::AllSpyFoundMap& map_;
};

// OptionsServices whose log collection is the store's
// (GetScanHistoryFromRemotePC, the spies it finds recorded in `found`) and
// whose uninstall is the deployment's UninstallAgent, which tells the
// console's frame when an agent is gone. `found` must outlive the page.
OptionsServices StoreOptionsServices(Console& console, store::AllSpyFoundMap* found);

}  // namespace vxadmin::pages
