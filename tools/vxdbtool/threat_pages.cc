/*
 * Turns a spy map into a help project of HTML pages. ThreatPageName derives a file-safe page name
 * from each spy name, ThreatPageHtml builds a page from the spy's traces, and ThreatIndexHtml
 * lists the pages by category. WriteThreatInfoProject writes all of these, copies a folder of
 * static files beside them, and finishes with the .hhp project and .hhc contents files that list
 * them. The category comes from the last word of the spy name and chooses the page's category
 * title and describing texts. Every text taken from a definition goes through Html or Href, so
 * pages declared us-ascii stay ASCII.
 */
#include "tools/vxdbtool/threat_pages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "VXAgent/engine/trace_syntax.h"

namespace vxdbtool {
namespace {

namespace fs = std::filesystem;

// Only blank and tab count here; ThreatPageName trims these and no other whitespace.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ASCII-only lowering: bytes above 127 stay as they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A case-insensitive substring test, so registry paths match however their keys are capitalised.
bool Contains(std::string_view text, std::string_view part) { return Lower(text).find(Lower(part)) != std::string::npos; }

// A case-insensitive suffix test; it returns false when end is longer than text.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && Lower(text.substr(text.size() - end.size())) == Lower(end);
}

// Text for HTML: markup characters escaped, bytes above 127 as character
// references (the texts are single-byte), control characters dropped.
// `breakable` lets long paths wrap after each backslash in a narrow window.
std::string Html(std::string_view text, bool breakable = false) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // &#8203; is a zero-width space, which gives the browser a place to break after each
      // backslash without showing anything.
      case '\\': out += breakable ? "\\&#8203;" : "\\"; break;
      default:
        // Each byte from 0x80 to 0xFF becomes &#N; with N the byte value, so 0xE9 gives &#233;.
        // Bytes below 0x20, tab and newline included, are dropped.
        if (c >= 0x80) out += "&#" + std::to_string(c) + ";";
        else if (c >= 0x20) out += static_cast<char>(c);
    }
  }
  return out;
}

