// Threat information: the help pages the log page shows beside its list.
//
// While the pointer moves over the rows of the log list, a narrow popup
// over the page's client tree shows the page of the hovered row's spyware
// from the compiled help file ThreatInfo.chm ("/html/" + spy name +
// ".htm"), falling back to "\html\NoHelp.htm" once when the file has no
// page for it. This module is the popup without widgets: locating the help
// file, the "its:" URLs of its pages and the links inside them, loading
// pages with the fallback, and the popup's state (ThreatPopupModel over a
// ThreatPopupView). See docs/help.md.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "VXAdmin/help/help_links.h"
#include "platform/help/help_file.h"

namespace vxadmin::help {

inline constexpr char kThreatInfoFile[] = "ThreatInfo.chm";
inline constexpr char kHelpFile[] = "Help.chm";
// The page shown for a spyware the help file does not describe.
inline constexpr char kNoHelpPage[] = "\\html\\NoHelp.htm";
// The popup's width in pixels; its height is the owner's.
inline constexpr int kThreatPopupWidth = 168;

// ---------------------------------------------------------------------------
// Locating a help file

struct HelpSearch {
  // Windows path of the console program's folder. The running program's
  // folder when a drive of the host holds it, else the installation folder
  // (where an installation puts the program): see ConsoleProgramFolder.
  std::string program_folder;
  // The prompt of an hh.ini entry ("insert the disk ..."), with OK and
  // Cancel: true for OK. Null: as Cancel.
  std::function<bool(const std::string& prompt)> prompt;
};

// The Windows path of the running program's folder on the current host, or
// `installed_path` when no drive of the host holds the program.
std::string ConsoleProgramFolder(const std::string& installed_path);

// Looks for the help file `name`; the first place where a file exists wins:
//  1. `name` as given, against the current folder;
//  2. its file name (after the last backslash, slashes read as backslashes)
//     in the program folder;
//  3. the file name in the current folder;
//  4. the folder in the value named like the file under HKLM
//     "Software\Microsoft\Windows\HTML Help", + "\" + file name;
//  5. the shared Windows folder (HKLM "...\CurrentVersion\Setup" value
//     "SharedDir", else the Windows folder) + "\Help\" + file name;
//  6. the entry named like the file in section "files" of the Windows
//     folder's "hh.ini": "path[,prompt]" (fewer than 2 characters: none);
//     while the path names no file and there is a prompt, the prompt is
//     asked and the search ends when the file exists or it is cancelled.
// True with the full path in `full_path`; false (untouched) when none.
bool LocateHelpFile(std::string_view name, const HelpSearch& search, std::string* full_path);

// The message box text when the help file cannot be found.
std::string MissingHelpFileText(std::string_view name);

// ---------------------------------------------------------------------------
// Pages (their URLs and links: help_links.h)

// What a view shows: a page's bytes, or the error page naming a page that
// is neither in the file nor replaced by the fallback.
struct HelpDocument {
  ItsUrl url;
  std::string html;
  bool found = false;
};

// The pages of one help file, with the fallback page tried once in a row:
// a missing page shows the fallback; if that is missing too the error page
// (naming the fallback) stays, and the next missing page tries the
// fallback again.
class HelpPages {
 public:
  // Opens the file at the full Windows path. False (and closed) when it is
  // not a readable help file.
  bool Open(const std::string& full_path);
  bool IsOpen() const { return file_.IsOpen(); }
  // The located file's full path ("" until opened).
  const std::string& path() const { return file_.path(); }

  // ShowHelpPage: false, nothing to show, without an open file. Otherwise
  // true with the page, the fallback page or the error page in `document`.
  bool ShowHelpPage(std::string_view page, HelpDocument* document);
  // A resource of a shown page (a link resolved by ResolveHelpLink): false
  // when it is elsewhere, in another file or missing.
  bool LoadResource(const ItsUrl& base, std::string_view link, std::string* bytes) const;
  // Whether the page last asked for was missing, so that the fallback was
  // tried.
  bool fell_back() const { return fell_back_; }

 private:
  platform::HelpFile file_;
  bool fell_back_ = false;
};

// ---------------------------------------------------------------------------
// The popup

// The popup's place: over the owner's client area (in screen or any other
// common coordinates), `kThreatPopupWidth` wide, as high as the owner.
struct PopupPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PopupPlace&) const = default;
};
PopupPlace ThreatPopupPlace(int owner_left, int owner_top, int owner_height);

// The window side of the popup.
class ThreatPopupView {
 public:
  virtual ~ThreatPopupView() = default;
  // Makes the popup's window (the first hover over a row with a name).
  // False when none could be made: the hover then does nothing more.
  virtual bool CreatePopupWindow() = 0;
  virtual void SetPopupVisible(bool visible) = 0;
  // Watches for the pointer leaving the list while the popup may show.
  virtual void WatchPointer(bool on) = 0;
  virtual void ShowDocument(const HelpDocument& document) = 0;
  // The exclamation message box (a help file that cannot be found).
  virtual void ShowWarning(const std::string& text) = 0;
  // An OK/Cancel question (hh.ini's prompt): true for OK.
  virtual bool Confirm(const std::string& text) = 0;
};

// The popup's state: the row last hovered, the name on display, shown or
// hidden. The help file is located once, when the window is made; when it
// cannot be found the warning is shown once and the popup stays empty.
class ThreatPopupModel {
 public:
  // `view` must outlive the model. `search.prompt` is ignored: hh.ini's
  // prompt goes to the view.
  ThreatPopupModel(ThreatPopupView* view, HelpSearch search, std::string file_name = kThreatInfoFile);

  // The pointer is over `row` (-1: none) whose spy name column holds
  // `spy_name`. The same row with the same name, a negative row, an empty
  // name or the name on display change nothing more than the row last
  // hovered; another name shows its page.
  void ShowThreatInfo(int row, std::string_view spy_name);
  // The pointer left the list: the popup hides (it is kept) and the next
  // hover, even over the same row, shows its page again.
  void PointerLeft();

  int last_row() const { return last_row_; }
  const std::string& name_on_display() const { return name_on_display_; }
  bool created() const { return created_; }
  bool visible() const { return visible_; }
  const HelpPages& pages() const { return pages_; }
  // For the view's browser: the resources and links of the pages shown.
  HelpPages& pages() { return pages_; }

 private:
  void CreatePopup();

  ThreatPopupView* view_;
  HelpSearch search_;
  std::string file_name_;
  HelpPages pages_;
  int last_row_ = -1;
  std::string last_row_name_;  // the name the last hovered row held
  std::string name_on_display_;
  bool created_ = false;
  bool visible_ = false;
};

}  // namespace vxadmin::help
