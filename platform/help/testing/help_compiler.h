// Test support: compiles a small help file with chmcmd (Debian's fp-utils)
// from objects given in memory, so that tests read real compiled files.
#pragma once

#include <map>
#include <string>

namespace platform::testing {

// Writes each object (path from the file's root, "/html/a.htm" -> bytes)
// into a scratch folder, compiles them into the real file `out` and
// returns true; false with chmcmd's output in `error`.
bool CompileHelpFile(const std::map<std::string, std::string>& objects, const std::string& out,
                     std::string* error);

}  // namespace platform::testing
