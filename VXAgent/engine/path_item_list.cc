/*
 * Turns file and folder definitions into traces and filters presence tests before the trace's own
 * check. AddDefinitions expands macros. A "%PROFILE%" definition is repeated once per user
 * profile, and those copies are kept only when their path has a drive. AddPath also registers
 * every drive-bearing path as a template. TestPresence asks the probe for the entry kind at the
 * path before running the trace's own IsPresent.
 */
#include "VXAgent/engine/path_item_list.h"

#include "VXAgent/engine/trace_syntax.h"
#include "platform/strings.h"

namespace engine {
namespace {

constexpr char kProfileMacro[] = "%PROFILE%";

}  // namespace

void CPathItemList::AddDefinitions(const SpyName& spy_name,
                                   const std::vector<std::string>& definitions) {
  for (const std::string& definition : definitions) {
    if (definition.find(kProfileMacro) == std::string::npos) {
      std::string path = definition;
      expander_.Expand(path);
      // Ordinary definitions are kept even without a drive.
      AddPath(spy_name, std::move(path), /*need_drive=*/false);
      continue;
    }
    // Every user's copy. The profiles folder is listed once, at the first
    // such definition: the collection is filled for one scan.
    if (!profiles_listed_) {
      ListUserProfiles(expander_, &profiles_);
      profiles_listed_ = true;
    }
    for (const std::string& profile : profiles_) {
      // The profile is substituted first, then the remaining macros are expanded in the resulting
      // path.
      std::string path = platform::ReplaceAll(definition, kProfileMacro, profile);
      expander_.Expand(path);
      AddPath(spy_name, std::move(path), /*need_drive=*/true);
    }
  }
}

void CPathItemList::AddPath(const SpyName& spy_name, std::string path, bool need_drive) {
  // Drive-bearing paths are registered as templates whether or not they are kept as traces.
  const bool has_drive = DrivelessView(path).has_value();
  if (has_drive) AddTemplate(path, spy_name);
  // A profile copy without a drive is dropped. Every other path becomes a trace of the subclass's
  // type.
  if (!need_drive || has_drive) Append(NewTrace(std::move(path), spy_name));
}

bool CPathItemList::TestPresence(CSpyItem& item) {
  const PathProbe::Answer answer = probe_.Probe(item.trace());
  // kUnsure or a matching kind falls through to the trace's own test. A folder found at a file
  // trace's path, for example, counts as absent without calling IsPresent.
  if (answer != PathProbe::Answer::kUnsure && answer != Kind()) return false;
  return item.IsPresent();
}

}  // namespace engine
