/*
 * Parses "--name VALUE" pairs followed by host names for the store-page verbs, and builds a
 * one-group client tree from those hosts. Option looks up a parsed value with a fallback.
 * SelectHosts must run before the page acts, because it sets the selection the page works on.
 */
#include "VXAdmin/cli/page_args.h"

#include <algorithm>

#include "VXAdmin/cli/page_run.h"

namespace vxadmin::cli {

bool ParsePageArgs(const std::vector<std::string>& args, size_t from, const std::vector<std::string>& known,
                   PageArgs* out) {
  PageArgs parsed;
  size_t i = from;
  // Options are taken in pairs only while the argument starts with "--". The first argument that
  // does not ends the options, and everything after it is read as a host.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    if (std::find(known.begin(), known.end(), args[i]) == known.end()) {
      UsageError("unknown option " + args[i]);
      return false;
    }
    if (i + 1 >= args.size()) {
      UsageError(args[i] + " needs a value");
      return false;
    }
    // A repeated option keeps its last value.
    parsed.options[args[i]] = args[i + 1];
  }
  for (; i < args.size(); ++i) {
    std::string name = args[i];
    while (!name.empty() && name.front() == '\\') name.erase(0, 1);
    bool plain = !name.empty();
    for (char c : name)
      if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || static_cast<unsigned char>(c) <= ' ')
        plain = false;
    if (!plain || name == "." || name == "..") {
      UsageError("'" + args[i] + "' is not a host name");
      return false;
    }
    parsed.hosts.push_back(name);
  }
  if (parsed.hosts.empty()) {
    UsageError("no host given");
    return false;
  }
  *out = std::move(parsed);
  return true;
}

std::string Option(const PageArgs& args, const std::string& name, const std::string& fallback) {
  auto it = args.options.find(name);
  return it == args.options.end() ? fallback : it->second;
}

void SelectHosts(ClientTree& tree, const std::vector<std::string>& hosts) {
  // Entry 0 is "vxctl", which the tree takes as the top-level group holding the hosts after it.
  std::vector<ClientListEntry> entries = {{0, "vxctl", 0}};
  for (const std::string& h : hosts) entries.push_back({0, h, 0});
  tree.Fill(entries);
  const TreeItemId group = tree.TopLevel().front();
  // With one host that host is selected, and with several the group is selected, so the page acts
  // on all of them.
  tree.Click(hosts.size() == 1 ? tree.Children(group).front() : group, TreeClickPart::kElsewhere);
}

}  // namespace vxadmin::cli
