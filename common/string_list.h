// `StringList`: an ordered list of texts stored as an `ArchiveCount`
// followed by that many `ArchiveString`s (archive.h), nothing else. The
// exclusion list ExcludeDB.db is one, written by the console and read by
// the agent; the definition database stores each trace list this way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/archive.h"

namespace common {

struct StringList {
  // Reads the count and the strings. False when the input ends (or fails)
  // before the counted strings were read; `list` is then untouched.
  static bool Read(ArchiveReader* reader, std::vector<std::string>* list);
  // Writes the count and every string; the caller flushes the writer.
  static void Write(ArchiveWriter* writer, const std::vector<std::string>& list);

  // The same over bytes in memory; bytes after the counted strings are
  // not looked at.
  static bool Decode(std::string_view data, std::vector<std::string>* list);
  static std::string Encode(const std::vector<std::string>& list);
};

}  // namespace common
