// What the verbs over the store pages (logs, history, monitor) share:
// options of the form "--name VALUE" before the hosts, the hosts
// themselves, and the page's client tree made of the hosts given (one group
// "vxctl" holding them; the group is selected when there are several, else
// the host), since these pages act on the tree's selected item.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "VXAdmin/shell/client_tree.h"

namespace vxadmin::cli {

struct PageArgs {
  std::map<std::string, std::string> options;  // "--period" -> "week"
  std::vector<std::string> hosts;
};

// Parses args[from..]: options named in `known` (each takes a value), then
// at least one host. False, with the reason on standard error, otherwise.
bool ParsePageArgs(const std::vector<std::string>& args, size_t from, const std::vector<std::string>& known,
                   PageArgs* out);

// The option's value, or `fallback` when it was not given.
std::string Option(const PageArgs& args, const std::string& name, const std::string& fallback);

// Fills `tree` with the hosts and selects what the verb acts on.
void SelectHosts(ClientTree& tree, const std::vector<std::string>& hosts);

}  // namespace vxadmin::cli
