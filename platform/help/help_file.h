// Compiled HTML help files (.chm) of the current host, read-only: what the
// system's help viewer and its "its:" URL scheme read pages from.
//
// A help file is a small file system of its own: every object has a path
// from its root ("/html/Page.htm", "/css/site.css"), looked up without
// regard to letter case as the help viewer does. Backslashes in a path
// read as slashes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class HelpFile {
 public:
  HelpFile();
  ~HelpFile();
  HelpFile(HelpFile&& other) noexcept;
  HelpFile& operator=(HelpFile&& other) noexcept;
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;

  // Opens the help file at the Windows path `path` of the current host.
  // Closes what this object held first. False with last error 2 or 3 when
  // the file is missing, 5 for a folder, 13 when it is not a compiled help
  // file; this object is then left as it was.
  bool Open(std::string_view path);
  bool IsOpen() const { return impl_ != nullptr; }
  void Close();
  // The full Windows path given to Open ("" when closed).
  const std::string& path() const;

  // The bytes of the object at `object` ("/html/a.htm"; a missing leading
  // slash is supplied). False with last error 2 when the file holds no
  // such object (folders are not objects), 6 when closed, 30 when the
  // object cannot be read whole.
  bool Read(std::string_view object, std::string* data) const;
  bool Contains(std::string_view object) const;

  // The paths of every ordinary object (no folders, none of the file's own
  // bookkeeping objects, whose names start with "#", "$" or "::"), in the
  // file's order.
  std::vector<std::string> List() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The path of an object as the help file spells it: backslashes turned
// into slashes and a leading slash supplied.
std::string HelpObjectPath(std::string_view object);

}  // namespace platform
