// Test support: reading ZIP archives back with the system's unzip, as a
// user would.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "hostd/testing/running_daemon.h"

namespace vxadmin::testing {

// Runs "unzip ARGS..." (a real path among them); its standard output goes
// to `*out`. True when it exited with 0.
inline bool Unzip(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {"/usr/bin/unzip"};
  argv.insert(argv.end(), args.begin(), args.end());
  out->clear();  // RunProgram appends
  const int status = hostd::testing::RunProgram(argv, {}, out);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names the archive at the real path `zip` holds, sorted; empty when
// unzip cannot list it.
inline std::vector<std::string> ZipNames(const std::string& zip) {
  std::string out;
  std::vector<std::string> names;
  if (!Unzip({"-Z1", zip}, &out)) return names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vxadmin::testing
