/*
 * Removes what the console's store keeps about machines. ClearHistory drops aged scan sections
 * from a machine's history file and then deletes the scan logs of exactly those sections.
 * ClearMachineStore deletes the history file and the whole log folder. DeleteStoreFolder and
 * DeleteFolderContent call each other to empty a folder tree and then remove it.
 * MachinesBelowSelection and ShownMachines turn the client tree's selection into the machine names
 * a Clear or a Show works through, choosing machine items by their tree image.
 */
#include "VXAdmin/pages/store_clear.h"

#include <cstdio>

#include "common/config.h"
#include "platform/file.h"
#include "platform/strings.h"

namespace vxadmin::pages {

bool ClearHistory(const store::StoreLayout& layout, const DateLocale& locale, const std::string& machine,
                  int days, ClearWording wording, StatusSink* status) {
  const std::string history = layout.ScanHistoryFile(machine);
  if (!platform::PathFileExists(history)) return false;
  common::CConfig config;
  // The history file is loaded and saved as plain text, so neither step goes through encryption.
  config.SetEncryptOnSave(false);
  config.SetDecryptOnLoad(false);
  config.SetFileName(history);
  if (!config.Load(history)) return false;

  // The cutoff keeps the current time of day. At 12:00 on 3 August with days 7, the cutoff is 27
  // July 12:00, so a scan of 27 July (midnight after DateOnly) is removed and one of 28 July
  // stays.
  const OleDate cutoff = OleDate::Now().AddDays(-days);
  std::vector<std::string> gone;
  for (const common::ConfigSection& section : config.sections()) {
    if (platform::EqualsIgnoreCase(section.name, "LASTSCAN")) continue;
    // Only names with a '#' are scans (<day>#<n>). rfind takes the last '#', so the day is
    // everything before it. Day sections such as "10 December 2026" have no '#' and are skipped.
    const size_t hash = section.name.rfind('#');
    if (hash == std::string::npos) continue;
    OleDate day;
    // A day the locale cannot convert leaves its section in place.
    if (!locale.VarDateFromStr(section.name.substr(0, hash), &day)) continue;
    if (day.DateOnly() < cutoff) gone.push_back(section.name);
  }
  // The same list later drives the log deletions, so only the scans removed here lose their logs.
  for (const std::string& name : gone) config.RemoveSection(name);
  // The history goes first: a scan it still names keeps its log.
  if (!gone.empty() && config.Save())
    for (const std::string& name : gone) platform::DeleteFile(layout.ScanLogFile(machine, name));

  // snprintf truncates a line that would not fit in 512 bytes rather than writing past the buffer.
  char line[512];
  std::snprintf(line, sizeof line,
                wording == ClearWording::kHistory ? "[%s] Scan History is cleared except last %d Days."
                                                  : "[%s] Log is cleared except last %d Days.",
                machine.c_str(), days);
  // The status sink is optional. The history is cleared either way, and only the line is skipped.
  if (status) status->AddStatusLine(line);
  // This returns true once the history has loaded, even when no section was old enough to remove.
  return true;
}

bool DeleteFolderContent(const std::string& folder, const std::function<bool(const std::string&)>& keep) {
  std::vector<platform::FindData> entries;
  platform::FindFile find;
  platform::FindData data;
  // Entries are collected first and the search is closed before anything is deleted, so no
  // deletion happens while the find handle is open.
  for (bool more = find.First(folder + "\\*.*", &data); more; more = find.Next(&data))
    if (data.name != "." && data.name != "..") entries.push_back(data);
  find.Close();
  bool ok = true;
  for (const platform::FindData& e : entries) {
    const std::string path = folder + "\\" + e.name;
    // A sub-folder is removed whole through DeleteStoreFolder whatever keep says, because keep is
    // asked only about files.
    if (e.attributes & platform::kAttrDirectory) {
      // ok stays on the right of &&, so a failed entry does not stop the later ones from being
      // tried.
      ok = DeleteStoreFolder(path) && ok;
    } else if (!keep || !keep(e.name)) {
      // Attributes are reset to normal so that read-only files can be deleted as well.
      platform::SetFileAttributes(path, platform::kAttrNormal);
      ok = platform::DeleteFile(path) && ok;
    }
  }
  return ok;
}

bool DeleteStoreFolder(const std::string& folder) {
  // A path that is not a directory counts as done only when nothing exists there. A plain file of
  // that name gives false and is left alone.
  if (!platform::PathIsDirectory(folder)) return !platform::PathFileExists(folder);
  const bool ok = DeleteFolderContent(folder, nullptr);
  // Attributes are reset so a read-only folder can still be removed.
  platform::SetFileAttributes(folder, platform::kAttrNormal);
  // The result is true only when both the content and the folder itself were removed.
  return platform::RemoveDirectory(folder) && ok;
}

bool ClearMachineStore(const store::StoreLayout& layout, const std::string& machine) {
  const std::string history = layout.ScanHistoryFile(machine);
  // A machine with no history file counts as success here.
  bool ok = !platform::PathFileExists(history) || platform::DeleteFile(history);
  // The history goes before the logs. Because ok is on the right, the log folder is still removed
  // when the history file could not be deleted.
  return DeleteStoreFolder(layout.ClientLogFolder(machine)) && ok;
}

namespace {

// Walks depth-first: each child is tested and then its own children, so names come out in tree
// order. Items with other images are descended into but not listed.
void CollectMachines(const ClientTree& tree, TreeItemId item, std::vector<std::string>* out) {
  for (TreeItemId child : tree.Children(item)) {
    if (tree.Image(child) == kImageIdle) out->push_back(tree.Text(child));
    CollectMachines(tree, child, out);
  }
}

}  // namespace

std::vector<std::string> MachinesBelowSelection(const ClientTree& tree) {
  std::vector<std::string> out;
  const TreeItemId selected = tree.selected();
  if (selected == kNoItem) return out;
  // A selected item with children is walked as a group and is never listed itself, whatever its
  // own image.
  if (tree.HasChildren(selected))
    CollectMachines(tree, selected, &out);
  else if (tree.Image(selected) == kImageIdle)
    out.push_back(tree.Text(selected));
  return out;
}

std::vector<std::string> ShownMachines(const ClientTree& tree) {
  std::vector<std::string> out;
  const TreeItemId selected = tree.selected();
  if (selected == kNoItem) return out;
  // Direct children of a group are listed whatever their images. Any other selection, including a
  // group without children, lists only itself.
  if (tree.Image(selected) == kImageGroup && tree.HasChildren(selected)) {
    for (TreeItemId child : tree.Children(selected)) out.push_back(tree.Text(child));
  } else {
    out.push_back(tree.Text(selected));
  }
  return out;
}

}  // namespace vxadmin::pages
