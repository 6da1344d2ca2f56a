#include "VXAdmin/pages/exclude_list.h"

#include <algorithm>

#include "common/string_list.h"
#include "platform/file.h"
#include "platform/strings.h"

namespace vxadmin::pages {

std::string ExcludeDbPath(const std::string& root) { return root + "\\" + kExcludeDbFile; }

void ExcludeList::Load(const std::string& root) {
  std::vector<std::string> names;
  std::string bytes;
  if (root.empty() || !platform::ReadFileToString(ExcludeDbPath(root), &bytes) ||
      !common::StringList::Decode(bytes, &names))
    names.clear();
  std::lock_guard<std::mutex> lock(mu_);
  names_ = std::move(names);
  known_ = true;
}

bool ExcludeList::Save(const std::string& root) {
  if (root.empty()) return false;
  bool known;
  {
    std::lock_guard<std::mutex> lock(mu_);
    known = known_;
  }
  if (!known) Load(root);
  const std::string bytes = common::StringList::Encode(names());
  const std::string path = ExcludeDbPath(root);
  // Other workers may be copying the file to a client right now: the new
  // list replaces the old one in one rename, so no copy sees half of it.
  const std::string temp = path + ".new";
  if (platform::WriteStringToFile(temp, bytes) && platform::MoveFileEx(temp, path, true)) return true;
  platform::DeleteFile(temp);
  // A reader that holds the file without delete sharing refuses the
  // rename; the content is then written in place.
  return platform::WriteStringToFile(path, bytes);
}

std::vector<std::string> ExcludeList::names() const {
  std::lock_guard<std::mutex> lock(mu_);
  return names_;
}

void ExcludeList::Append(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  names_.push_back(name);
  known_ = true;
}

bool ExcludeList::RemoveFirst(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) return false;
  names_.erase(it);
  known_ = true;
  return true;
}

bool ExcludeList::ContainsIgnoringCase(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(names_.begin(), names_.end(),
                     [&](const std::string& n) { return platform::EqualsIgnoreCase(n, name); });
}

}  // namespace vxadmin::pages
