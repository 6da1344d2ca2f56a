// ClientTree: the model of one page's client tree. Groups at the top level
// (image 6), machines below them, each item with an image and a check box.
//
// Every page that acts on clients owns one tree; a machine's image is only
// changed by its page. The tree is filled from the client list file and
// rebuilt whenever the picker changes the file; images and check marks
// start as 0 and unchecked after each rebuild.
//
// Thread-safe: workers change images while the user clicks. Item ids are
// valid until the next Fill/Load (generation() tells rebuilds apart).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "VXAdmin/shell/client_list_file.h"

namespace vxadmin {

class StatusSink;

// The images of the client trees' items.
enum TreeImage : int {
  kImageIdle = 0,       // idle, not scheduled
  kImageFailed = 1,     // the last operation on the client failed
  kImageSucceeded = 2,  // the last operation succeeded (scan: nothing found)
  kImageSpyware = 3,    // the last scan found spyware
  kImageScheduled = 4,  // a scan is scheduled (schedule page)
  kImageScanning = 5,   // a scan runs on the client
  kImageGroup = 6,      // a group
  kImageBusy = 7,       // an operation is in progress
};

using TreeItemId = int;
inline constexpr TreeItemId kNoItem = -1;

// Where a click hit an item.
enum class TreeClickPart { kCheckBox, kIcon, kLabel, kElsewhere };

class ClientTree {
 public:
  ClientTree() = default;
  ClientTree(const ClientTree&) = delete;
  ClientTree& operator=(const ClientTree&) = delete;

  // Rebuilds the tree from the client list file. kMissing leaves the tree
  // empty; kBadMarker too (the file is deleted: offer the picker again).
  ClientListRead Load();
  // Rebuilds the tree from entries: the first entry always starts a group,
  // further groups are kind 1, hidden machines are left out.
  void Fill(const std::vector<ClientListEntry>& entries);
  void Clear();

  uint64_t generation() const;
  size_t size() const;
  std::vector<TreeItemId> TopLevel() const;
  std::vector<TreeItemId> Children(TreeItemId item) const;
  TreeItemId Parent(TreeItemId item) const;
  std::string Text(TreeItemId item) const;
  int Image(TreeItemId item) const;
  bool Checked(TreeItemId item) const;
  bool HasChildren(TreeItemId item) const;
  // Every machine shown, in file order (the application's machine list).
  std::vector<std::string> MachineNames() const;
  // The machine item named `name` (names compare without case), or kNoItem.
  TreeItemId FindMachine(const std::string& name) const;

  // False for an unknown item.
  bool SetImage(TreeItemId item, int image);
  bool SetChecked(TreeItemId item, bool checked);

  // A left click on `item`. An empty group (no children, image 6) is not
  // handled. Otherwise the item is selected, and a click on its check box,
  // icon or label toggles its check mark and gives every descendant the
  // new mark. Returns the items whose mark changed (empty when none).
  std::vector<TreeItemId> Click(TreeItemId item, TreeClickPart part);
  TreeItemId selected() const;

  // Checked machines (children of top-level items), with the documented
  // status line for an empty tree or no checked machine.
  int CountCheckedMachines(StatusSink* status) const;
  // Checked items below the top level, in tree order; `deep` also takes
  // deeper levels (the scan and schedule pages descend, others do not).
  std::vector<TreeItemId> CheckedMachines(bool deep = false) const;

 private:
  struct Item {
    std::string text;
    int image = kImageIdle;
    bool checked = false;
    TreeItemId parent = kNoItem;
    std::vector<TreeItemId> children;
  };
  bool Valid(TreeItemId item) const { return item >= 0 && static_cast<size_t>(item) < items_.size(); }
  TreeItemId AddLocked(TreeItemId parent, const std::string& text, int image);
  void CollectDescendants(TreeItemId item, std::vector<TreeItemId>* out) const;

  mutable std::mutex mu_;
  std::vector<Item> items_;
  std::vector<TreeItemId> top_;
  std::vector<std::string> machines_;
  TreeItemId selected_ = kNoItem;
  uint64_t generation_ = 0;
};

}  // namespace vxadmin
