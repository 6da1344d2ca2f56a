// vxctl clients: the client list file from the command line, what the
// window's client picker writes.
#include <cstdio>

#include "VXAdmin/cli/page_run.h"
#include "VXAdmin/cli/page_verbs.h"
#include "VXAdmin/shell/client_list_file.h"
#include "platform/error.h"
#include "platform/strings.h"

namespace vxadmin::cli {
namespace {

// Accepts a name that is non-empty, shorter than kClientListNameSize, and has no backslash, slash,
// colon, space or control byte (anything at or below a space). So "pc-07" passes, while "\\pc-07"
// fails here because leading backslashes are not stripped.
bool PlainHostName(const std::string& name) {
  if (name.empty() || name.size() >= kClientListNameSize) return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

// The result of ReadClientList is dropped, so add and remove work from whatever entries it left
// and then write a whole new file.
std::vector<ClientListEntry> Current() {
  std::vector<ClientListEntry> entries;
  ReadClientList(&entries);  // a missing or unusable file is an empty list
  return entries;
}

// Returns 0 when the file was written. Otherwise it reports the path and the trimmed system error
// text and returns 1, which Add and Remove pass on as their exit code.
int Write(const std::vector<ClientListEntry>& entries) {
  if (WriteClientList(entries)) return 0;
  std::fprintf(stderr, "vxctl: %s could not be written: %s\n", ClientListPath().c_str(),
               platform::TrimBlanks(platform::ErrorMessage(platform::GetLastError())).c_str());
  return 1;
}

int List() {
  std::vector<ClientListEntry> entries;
  switch (ReadClientList(&entries)) {
    case ClientListRead::kMissing:
      std::printf("no client list (%s)\n", ClientListPath().c_str());
      return 0;
    case ClientListRead::kBadMarker:
      std::fprintf(stderr, "vxctl: %s was unusable and has been removed\n", ClientListPath().c_str());
      return 1;
    case ClientListRead::kRead:
      break;
  }
  // Entry 0 always prints as a heading, whatever its kind, as does every group entry. Other
  // entries are indented two spaces, with " (hidden)" when their visibility is kClientListHidden.
  for (size_t i = 0; i < entries.size(); ++i) {
    const ClientListEntry& e = entries[i];
    if (i == 0 || e.kind == kClientListGroup)
      std::printf("%s\n", e.name.c_str());
    else
      std::printf("  %s%s\n", e.name.c_str(), e.visibility == kClientListHidden ? " (hidden)" : "");
  }
  return 0;
}

// Adds machines to a group (created at the end when new); a machine that is
// in the list already, in any group, is left where it is.
int Add(const std::vector<std::string>& args) {
  std::string group = "Clients";
  std::vector<std::string> hosts;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--group") {
      // "--group" takes the next argument as its name, and a later "--group" replaces an earlier
      // one.
      if (i + 1 >= args.size() || args[i + 1].empty()) return UsageError("clients add: --group needs a name");
      group = args[++i];
    } else if (!PlainHostName(args[i])) {
      return UsageError("clients add: '" + args[i] + "' is not a host name");
    } else {
      hosts.push_back(args[i]);
    }
  }
  if (hosts.empty()) return UsageError("clients add: give at least one host");
  std::vector<ClientListEntry> entries = Current();
  // Searches from index 1 over machine entries in every group, ignoring case. A host given twice
  // in one call is found here the second time, because the first was already inserted.
  auto listed = [&](const std::string& host) {
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].kind != kClientListGroup && platform::EqualsIgnoreCase(entries[i].name, host)) return true;
    return false;
  };
  // The end of the group's machines, or a new group at the end.
  size_t at = entries.size();
  bool found = false;
  // Once the group's heading is seen, the next heading gives the insertion point. For [H,
  // "Clients", m1, "Lab", m2] with group "clients", found is set at 1 and at becomes 3, so new
  // hosts go after m1. If the group is last, at stays at the end.
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool heading = i == 0 || entries[i].kind == kClientListGroup;
    if (heading && found) {
      at = i;
      break;
    }
    if (heading && platform::EqualsIgnoreCase(entries[i].name, group)) found = true;
  }
  if (!found) entries.push_back({kClientListGroup, group, 0}), at = entries.size();
  for (const std::string& host : hosts) {
    if (listed(host)) {
      std::printf("%s: in the list already\n", host.c_str());
      continue;
    }
    // Incrementing at keeps the hosts in the order given, each after the one before.
    entries.insert(entries.begin() + static_cast<long>(at++), ClientListEntry{0, host, 0});
    std::printf("%s: added to %s\n", host.c_str(), group.c_str());
  }
  // Written even when every host was already listed.
  return Write(entries);
}

int Remove(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("clients remove: give at least one host");
  std::vector<ClientListEntry> entries = Current();
  int rc = 0;
  for (const std::string& host : args) {
    bool removed = false;
    // Only the first matching entry is erased for each argument.
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].kind != kClientListGroup && platform::EqualsIgnoreCase(entries[i].name, host)) {
        entries.erase(entries.begin() + static_cast<long>(i));
        removed = true;
        break;
      }
    std::printf("%s: %s\n", host.c_str(), removed ? "removed" : "not in the list");
    if (!removed) rc = 1;
  }
  int written = Write(entries);
  // A write failure wins over a missing host, and the hosts that were found are still removed.
  return written ? written : rc;
}

}  // namespace

int ClientsVerb(const std::vector<std::string>& args) {
  // With no arguments, or "list" with any extra arguments, the list is printed.
  if (args.empty() || args[0] == "list") return List();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "add") return Add(rest);
  if (args[0] == "remove") return Remove(rest);
  return UsageError("clients: unknown operation '" + args[0] + "' (list, add or remove)");
}

}  // namespace vxadmin::cli
