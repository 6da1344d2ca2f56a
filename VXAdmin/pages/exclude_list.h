// ExcludeList: the console's exclusion list, the spies that agents skip in
// later scans. The console holds one for its whole run (pages outlive each
// other's changes through it); the exclusion page edits it, and the scan,
// schedule and options pages save it (SaveExcludeList) before they copy
// ExcludeDB.db to a client.
//
// On disk it is <installation folder>\ExcludeDB.db, the string list the
// agent reads (common/string_list.h). Names keep their letter case: the
// agent compares them exactly with its definitions. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vxadmin::pages {

inline constexpr const char* kExcludeDbFile = "ExcludeDB.db";

class ExcludeList {
 public:
  ExcludeList() = default;
  ExcludeList(const ExcludeList&) = delete;
  ExcludeList& operator=(const ExcludeList&) = delete;

  // LoadExcludeList: the list becomes the content of <root>\ExcludeDB.db;
  // a missing or unreadable file (or an empty root) gives an empty list.
  void Load(const std::string& root);
  // SaveExcludeList: writes the list to <root>\ExcludeDB.db, replacing the
  // file whole. False (the file as it was) when it cannot be written or
  // the root is empty. A list never loaded nor changed is first read from
  // the file, so saving it never empties the file.
  bool Save(const std::string& root);

  std::vector<std::string> names() const;
  void Append(const std::string& name);
  // Removes the first name equal to `name` (exact comparison); false when
  // there is none.
  bool RemoveFirst(const std::string& name);
  // True when a name equals `name` ignoring letter case.
  bool ContainsIgnoringCase(const std::string& name) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> names_;
  bool known_ = false;  // loaded or changed
};

// <root>\ExcludeDB.db
std::string ExcludeDbPath(const std::string& root);

}  // namespace vxadmin::pages
