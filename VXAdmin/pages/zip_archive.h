// Writing a ZIP archive of files of the console's host (libzip, built in
// memory and written through the platform's files, so Windows paths of
// the emulated host work as everywhere else).
#pragma once

#include <string>
#include <vector>

namespace vxadmin::pages {

struct ZipEntry {
  std::string name;      // name inside the archive
  std::string path;      // the file to store (a Windows path)
};

// Creates (or replaces) the archive at `archive_path` holding every entry,
// each under its name with its file's content and last write time. False,
// and nothing written, when a file cannot be read or the archive cannot be
// built or written.
bool WriteZipArchive(const std::string& archive_path, const std::vector<ZipEntry>& entries);

}  // namespace vxadmin::pages
