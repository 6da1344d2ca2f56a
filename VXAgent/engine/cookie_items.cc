/*
 * Finds and removes cookie traces, where a trace is a tracking site identified by its cookie files
 * in each user profile. FindCookieFiles walks every entry under CookieProfilesFolder and compares
 * each cookie file's site with the trace's site key. IsPresent then rewrites the trace as site +
 * "$" + the matching profiles. Remove reads that profile list back out of the trace, so it acts
 * only on a trace already in that form; without a "$" it does nothing and reports done. Each
 * matching file is handed to a CFileItem, which quarantines, recovers or deletes it.
 */
#include "VXAgent/engine/cookie_items.h"

#include <algorithm>

#include "VXAgent/engine/file_items.h"
#include "VXAgent/engine/trace_syntax.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/strings.h"

namespace engine {
namespace {

// For profile "p" this gives CookieProfilesFolder() + "\p\Cookies\". The trailing backslash lets
// callers append "*.*" or a file name directly.
std::string CookieFolder(const std::string& profile) {
  return CookieProfilesFolder() + "\\" + profile + "\\Cookies\\";
}

enum class Kind { kAny, kFiles };

// Names of the entries of a search, without "." and "..".
std::vector<std::string> Entries(const std::string& pattern, Kind kind) {
  std::vector<std::string> names;
  platform::FindFile find;
  platform::FindData data;
  // A search that finds nothing yields an empty list rather than an error.
  if (!find.First(pattern, &data)) return names;
  do {
    if (data.name == "." || data.name == "..") continue;
    // kFiles skips directories so that only cookie files reach CookieFileSite.
    if (kind == Kind::kFiles && (data.attributes & platform::kAttrDirectory)) continue;
    names.push_back(data.name);
  } while (find.Next(&data));
  return names;
}

// Takes its argument by value and reverses that copy, leaving the caller's string unchanged.
std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

}  // namespace

// Keeps the system directory up to its first backslash, so "C:\WINDOWS\system32" gives
// "C:\Documents and Settings". With no host the directory is empty, find returns npos, and the
// result is just "\Documents and Settings".
std::string CookieProfilesFolder() {
  const platform::Host* host = platform::Host::Current();
  std::string system_dir = host ? host->system_dir() : std::string();
  return system_dir.substr(0, system_dir.find('\\')) + "\\Documents and Settings";
}

std::string CCookieItem::FindCookieFiles() const {
  const std::string key = CookieSiteKey(trace());
  std::string found;
  if (!platform::PathIsDirectory(CookieProfilesFolder())) return found;
  // Kind::kAny tries every entry as a profile. A plain file has no Cookies folder, so its inner
  // search finds nothing.
  for (const std::string& profile : Entries(CookieProfilesFolder() + "\\*", Kind::kAny)) {
    for (const std::string& file : Entries(CookieFolder(profile) + "*.*", Kind::kFiles)) {
      std::optional<std::string> site = CookieFileSite(file);
      // A profile is appended once per matching file, so a profile holding two matching files
      // appears twice.
      if (site && *site == key) found += profile + ",";
    }
  }
  return found;
}

bool CCookieItem::IsPresent() {
  std::string found = FindCookieFiles();
  if (found.empty()) return false;
  // Built from the site alone, so that a repeated test does not stack lists.
  const std::string& t = trace();
  // For example, trace "site$old," with found "p1," becomes "site$p1,". A trace with no "$" keeps
  // its whole text as the site.
  set_trace(t.substr(0, t.find('$')) + "$" + found);
  return true;
}

// Routes through Remove with kQuarantineMode; Remove ignores its three string arguments.
int CCookieItem::Quarantine() { return Remove(spy_name(), trace(), GetTypeName(), kQuarantineMode); }

int CCookieItem::Remove(const std::string&, const std::string&, const std::string&, int mode) {
  const std::string& t = trace();
  size_t dollar = t.find('$');
  if (dollar == std::string::npos) return kTraceDone;
  const std::string key = CookieSiteKey(t);
  // In the modes that act on quarantined files the stored names are reversed, so each name is
  // reversed back before its site is read.
  const bool quarantined_form = mode == kRecoverQuarantined || mode == kDeleteQuarantined;
  for (const std::string& profile : platform::Split(t.substr(dollar + 1), ',')) {
    if (profile.empty()) continue;
    const std::string folder = CookieFolder(profile);
    if (!platform::PathIsDirectory(folder)) continue;
    for (const std::string& stored : Entries(folder + "*.*", Kind::kFiles)) {
      // A quarantined cookie file carries its name reversed.
      const std::string name = quarantined_form ? Reversed(stored) : stored;
      std::optional<std::string> site = CookieFileSite(name);
      if (!site || *site != key) continue;
      // The file item gets the un-reversed name. For modes 0 and 1 CFileItem acts on the
      // quarantined form of that path itself.
      CFileItem file(folder + name, shared_spy_name());
      if (mode == kQuarantineMode)
        file.Quarantine();
      else
        file.Remove(spy_name(), file.trace(), file.GetTypeName(), mode);
    }
  }
  // Reports done whatever the individual file operations returned.
  return kTraceDone;
}

void CCookieList::AddDefinitions(const SpyName& spy_name,
                                 const std::vector<std::string>& definitions) {
  // Definitions are not macro-expanded; each string becomes a trace exactly as given.
  for (const std::string& definition : definitions)
    Append(std::make_unique<CCookieItem>(definition, spy_name));
}

}  // namespace engine
