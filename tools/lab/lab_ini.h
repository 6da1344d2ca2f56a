// A lab folder's record of its hosts, DIR/lab.ini (docs/lab.md):
//
//   [lab]    password = ...          the Administrator password of every host
//   [hosts]  NAME = folder, port     per host; port 0 is the console
//
// Shared by the lab tool and the programs that offer a lab's hosts (the
// client picker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lab {

struct LabHost {
  std::string name;  // computer name (CONSOLE, PC1, ...)
  std::string root;  // real path of the host's folder
  uint16_t port = 0;  // remote access port; 0 for the console
};

// Reads DIR/lab.ini: the hosts in file order and the password. False when
// there is no readable lab.ini with a [hosts] section; the outputs are
// then untouched.
bool LoadLab(const std::string& dir, std::vector<LabHost>* hosts, std::string* password);

// The lab folder that holds the host root `root` (its parent, when that
// holds a lab.ini). False when the host is not part of a lab.
bool FindLabOf(const std::string& root, std::string* lab_dir);

}  // namespace lab
