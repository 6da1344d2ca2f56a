// Clearing what the console's store holds about a machine: the scans older
// than some days, or the machine's whole history and scan logs. The log
// page and the scan history page clear the same store (clearing logs
// clears history and the other way round); only their status lines differ.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VXAdmin/shell/client_tree.h"
#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/shell/status.h"
#include "VXAdmin/store/store_layout.h"

namespace vxadmin::pages {

enum class ClearWording {
  kHistory,  // "[%s] Scan History is cleared except last %d Days."
  kLog,      // "[%s] Log is cleared except last %d Days."
};

// Removes from root\ScanHistory\<machine>.ini every scan section (<day>#<n>)
// whose day, read under `locale`, lies before now minus `days` days, and
// deletes its scan log root\LogFolder\<machine>\<day>#<n>.txt; then adds
// the status line of `wording`. Day sections ("noofscans"), "LASTSCAN",
// the day count files and sections whose day does not convert stay. A
// machine without stored history is left alone, without a line; false then.
bool ClearHistory(const store::StoreLayout& layout, const DateLocale& locale, const std::string& machine,
                  int days, ClearWording wording, StatusSink* status);

// Deletes the machine's stored history and its log folder with every file
// in it (the history first: a history never names logs that are gone while
// the logs are deleted). False when something could not be deleted.
bool ClearMachineStore(const store::StoreLayout& layout, const std::string& machine);

// Deletes the files of a folder of the store that `keep` (null: none) does
// not keep, made writable first, and every sub-folder with its content.
// The folder stays. False when something could not be deleted.
bool DeleteFolderContent(const std::string& folder, const std::function<bool(const std::string& name)>& keep);

// Deletes the files of a folder of the store (files made writable first),
// its sub-folders with their content, then the folder itself. True when the
// folder is gone (also when it was not there).
bool DeleteStoreFolder(const std::string& folder);

// The machines a Clear acts on: every item below the selected one, at any
// depth, whose image is 0 (a machine item), in tree order; a selected item
// without children when its image is 0; otherwise none.
std::vector<std::string> MachinesBelowSelection(const ClientTree& tree);

// The machines a Show acts on: the direct children of a selected group
// (image 6) that has children, in tree order; otherwise the selected item
// itself. None when nothing is selected.
std::vector<std::string> ShownMachines(const ClientTree& tree);

}  // namespace vxadmin::pages
