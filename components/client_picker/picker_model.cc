/*
 * Gathers the machines the host knows and builds the picker's groups from the client list file
 * plus those machines. It tracks which machines are chosen and turns the choice back into file
 * entries. Load fills groups_ and snapshots what the file shows. Save compares that snapshot with
 * Shown(Entries()) and writes only when they differ. Every lookup is a case-insensitive linear
 * scan in group order.
 */
#include "components/client_picker/picker_model.h"

#include "VXAdmin/store/store_layout.h"
#include "platform/folder_list.h"
#include "platform/host.h"
#include "platform/strings.h"
#include "tools/lab/lab_ini.h"

namespace picker {
namespace {

using vxadmin::ClientListEntry;

}  // namespace

std::vector<KnownMachine> KnownMachines(const std::string& installed_path) {
  std::vector<KnownMachine> out;
  // A bad name, or one already listed ignoring case, is dropped, so the first source that offers a
  // machine decides its group and source.
  auto add = [&](const std::string& name, const char* group, const char* source) {
    if (!IsMachineName(name)) return;
    for (const auto& k : out)
      if (platform::EqualsIgnoreCase(k.name, name)) return;
    out.push_back({name, group, source});
  };
  platform::Host* self = platform::Host::Current();
  if (self) {
    std::string lab_dir, password;
    std::vector<lab::LabHost> lab_hosts;
    // Lab clients need a lab folder and a readable lab file. The host's own name and clients with
    // port 0 are skipped.
    if (lab::FindLabOf(self->root(), &lab_dir) && lab::LoadLab(lab_dir, &lab_hosts, &password))
      for (const auto& h : lab_hosts)
        if (h.port != 0 && !platform::EqualsIgnoreCase(h.name, self->computer_name())) add(h.name, kLabGroup, "lab");
    for (const auto& [name, address] : self->host_map()) add(name, kNetworkGroup, "host map");
  }
  if (!installed_path.empty()) {
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(vxadmin::store::StoreLayout(installed_path).ScanHistoryFolder(), &entries)) {
      for (const auto& e : entries) {
        // Only files named host plus .ini with a nonempty stem count. For example, "alpha.ini"
        // gives "alpha", while ".ini" alone (size 4) or a folder is skipped.
        if (e.directory || e.name.size() <= 4 || !platform::EndsWithIgnoreCase(e.name, ".ini")) continue;
        std::string host = e.name.substr(0, e.name.size() - 4);
        if (vxadmin::store::IsStoreHostName(host)) add(host, kNetworkGroup, "records");
      }
    }
  }
  return out;
}

bool IsMachineName(const std::string& name) {
  // A name must be shorter than kClientListNameSize and contain no blank, control character, DEL
  // or path separator.
  if (name.empty() || name.size() >= vxadmin::kClientListNameSize) return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return true;
}

bool IsGroupName(const std::string& name) {
  if (name.empty() || name.size() >= vxadmin::kClientListNameSize) return false;
  if (platform::TrimBlanks(name).empty()) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return false;
  return true;
}

void PickerModel::Load(const std::vector<KnownMachine>& known) {
  std::vector<ClientListEntry> entries;
  // Any result other than kRead counts as no file: the list starts empty, and file_read false
  // makes Changed true.
  bool read = vxadmin::ReadClientList(&entries) == vxadmin::ClientListRead::kRead;
  Load(read ? entries : std::vector<ClientListEntry>(), read, known);
}

void PickerModel::Load(const std::vector<ClientListEntry>& entries, bool file_read,
                       const std::vector<KnownMachine>& known) {
  groups_.clear();
  file_read_ = file_read;
  // This is a snapshot of what the file shows, which Changed compares against the current choice.
  loaded_shown_ = Shown(entries);
  size_t current = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ClientListEntry& e = entries[i];
    // The first entry always opens a group, whatever its kind, so machines before any heading
    // still have one.
    if (i == 0 || e.kind == vxadmin::kClientListGroup) {
      // The same group twice: the machines of the second join the first.
      int existing = FindGroup(e.name);
      if (existing < 0) {
        groups_.push_back({e.name, {}, true});
        existing = static_cast<int>(groups_.size()) - 1;
      }
      current = static_cast<size_t>(existing);
      continue;
    }
    size_t g, m;
    // The check runs across all groups, so a machine listed in two groups stays only in the first.
    if (e.name.empty() || FindMachine(e.name, &g, &m)) continue;  // listed twice: the first counts
    groups_[current].machines.push_back({e.name, e.visibility != vxadmin::kClientListHidden, "client list"});
  }
  for (const KnownMachine& k : known) {
    size_t g, m;
    if (FindMachine(k.name, &g, &m)) continue;
    int group = FindGroup(k.group);
    if (group < 0) {
      // Groups made here are not from the file, so Entries drops them unless one of their machines
      // is chosen.
      groups_.push_back({k.group, {}, false});
      group = static_cast<int>(groups_.size()) - 1;
    }
    groups_[static_cast<size_t>(group)].machines.push_back({k.name, false, k.source});
  }
}

