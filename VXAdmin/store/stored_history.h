// Reading a machine's stored scan history (root\ScanHistory\<m>.ini, a plain
// sectioned config file) for the pages that list what it names.
#pragma once

#include <memory>
#include <string>

#include "VXAdmin/store/store_layout.h"
#include "common/config.h"

namespace vxadmin::store {

// The machine's stored history, read only (never saved); empty when the
// machine has none or it cannot be read.
std::unique_ptr<common::CConfig> LoadStoredHistory(const StoreLayout& layout, const std::string& machine);

// LASTSCAN/Date of the machine's stored history: the section "<day>#<n>" of
// its last collected scan, "" when there is none.
std::string LastScanSection(const StoreLayout& layout, const std::string& machine);

}  // namespace vxadmin::store
