/*
 * Ties the pages to the console's store. StoreFoundSpies loads and saves the shared AllSpyFoundMap
 * in the store's file under root. When that file cannot be read, it rebuilds the map from the last
 * stored scan of every machine in the client list. StoreOptionsServices builds the options page's
 * callbacks for collecting a machine's scan history and for uninstalling its agent.
 */
#include "VXAdmin/pages/store_services.h"

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/shell/client_tree.h"
#include "VXAdmin/store/client_log_store.h"
#include "VXAdmin/store/store_layout.h"

namespace vxadmin::pages {

void StoreFoundSpies::Load(const std::string& root) {
  // An empty root means no install path is known, so neither the file nor the rebuild is tried.
  if (root.empty()) return;
  const store::StoreLayout layout(root);
  if (map_.Load(layout.AllSpyFoundFile())) return;
  // The rebuild runs only when the file failed to load, and log_store is handed map_ so the
  // per-host summaries land in it.
  store::ClientLogStore log_store(layout, &map_);
  ClientTree list;
  list.Load();
  for (const std::string& host : list.MachineNames()) log_store.WriteSpyFoundSummary(host);
}

void StoreFoundSpies::Save(const std::string& root) const {
  if (!root.empty()) map_.Save(store::StoreLayout(root).AllSpyFoundFile());
}

OptionsServices StoreOptionsServices(Console& console, store::AllSpyFoundMap* found) {
  OptionsServices services;
  // The layout is built at each call from the console's installed path at that moment. The console
  // is captured by reference and found by pointer, so both must outlive the services.
  services.collect_logs = [&console, found](const std::string& host) {
    store::ClientLogStore(store::StoreLayout(console.InstalledPath()), found).GetScanHistoryFromRemotePC(host);
  };
  services.uninstall = [&console](client::ClientConnection& connection) {
    // The notice is set before UninstallAgent runs, so the console hears about the removal.
    connection.SetUninstalledNotice([&console](const std::string& host) { console.NotifyAgentUninstalled(host); });
    return connection.UninstallAgent();
  };
  return services;
}

}  // namespace vxadmin::pages
