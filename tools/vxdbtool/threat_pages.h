// The threat information help file's sources: one HTML page per spy of a
// definition database, describing what the spyware is, what it does, the
// traces it leaves and how a scan removes them, plus an index page and the
// help project (ThreatInfo.hhp, ThreatInfo.hhc) that chmcmd compiles into
// ThreatInfo.chm. See docs/help.md for the layout of the help sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VXAgent/engine/spy_database.h"

namespace vxdbtool {

// The name a spy's page is stored under in /html/ (the page is that name +
// ".htm"): the spy name trimmed of blanks, as the console's log list shows
// it. Empty when the name cannot be one page inside /html/: empty, or
// holding a slash, a backslash or a control character.
std::string ThreatPageName(std::string_view spy_name);

// The page of one spy: a complete HTML document in ASCII (other bytes as
// character references) linking ../css/threat.css. `spy` may be null (a
// spy stored without a definition).
std::string ThreatPageHtml(const std::string& spy_name, const engine::CSpy* spy);

// The index of every spy with a page, by category.
std::string ThreatIndexHtml(const engine::SpyMap& map);

// Writes the help project into the real folder `out_dir`: html/<page
// name>.htm per spy with a page name, html/index.htm, the files of the real
// folder `static_dir` (its sub-folders included: the stylesheet,
// html/NoHelp.htm), ThreatInfo.hhp and ThreatInfo.hhc. Spies without a page
// name are listed in `skipped`. False with a reason in `error` when a file
// cannot be written or read.
bool WriteThreatInfoProject(const engine::SpyMap& map, const std::string& static_dir, const std::string& out_dir,
                            std::vector<std::string>* skipped, std::string* error);

}  // namespace vxdbtool
