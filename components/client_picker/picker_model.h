// The client picker's model: which machines the console manages, in which
// groups. The picker dialog (ClientPicker.exe) is a view of it.
//
// It starts from the client list file (VXAdmin/shell/client_list_file.h):
// its groups in order, its shown machines chosen, its hidden machines known
// but not chosen. Then every machine the console host knows and the file
// does not name is added, not chosen, to a group of its own source (see
// KnownMachines). Names compare without regard to case; the first
// spelling met is kept.
//
// Written back (Entries): each group of the file and each other group that
// has a chosen machine, with its machines in order, the chosen ones shown
// and the others hidden (so that they are offered again, in their group,
// next time). A group found by the console (Lab, Network) without a chosen
// machine is left out: the console would show it as an empty group.
// Machines are written with kind 0, groups with kind 1.
//
// Save writes the file only when what the console shows changes: the
// groups and their shown machines, in order (hidden entries alone are no
// change). A missing or unusable file is always a change. Not thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "VXAdmin/shell/client_list_file.h"

namespace picker {

// Groups of machines found by the console rather than chosen by the
// operator.
inline constexpr const char* kNetworkGroup = "Network";  // host map, the console's records
inline constexpr const char* kLabGroup = "Lab";          // the clients of the console's lab

struct KnownMachine {
  std::string name;
  std::string group;   // where it goes when the file does not name it
  std::string source;  // "host map", "lab", "records" (shown to the operator)
};

// The machines the current host knows, in this order: the clients of the
// lab the host belongs to (when its folder lies in a lab folder, see
// tools/lab/lab_ini.h; group "Lab"), the names of its host map (group
// "Network"), and the machines with records in the console's store under
// `installed_path` (ScanHistory\<host>.ini; group "Network"). A name met
// twice is listed once, at its first place.
std::vector<KnownMachine> KnownMachines(const std::string& installed_path);

struct PickerMachine {
  std::string name;
  bool chosen = false;
  std::string source;  // "client list", "host map", "lab", "records", "added"
};

struct PickerGroup {
  std::string name;
  std::vector<PickerMachine> machines;
  bool from_file = false;  // a group heading of the client list file
};

// Whether a name can be a machine (and is short enough for the file):
// 1 to 355 bytes, no blanks, control characters, backslashes, slashes or
// colons.
bool IsMachineName(const std::string& name);
// A group name: 1 to 355 bytes, no control characters, not only blanks.
bool IsGroupName(const std::string& name);

enum class GroupState { kEmpty, kNone, kSome, kAll };

class PickerModel {
 public:
  // Reads the current client list file (a missing or unusable one is an
  // empty list that has changed) and adds `known`.
  void Load(const std::vector<KnownMachine>& known);
  // The same from entries already read; `file_read` false for a file that
  // is missing or unusable.
  void Load(const std::vector<vxadmin::ClientListEntry>& entries, bool file_read,
            const std::vector<KnownMachine>& known);

  const std::vector<PickerGroup>& groups() const { return groups_; }
  // Index of the group named `name` (without case), or -1.
  int FindGroup(const std::string& name) const;
  // Group and machine index of `name`; false when no group holds it.
  bool FindMachine(const std::string& name, size_t* group, size_t* machine) const;

  // False for indexes out of range.
  bool SetChosen(size_t group, size_t machine, bool chosen);
  bool SetGroupChosen(size_t group, bool chosen);
  void SetAllChosen(bool chosen);
  GroupState State(size_t group) const;
  size_t ChosenCount() const;
  size_t MachineCount() const;

  // A new empty group at the end. False for a bad name or one in use.
  bool AddGroup(const std::string& name);
  // A machine at the end of `group` (created at the end when missing),
  // chosen. False for a bad name, a bad group name, or a machine that is
  // in a group already (it is then chosen where it is).
  bool AddMachine(const std::string& group, const std::string& name);

  // The file's entries for the current choice (see above).
  std::vector<vxadmin::ClientListEntry> Entries() const;
  // Whether writing would change what the console shows.
  bool Changed() const;

  enum class SaveResult { kWritten, kUnchanged, kFailed };
  // Writes the file when it changed. kFailed leaves the last error set.
  SaveResult Save();

 private:
  // What the console shows of `entries`: group names, each followed by
  // its shown machines ("\t" + name), in order.
  static std::vector<std::string> Shown(const std::vector<vxadmin::ClientListEntry>& entries);

  std::vector<PickerGroup> groups_;
  std::vector<std::string> loaded_shown_;
  bool file_read_ = false;
};

}  // namespace picker