int PickerModel::FindGroup(const std::string& name) const {
  for (size_t i = 0; i < groups_.size(); ++i)
    if (platform::EqualsIgnoreCase(groups_[i].name, name)) return static_cast<int>(i);
  return -1;
}

bool PickerModel::FindMachine(const std::string& name, size_t* group, size_t* machine) const {
  for (size_t g = 0; g < groups_.size(); ++g)
    for (size_t m = 0; m < groups_[g].machines.size(); ++m)
      if (platform::EqualsIgnoreCase(groups_[g].machines[m].name, name)) {
        *group = g;
        *machine = m;
        return true;
      }
  return false;
}

bool PickerModel::SetChosen(size_t group, size_t machine, bool chosen) {
  if (group >= groups_.size() || machine >= groups_[group].machines.size()) return false;
  groups_[group].machines[machine].chosen = chosen;
  return true;
}

bool PickerModel::SetGroupChosen(size_t group, bool chosen) {
  if (group >= groups_.size()) return false;
  for (auto& m : groups_[group].machines) m.chosen = chosen;
  return true;
}

void PickerModel::SetAllChosen(bool chosen) {
  for (size_t g = 0; g < groups_.size(); ++g) SetGroupChosen(g, chosen);
}

GroupState PickerModel::State(size_t group) const {
  if (group >= groups_.size() || groups_[group].machines.empty()) return GroupState::kEmpty;
  size_t chosen = 0;
  for (const auto& m : groups_[group].machines) chosen += m.chosen;
  if (chosen == 0) return GroupState::kNone;
  return chosen == groups_[group].machines.size() ? GroupState::kAll : GroupState::kSome;
}

size_t PickerModel::ChosenCount() const {
  size_t n = 0;
  for (const auto& g : groups_)
    for (const auto& m : g.machines) n += m.chosen;
  return n;
}

size_t PickerModel::MachineCount() const {
  size_t n = 0;
  for (const auto& g : groups_) n += g.machines.size();
  return n;
}

bool PickerModel::AddGroup(const std::string& name) {
  // A new group is neither from the file nor holds a machine, so it is written only once a machine
  // in it is chosen.
  if (!IsGroupName(name) || FindGroup(name) >= 0) return false;
  groups_.push_back({name, {}, false});
  return true;
}

bool PickerModel::AddMachine(const std::string& group, const std::string& name) {
  if (!IsMachineName(name) || !IsGroupName(group)) return false;
  size_t g, m;
  // An existing machine is chosen where it is rather than moved, and the call still returns false.
  if (FindMachine(name, &g, &m)) {
    groups_[g].machines[m].chosen = true;
    return false;
  }
  int index = FindGroup(group);
  if (index < 0) {
    groups_.push_back({group, {}, false});
    index = static_cast<int>(groups_.size()) - 1;
  }
  groups_[static_cast<size_t>(index)].machines.push_back({name, true, "added"});
  return true;
}

std::vector<ClientListEntry> PickerModel::Entries() const {
  std::vector<ClientListEntry> out;
  for (size_t g = 0; g < groups_.size(); ++g) {
    const PickerGroup& group = groups_[g];
    GroupState state = State(g);
    // File groups are always written, even with nothing chosen, so their headings survive. Found
    // or added groups appear only with a chosen machine.
    if (state != GroupState::kSome && state != GroupState::kAll && !group.from_file) continue;
    out.push_back({vxadmin::kClientListGroup, group.name, 0});
    for (const auto& m : group.machines) out.push_back({0, m.name, m.chosen ? 0 : vxadmin::kClientListHidden});
  }
  return out;
}

std::vector<std::string> PickerModel::Shown(const std::vector<ClientListEntry>& entries) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ClientListEntry& e = entries[i];
    // This mirrors Load, where the first entry counts as a heading. For example, heading A, shown
    // x and hidden y give "A" and a tab plus "x".
    if (i == 0 || e.kind == vxadmin::kClientListGroup)
      shown.push_back(e.name);
    else if (e.visibility != vxadmin::kClientListHidden)
      shown.push_back("\t" + e.name);
  }
  return shown;
}

// Without a file that was read, every choice counts as a change, even an empty one.
bool PickerModel::Changed() const { return !file_read_ || Shown(Entries()) != loaded_shown_; }

PickerModel::SaveResult PickerModel::Save() {
  if (!Changed()) return SaveResult::kUnchanged;
  std::vector<ClientListEntry> entries = Entries();
  if (!vxadmin::WriteClientList(entries)) return SaveResult::kFailed;
  // The snapshot becomes the written view, so a second Save with no edits returns kUnchanged.
  loaded_shown_ = Shown(entries);
  file_read_ = true;
  return SaveResult::kWritten;
}

}  // namespace picker