// A file name as a link target: everything but letters, digits and -._~
// percent-encoded.
std::string Href(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Two upper-case hex digits per byte: # (0x23) gives %23 and a blank gives %20.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Code text may wrap after each backslash, which keeps long paths inside a narrow window.
std::string Code(std::string_view text) { return "<code>" + Html(text, true) + "</code>"; }

// Returns the text after the last backslash or slash, the whole text when there is none, and an
// empty string when the path ends in a separator.
std::string LastComponent(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Byte-wise reversal, used for the quarantine naming example in Removal.
std::string Reversed(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

// The kinds of spyware the definitions name as their last word.
struct Category {
  // Compared with the lowered last word of the spy name, so every entry is written in lower case.
  const char* word;
  const char* title;
  const char* what_it_is;
  // May be null, and is then left out of the behaviour list.
  const char* behaviour;
};
// Searched in order by CategoryOf; the first matching word wins.
constexpr Category kCategories[] = {
    {"toolbar", "Toolbar",
     "A browser toolbar that arrives bundled with free downloads and installs without asking clearly.",
     "Adds buttons and a search box to the browser and sends the searches typed there to its maker."},
    {"adware", "Adware",
     "Advertising software that chooses the advertisements it shows from what the user does on the PC.",
     "Shows advertisements on the desktop and inside web pages."},
    {"tracker", "Tracker",
     "Tracking spyware that records the web sites the user visits for an advertising network.",
     "Records the addresses of visited pages and sends the record to its servers."},
    {"dialer", "Dialer",
     "A dialer that changes the PC's dial-up settings so that the modem calls premium-rate numbers.",
     "Replaces the dial-up connection's number and may dial without being asked."},
    {"popper", "Pop-up generator",
     "A pop-up generator that opens advertising windows while the user browses.",
     "Opens advertising windows in front of the pages the user reads."},
    {"helper", "Browser helper",
     "A browser helper object: a library the browser loads at every start, able to watch and redirect "
     "every page that is opened.",
     "Watches the pages the browser opens and can redirect searches and addresses."},
};
// Used when the last word matches no entry. It has no behaviour line, so such spies show only
// lines derived from their traces, and its empty word is never compared.
constexpr Category kOtherCategory = {
    "", "Spyware",
    "Spyware: a program installed without clear consent that collects information about the user or "
    "changes the PC's settings.",
    nullptr};

// Takes the text after the last blank or tab, so Some Adware gives adware. A name that ends in a
// blank has an empty last word and falls into the other category.
const Category& CategoryOf(std::string_view name) {
  size_t blank = name.find_last_of(" \t");
  std::string last = Lower(blank == std::string_view::npos ? name : name.substr(blank + 1));
  for (const Category& c : kCategories)
    if (last == c.word) return c;
  return kOtherCategory;
}

// The folder macros of the definitions and what each stands for.
constexpr std::pair<const char*, const char*> kMacros[] = {
    {"%ADMINTOOLS%", "the user's Administrative Tools folder"},
    {"%COMMON_ADMINTOOLS%", "the Administrative Tools folder of all users"},
    {"%APPDATA%", "the user's Application Data folder"},
    {"%COMMON_APPDATA%", "the Application Data folder shared by all users"},
    {"%COMMON_DOCUMENTS%", "the Shared Documents folder"},
    {"%COOKIES%", "the user's cookie folder"},
    {"%FLAG_CREATE%", "the user's desktop"},
    {"%HISTORY%", "the browser's history folder"},
    {"%INTERNET_CACHE%", "the Temporary Internet Files folder"},
    {"%LOCAL_APPDATA%", "the user's Local Settings\\Application Data folder"},
    {"%MYPICTURES%", "the My Pictures folder"},
    {"%PERSONAL%", "the My Documents folder"},
    {"%PFDIR%", "the Program Files folder"},
    {"%PROGRAM_FILES_COMMON%", "the Program Files\\Common Files folder"},
    {"%SYSDIR%", "the Windows system folder (system32)"},
    {"%WINDIR%", "the Windows folder"},
    {"%PROFILE%", "the profile folder of every user of the PC"},
    {"%COMMON_PROGRAMS%", "the Start menu's Programs folder of all users"},
    {"%FAVORITES%", "the user's Favorites"},
    {"%COMMON_DESKTOP%", "the desktop of all users"},
    {"%ROOT%", "the drive that holds Program Files (usually C:)"},
};

// Returns pointers into spy to the three lists that hold file-system paths, so spy must outlive
// the result; cookies and registry lists are not included.
std::vector<const std::vector<std::string>*> PathLists(const engine::CSpy& spy) {
  return {&spy.processes, &spy.files, &spy.folders};
}

// Plural(1, "entry", "entries") gives 1 entry and Plural(3, ...) gives 3 entries; zero also takes
// the plural form.
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Headings are paragraphs of a class: a Qt text browser (the popup) sizes
// h1 to h3 again on top of the stylesheet's size.
void Section(std::ostringstream& out, const char* title) { out << "<p class=\"section\">" << title << "</p>\n"; }

// Items are written as given, without escaping, so callers pass text already run through Html or
// Code, or fixed markup.
void List(std::ostringstream& out, const std::vector<std::string>& items) {
  out << "<ul>\n";
  for (const std::string& item : items) out << "<li>" << item << "</li>\n";
  out << "</ul>\n";
}

// Builds the What it does lines in a fixed order: the category's behaviour, autostart, background
// programs, start pages, cookies, a system library, a COM registration and profile files. Every
// line appears at most once, except start page lines, of which there is one per matching registry
// data entry with data.
std::vector<std::string> Behaviours(const engine::CSpy& spy, const Category& category) {
  std::vector<std::string> lines;
  if (category.behaviour) lines.push_back(category.behaviour);

  size_t run_entries = 0;
  for (const std::string& v : spy.regValues)
    if (Contains(v, "\\CurrentVersion\\Run\\") || Contains(v, "\\CurrentVersion\\RunOnce\\")) ++run_entries;
  if (run_entries)
    lines.push_back("Starts itself with Windows through " + Plural(run_entries, "entry", "entries") +
                    " of the registry's Run keys.");

  // A set, so a program listed both as a process and as a file is named once, and the names come
  // out sorted byte-wise.
  std::set<std::string> programs;
  for (const std::string& p : spy.processes) programs.insert(LastComponent(p));
  // Files count only when engine::IsProgramPath accepts them; in the test the system folder .dll
  // is left out.
  for (const std::string& f : spy.files)
    if (engine::IsProgramPath(f)) programs.insert(LastComponent(f));
  if (!programs.empty()) {
    std::string names;
    for (const std::string& p : programs) names += (names.empty() ? "" : ", ") + Code(p);
    lines.push_back("Runs " + std::string(programs.size() == 1 ? "a program" : "programs") +
                    " in the background: " + names + ".");
  }

  for (const std::string& d : spy.regData) {
    if (!Contains(d, "\\Start Page\\")) continue;
    engine::RegPath path = engine::ParseRegPath(d);
    // Start page entries whose parsed data is empty add no line.
    engine::RegDataParts parts = engine::ParseRegData(path.subkey, true);
    if (!parts.data.empty()) lines.push_back("Changes the browser's start page to " + Code(parts.data) + ".");
  }

  if (!spy.cookies.empty())
    lines.push_back("Follows the user from site to site with the cookies of " +
                    Plural(spy.cookies.size(), "site", "sites") + ".");

  // The %SYSDIR% prefix must match exactly in case, unlike the suffix check. One line is added
  // however many libraries there are.
  for (const std::string& f : spy.files)
    if (f.rfind("%SYSDIR%", 0) == 0 && (EndsWith(f, ".dll") || EndsWith(f, ".ocx"))) {
      lines.push_back("Places a library in the Windows system folder, where other programs load it.");
      break;
    }
  // One line is added for any number of CLSID keys.
  for (const std::string& k : spy.regKeys)
    if (Contains(k, "\\CLSID\\{")) {
      lines.push_back("Registers a COM component, so that the browser or the shell loads its code.");
      break;
    }
  // Stops at the first list holding a path that begins with %PROFILE%, so the line appears at most
  // once.
  for (const auto* list : PathLists(spy)) {
    if (std::any_of(list->begin(), list->end(), [](const std::string& p) { return p.rfind("%PROFILE%", 0) == 0; })) {
      lines.push_back("Keeps files in the profile of every user of the PC.");
      break;
    }
  }
  return lines;
}

// Shows the value name and its key, with the hive spelt as in the definition; a definition whose
// hive ParseRegPath does not recognise is shown whole. HKLM\Software\...\Run\X gives value X in
// HKLM\Software\...\Run.
std::string ValueLine(const std::string& definition) {
  engine::RegPath path = engine::ParseRegPath(definition);
  if (!path.hive) return Code(definition);
  // The hive is everything before the first backslash, or the whole definition when it has none.
  std::string hive = definition.substr(0, definition.find('\\'));
  engine::RegValueName value = engine::ParseRegValueName(path.subkey);
  return "value " + Code(value.value_name) + " in " + Code(hive + "\\" + value.key_path);
}

// Needs a recognised hive and a double quote in the definition, and otherwise shows it whole. A
// value name of (Default) reads as the default value, and empty data reads as any data.
std::string DataLine(const std::string& definition) {
  engine::RegPath path = engine::ParseRegPath(definition);
  if (!path.hive || definition.find('"') == std::string::npos) return Code(definition);
  std::string hive = definition.substr(0, definition.find('\\'));
  engine::RegDataParts parts = engine::ParseRegData(path.subkey, true);
  std::string value = parts.value_name == "(Default)" ? "the default value" : "value " + Code(parts.value_name);
  std::string data = parts.data.empty() ? "any data" : Code(parts.data);
  return value + " of " + Code(hive + "\\" + parts.key_path) + " holding " + data;
}

// Writes one list per non-empty trace kind with its count in the heading. It then writes a note
// explaining each folder macro found in a path list or a registry data entry; cookies, registry
// keys and registry values are not searched for macros.
void Traces(std::ostringstream& out, const engine::CSpy& spy) {
  auto codes = [](const std::vector<std::string>& list) {
    std::vector<std::string> items;
    for (const std::string& s : list) items.push_back(Code(s));
    return items;
  };
  struct Group {
    const char* title;
    std::vector<std::string> items;
  };
  std::vector<std::string> values, data;
  for (const std::string& v : spy.regValues) values.push_back(ValueLine(v));
  for (const std::string& d : spy.regData) data.push_back(DataLine(d));
  const Group groups[] = {
      {"Processes", codes(spy.processes)}, {"Files", codes(spy.files)},
      {"Folders", codes(spy.folders)},     {"Cookies", codes(spy.cookies)},
      {"Registry keys", codes(spy.regKeys)}, {"Registry values", values},
      {"Registry data", data},
  };
  for (const Group& g : groups) {
    if (g.items.empty()) continue;
    out << "<p class=\"group\">" << g.title << " (" << g.items.size() << ")</p>\n";
    List(out, g.items);
  }

  std::vector<std::string> legend;
  // kMacros order decides the legend order. Matching is a case-sensitive substring search.
  for (const auto& [macro, meaning] : kMacros) {
    bool used = false;
    for (const auto* list : PathLists(spy))
      for (const std::string& p : *list) used = used || p.find(macro) != std::string::npos;
    for (const std::string& d : spy.regData) used = used || d.find(macro) != std::string::npos;
    if (used) legend.push_back(Code(macro) + " stands for " + Html(meaning) + ".");
  }
  if (!legend.empty()) {
    out << "<p class=\"note\">";
    for (size_t i = 0; i < legend.size(); ++i) out << (i ? "<br>" : "") << legend[i];
    out << "</p>\n";
  }
}

// Writes one line per non-empty trace kind, in the same order as the trace groups, then fixed
// instructions. The file line uses the first file's last component, so abc.exe becomes exe.cba.
void Removal(std::ostringstream& out, const engine::CSpy& spy) {
  std::vector<std::string> lines;
  if (!spy.processes.empty())
    lines.push_back("<b>Processes</b> are ended. They cannot be quarantined.");
  if (!spy.files.empty()) {
    std::string name = LastComponent(spy.files.front());
    lines.push_back("<b>Files</b> are deleted, or quarantined in place by reversing their names (" + Code(name) +
                    " becomes " + Code(Reversed(name)) +
                    "). The Run entry that starts a quarantined program is removed with it.");
  }
  if (!spy.folders.empty())
    lines.push_back("<b>Folders</b> are deleted with everything in them, or quarantined by reversing their names.");
  if (!spy.cookies.empty())
    lines.push_back("<b>Cookies</b> are deleted or quarantined in the cookie folder of every user.");
  if (!spy.regKeys.empty())
    lines.push_back("<b>Registry keys</b> are deleted with their subkeys, or quarantined under their reversed "
                    "names.");
  if (!spy.regValues.empty())
    lines.push_back("<b>Registry values</b> are deleted, or quarantined under their reversed names.");
  if (!spy.regData.empty())
    lines.push_back("<b>Registry data</b> is cleared, or quarantined by reversing it.");
  // A spy whose lists are all empty gets an empty list here.
  List(out, lines);
  out << "<p>Scan with the on-detection action <i>Delete</i> or <i>Quarantine</i>, or choose the detected items "
         "on the <i>Log Management</i> page and press <i>Delete</i> or <i>Quarantine</i>. <i>Recover</i> there "
         "undoes a quarantine. Items in use are removed when the agent next starts.</p>\n";
}

// The stylesheet link is relative to the html folder and points at css/threat.css, which is copied
// from the static folder. The charset is us-ascii because Html turns every byte above 127 into a
// reference.
void Head(std::ostringstream& out, std::string_view title) {
  out << "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=us-ascii\">\n<title>"
      << Html(title) << "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"../css/threat.css\">\n"
      << "</head>\n<body>\n";
}

void Foot(std::ostringstream& out) {
  out << "<p class=\"foot\">Veltrix Enterprise Edition &middot; threat information</p>\n</body>\n</html>\n";
}

// Creates the parent folders first, ignoring any error there, since a failed creation shows up as
// a failed open. It truncates existing files, and on any failure sets *error to the path and
// returns false.
bool WriteReal(const fs::path& path, const std::string& data, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  out.close();
  if (out) return true;
  *error = path.string() + ": cannot be written";
  return false;
}

// A project path: backslashes, as help projects name their files.
std::string ProjectPath(const std::string& relative) {
  std::string out = relative;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// One contents entry: the Name shown in the tree and the Local file, both escaped for attribute
// values.
std::string SitemapEntry(std::string_view name, const std::string& local) {
  return "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"" + Html(name) +
         "\"><param name=\"Local\" value=\"" + Html(local) + "\"></OBJECT>\n";
}

}  // namespace

// Trims blanks and tabs at both ends, then returns empty for a name holding a slash, backslash,
// control byte or DEL, so the page file has no folder part. ../index gives empty while .. stays,
// and a blank-only name gives empty.
std::string ThreatPageName(std::string_view spy_name) {
  size_t first = 0, last = spy_name.size();
  while (first < last && IsBlank(spy_name[first])) ++first;
  while (last > first && IsBlank(spy_name[last - 1])) --last;
  std::string_view name = spy_name.substr(first, last - first);
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return {};
  return std::string(name);
}

// spy may be null, and the page then has only the title, the category, its description and a note.
// Otherwise three sections follow in a fixed order.
std::string ThreatPageHtml(const std::string& spy_name, const engine::CSpy* spy) {
  const Category& category = CategoryOf(spy_name);
  std::ostringstream out;
  Head(out, spy_name);
  // Category titles are constants without markup, so only the spy name is escaped.
  out << "<p class=\"title\">" << Html(spy_name) << "</p>\n<p><span class=\"category\">&nbsp;" << category.title
      << "&nbsp;</span></p>\n";
  out << "<p>" << category.what_it_is << "</p>\n";
  if (!spy) {
    out << "<p class=\"note\">The definition database names this spyware without listing any of its traces, so "
           "a scan finds nothing of it.</p>\n";
    Foot(out);
    return out.str();
  }
  Section(out, "What it does");
  List(out, Behaviours(*spy, category));
  Section(out, "Traces it leaves");
  Traces(out, *spy);
  Section(out, "How Veltrix removes it");
  Removal(out, *spy);
  Foot(out);
  return out.str();
}

// Groups valid page names under their category titles. std::map orders the sections by title, and
// pages within a section keep the spy map's order. The count in the text is the size of the whole
// map, including names that got no page.
std::string ThreatIndexHtml(const engine::SpyMap& map) {
  std::map<std::string, std::vector<std::string>> by_category;
  for (const auto& [name, spy] : map) {
    std::string page = ThreatPageName(name);
    if (!page.empty()) by_category[CategoryOf(name).title].push_back(page);
  }
  std::ostringstream out;
  Head(out, "Threat information");
  out << "<p class=\"title\">Threat information</p>\n<p>" << map.size()
      << " spyware programs of the definition database, by category. Moving the pointer over a row of the "
         "console's <i>Log Management</i> list shows the page of its spyware.</p>\n";
  for (const auto& [title, pages] : by_category) {
    out << "<p class=\"section\">" << Html(title) << "</p>\n<ul>\n";
    for (const std::string& page : pages)
      out << "<li><a href=\"" << Href(page + ".htm") << "\">" << Html(page) << "</a></li>\n";
    out << "</ul>\n";
  }
  Foot(out);
  return out.str();
}

// Writes the pages, the index, the static copies, and last the .hhp and .hhc files. It stops at
// the first failure with *error set and leaves files already written in place. files gathers every
// written path for the project's [FILES] list.
bool WriteThreatInfoProject(const engine::SpyMap& map, const std::string& static_dir, const std::string& out_dir,
                            std::vector<std::string>* skipped, std::string* error) {
  const fs::path out(out_dir);
  std::vector<std::string> files;  // relative, with slashes
  std::ostringstream contents;
  contents << "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\n<HTML>\n<HEAD></HEAD>\n<BODY>\n<UL>\n"
           << SitemapEntry("Threat information", "html\\index.htm") << "<UL>\n";

  std::set<std::string> written;  // page names compare without case in a help file
  for (const auto& [name, spy] : map) {
    std::string page = ThreatPageName(name);
    // A name whose page name is empty, or equals an earlier one regardless of case, is skipped.
    // With Spy A and spy a, only the name met first in the map's iteration order gets a page.
    if (page.empty() || !written.insert(Lower(page)).second) {
      if (skipped) skipped->push_back(name);
      continue;
    }
    std::string relative = "html/" + page + ".htm";
    // The page is titled with the trimmed page name, and spy.get() may be null.
    if (!WriteReal(out / relative, ThreatPageHtml(page, spy.get()), error)) return false;
    files.push_back(relative);
    contents << SitemapEntry(page, ProjectPath(relative));
  }
  contents << "</UL>\n</UL>\n</BODY>\n</HTML>\n";
  if (!WriteReal(out / "html/index.htm", ThreatIndexHtml(map), error)) return false;
  files.push_back("html/index.htm");

  std::error_code ec;
  // Walks static_dir with an error code instead of exceptions. A missing folder sets ec at
  // construction, and the loop stops at the first error, which the check below reports.
  for (fs::recursive_directory_iterator it(static_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // The relative path uses forward slashes; it is turned to backslashes only in the project and
    // contents files.
    std::string relative = fs::relative(it->path(), static_dir).generic_string();
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened leaves in failed, which is reported here before anything is
    // written.
    if (!in) {
      *error = it->path().string() + ": cannot be read";
      return false;
    }
    if (!WriteReal(out / relative, bytes.str(), error)) return false;
    files.push_back(relative);
  }
  if (ec) {
    *error = static_dir + ": " + ec.message();
    return false;
  }

  // The options name the compiled output, the contents file and the index as default topic.
  // [FILES] lists the pages, index and static files in the order they were written.
  std::ostringstream project;
  project << "[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=ThreatInfo.chm\nContents file=ThreatInfo.hhc\n"
             "Default topic=html\\index.htm\nDisplay compile progress=No\n"
             "Language=0x409 English (United States)\nTitle=Veltrix threat information\n\n[FILES]\n";
  for (const std::string& f : files) project << ProjectPath(f) << "\n";
  // The contents file is written last, and && skips it when the project file fails.
  return WriteReal(out / "ThreatInfo.hhp", project.str(), error) &&
         WriteReal(out / "ThreatInfo.hhc", contents.str(), error);
}

}  // namespace vxdbtool
