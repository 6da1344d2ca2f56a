/*
 * Models a page's client tree as a flat vector of items indexed by TreeItemId; each item keeps its
 * parent and children ids, and top_ and machines_ hold the top-level ids and the shown machine
 * names in file order. Load reads the client list file and passes the entries to Fill, which
 * clears everything, bumps generation_ and rebuilds through AddLocked. Every public method takes
 * mu_, so workers can change images while clicks toggle marks; AddLocked and CollectDescendants
 * expect the caller to hold it already. Click, CountCheckedMachines and CheckedMachines walk from
 * top_ through the children lists.
 */
#include "VXAdmin/shell/client_tree.h"

#include "VXAdmin/shell/status.h"
#include "platform/strings.h"

namespace vxadmin {

ClientListRead ClientTree::Load() {
  std::vector<ClientListEntry> entries;
  ClientListRead result = ReadClientList(&entries);
  // On kMissing or kBadMarker the tree is still rebuilt, empty, so ids from an earlier file are
  // dropped.
  Fill(result == ClientListRead::kRead ? entries : std::vector<ClientListEntry>{});
  return result;
}

void ClientTree::Clear() { Fill({}); }

void ClientTree::Fill(const std::vector<ClientListEntry>& entries) {
  std::lock_guard<std::mutex> lock(mu_);
  items_.clear();
  top_.clear();
  machines_.clear();
  selected_ = kNoItem;
  // A new generation lets holders of old ids tell that those ids belong to an earlier tree.
  ++generation_;
  TreeItemId group = kNoItem;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ClientListEntry& e = entries[i];
    // The first entry becomes a group whatever its kind or visibility, so machines listed before
    // any kind-1 entry still have a parent; a hidden machine is left out of both the tree and
    // machines_.
    if (i == 0 || e.kind == kClientListGroup) {
      group = AddLocked(kNoItem, e.name, kImageGroup);
    } else if (e.visibility != kClientListHidden) {
      AddLocked(group, e.name, kImageIdle);
      machines_.push_back(e.name);
    }
  }
}

TreeItemId ClientTree::AddLocked(TreeItemId parent, const std::string& text, int image) {
  // An id is the item's index in items_, so ids run densely from 0 and disappear only on a full
  // rebuild.
  TreeItemId id = static_cast<TreeItemId>(items_.size());
  items_.push_back(Item{text, image, false, parent, {}});
  if (parent == kNoItem)
    top_.push_back(id);
  else
    items_[parent].children.push_back(id);
  return id;
}

uint64_t ClientTree::generation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return generation_;
}

size_t ClientTree::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.size();
}

std::vector<TreeItemId> ClientTree::TopLevel() const {
  std::lock_guard<std::mutex> lock(mu_);
  return top_;
}

std::vector<TreeItemId> ClientTree::Children(TreeItemId item) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Valid(item) ? items_[item].children : std::vector<TreeItemId>{};
}

TreeItemId ClientTree::Parent(TreeItemId item) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Valid(item) ? items_[item].parent : kNoItem;
}

std::string ClientTree::Text(TreeItemId item) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Valid(item) ? items_[item].text : std::string();
}

int ClientTree::Image(TreeItemId item) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Valid(item) ? items_[item].image : kImageIdle;
}

bool ClientTree::Checked(TreeItemId item) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Valid(item) && items_[item].checked;
}

bool ClientTree::HasChildren(TreeItemId item) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Valid(item) && !items_[item].children.empty();
}

std::vector<std::string> ClientTree::MachineNames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return machines_;
}

TreeItemId ClientTree::FindMachine(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].parent != kNoItem && platform::EqualsIgnoreCase(items_[i].text, name))
      return static_cast<TreeItemId>(i);
  return kNoItem;
}

bool ClientTree::SetImage(TreeItemId item, int image) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!Valid(item)) return false;
  items_[item].image = image;
  return true;
}

bool ClientTree::SetChecked(TreeItemId item, bool checked) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!Valid(item)) return false;
  items_[item].checked = checked;
  return true;
}

// Pre-order, depth-first walk; the caller holds mu_ and passes a valid item.
void ClientTree::CollectDescendants(TreeItemId item, std::vector<TreeItemId>* out) const {
  for (TreeItemId child : items_[item].children) {
    out->push_back(child);
    CollectDescendants(child, out);
  }
}

std::vector<TreeItemId> ClientTree::Click(TreeItemId item, TreeClickPart part) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!Valid(item)) return {};
  Item& it = items_[item];
  // A childless item with the group image is ignored entirely, and the selection does not change.
  if (it.children.empty() && it.image == kImageGroup) return {};
  selected_ = item;
  if (part == TreeClickPart::kElsewhere) return {};
  // The box, the icon and the label all toggle the mark, and the new mark
  // goes down to every descendant, so a checked group means checked members.
  it.checked = !it.checked;
  std::vector<TreeItemId> changed{item};
  std::vector<TreeItemId> below;
  CollectDescendants(item, &below);
  for (TreeItemId d : below) {
    // Descendants that already carry the new mark are not reported, so the result holds the
    // clicked item plus only the items that actually changed.
    if (items_[d].checked == it.checked) continue;
    items_[d].checked = it.checked;
    changed.push_back(d);
  }
  return changed;
}

TreeItemId ClientTree::selected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return selected_;
}

int ClientTree::CountCheckedMachines(StatusSink* status) const {
  int count = 0;
  bool empty = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only direct children of top-level items are counted, not deeper levels.
    empty = top_.empty();
    for (TreeItemId group : top_)
      for (TreeItemId child : items_[group].children)
        if (items_[child].checked) ++count;
  }
  // The status line is written after mu_ is released, so the sink is never called with the tree
  // locked.
  if (status && empty)
    status->AddStatusLine(
        "No machines available in the tree! Please use the 'Select Clients' button in the 'Options' tab to "
        "select client machines!");
  else if (status && count == 0)
    status->AddStatusLine("Please select the machine(s) , using the check box in the tree!");
  return empty ? 0 : count;
}

std::vector<TreeItemId> ClientTree::CheckedMachines(bool deep) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<TreeItemId> out;
  for (TreeItemId group : top_) {
    std::vector<TreeItemId> below;
    // Top-level items themselves are never returned; without deep, only their direct children are
    // examined.
    if (deep)
      CollectDescendants(group, &below);
    else
      below = items_[group].children;
    for (TreeItemId item : below)
      if (items_[item].checked) out.push_back(item);
  }
  return out;
}

}  // namespace vxadmin
