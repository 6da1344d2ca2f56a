/*
 * Loads a machine's stored scan history as an unencrypted config. Whatever fails, an empty config
 * comes back rather than null, so LastScanSection reads it without a check.
 */
#include "VXAdmin/store/stored_history.h"

#include "platform/file.h"

namespace vxadmin::store {

std::unique_ptr<common::CConfig> LoadStoredHistory(const StoreLayout& layout, const std::string& machine) {
  auto config = std::make_unique<common::CConfig>();
  config->SetEncryptOnSave(false);
  config->SetDecryptOnLoad(false);
  std::string bytes;
  if (!layout.empty() && IsStoreHostName(machine) &&
      platform::ReadFileToString(layout.ScanHistoryFile(machine), &bytes))
    config->ParseContent(bytes);
  config->ClearDirty();
  return config;
}

std::string LastScanSection(const StoreLayout& layout, const std::string& machine) {
  return LoadStoredHistory(layout, machine)->GetValue("Date", "LASTSCAN");
}

}  // namespace vxadmin::store
