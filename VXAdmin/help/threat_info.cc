/*
 * Shows the help page of the hovered spyware in a popup beside the log list. LocateHelpFile tries
 * a fixed series of places and stops at the first existing file; HelpPages opens that file and
 * reads pages from it, putting the fallback page or an escaped error page in place of a missing
 * one. ThreatPopupModel ties these to a ThreatPopupView: the first hover that shows a name makes
 * the window and locates the file. Later hovers load the page for the trimmed spy name.
 * PointerLeft resets the hover state so the next hover shows its page again.
 */
#include "VXAdmin/help/threat_info.h"

#include <vector>

#include "platform/file.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/system_info.h"

namespace vxadmin::help {
namespace {

constexpr char kHtmlHelpKey[] = "Software\\Microsoft\\Windows\\HTML Help";
constexpr char kSetupKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Setup";
// Buffer length handed to the profile read of the hh.ini entry.
constexpr size_t kMaxPath = 260;

bool Exists(const std::string& path) {
  // An empty path counts as missing without asking the file system.
  return !path.empty() && platform::GetFileAttributes(path) != platform::kInvalidFileAttributes;
}

// The folder `folder` + "\" + `name` (no doubled backslash).
std::string Join(const std::string& folder, std::string_view name) {
  // An empty folder gives an empty path, which Exists rejects, so a candidate built on an absent
  // folder is skipped.
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.back() != '\\') path += '\\';
  return path + std::string(name);
}

std::string ReadHklmString(const char* key_name, std::string_view value) {
  platform::RegKey key;
  // Any failure to open or read yields "", which callers treat as no value.
  if (key.Open(platform::RootKey::kLocalMachine, key_name, platform::kKeyRead) != 0) return {};
  std::string text;
  if (key.ReadString(value, &text) != 0) return {};
  return text;
}

std::string ErrorPage(const ItsUrl& url) {
  std::string page;
  // Escapes <, > and & so the page name shows as text, not markup.
  for (char c : url.page) {
    if (c == '<') page += "&lt;";
    else if (c == '>') page += "&gt;";
    else if (c == '&') page += "&amp;";
    else page += c;
  }
  return "<html><head><title>Page not found</title></head><body style=\"font-family: sans-serif; font-size: 9pt\">"
         "<p><b>This page is not in the help file.</b></p><p>" +
         page + "</p></body></html>";
}

}  // namespace

std::string ConsoleProgramFolder(const std::string& installed_path) {
  platform::Host* host = platform::Host::Current();
  std::string folder;
  if (host) folder = platform::RealToWindowsPath(*host, platform::CurrentProgramFolder());
  // Falls back to `installed_path` when there is no current host or the conversion gives "".
  return folder.empty() ? installed_path : folder;
}

bool LocateHelpFile(std::string_view name, const HelpSearch& search, std::string* full_path) {
  if (name.empty()) return false;
  std::string slashed(name);
  // Slashes become backslashes before the file name is cut out: "docs/help/ThreatInfo.chm" gives
  // "ThreatInfo.chm". The first candidate still uses `name` unchanged.
  for (char& c : slashed)
    if (c == '/') c = '\\';
  size_t backslash = slashed.rfind('\\');
  std::string file_name = backslash == std::string::npos ? slashed : slashed.substr(backslash + 1);

  // The order of this list is the search order, and the first existing entry wins.
  std::vector<std::string> candidates = {
      platform::GetFullPathName(name),
      Join(search.program_folder, file_name),
      platform::GetFullPathName(file_name),
  };
  std::string registered = ReadHklmString(kHtmlHelpKey, file_name);
  if (!registered.empty()) candidates.push_back(Join(registered, file_name));
  std::string shared = ReadHklmString(kSetupKey, "SharedDir");
  if (shared.empty()) shared = platform::GetWindowsDirectory();
  // Joining twice gives shared + "\Help\" + file name without doubled backslashes.
  candidates.push_back(Join(Join(shared, "Help"), file_name));
  for (const std::string& candidate : candidates) {
    if (Exists(candidate)) {
      *full_path = platform::GetFullPathName(candidate);
      return true;
    }
  }

  std::string entry = platform::GetPrivateProfileString("files", file_name, "", kMaxPath,
                                                        Join(platform::GetWindowsDirectory(), "hh.ini"));
  // The default "" and any one-character entry both count as no entry.
  if (entry.size() < 2) return false;
  size_t comma = entry.find(',');
  std::string path = entry.substr(0, comma);
  // "D:\x.chm,Insert the disk" splits into path "D:\x.chm" and prompt "Insert the disk"; with no
  // comma the whole entry is the path and there is no prompt.
  std::string prompt = comma == std::string::npos ? std::string() : entry.substr(comma + 1);
  // Each OK re-checks the path. An empty prompt, a null callback or Cancel ends with false and
  // leaves `full_path` untouched.
  while (!Exists(path)) {
    if (prompt.empty() || !search.prompt || !search.prompt(prompt)) return false;
  }
  *full_path = platform::GetFullPathName(path);
  return true;
}

std::string MissingHelpFileText(std::string_view name) {
  return "The help file \"" + std::string(name) +
         "\" could not be found or read.\n\nDescriptions of spyware cannot be shown until it is restored "
         "to the console's installation folder.";
}

bool HelpPages::Open(const std::string& full_path) {
  platform::HelpFile file;
  if (!file.Open(full_path)) {
    // A failed open also closes the file opened before, so pages are never read from a stale file.
    file_.Close();
    return false;
  }
  file_ = std::move(file);
  fell_back_ = false;
  return true;
}

bool HelpPages::ShowHelpPage(std::string_view page, HelpDocument* document) {
  if (!file_.IsOpen()) return false;
  HelpDocument shown;
  shown.url = {file_.path(), std::string(page)};
  // An empty page name counts as missing without a read.
  shown.found = !page.empty() && file_.Read(page, &shown.html);
  fell_back_ = !shown.found;
  if (fell_back_) {
    // The fallback is tried once: when it is missing too, the error page
    // stays rather than the fallback being asked for again and again.
    shown.url.page = kNoHelpPage;
    shown.found = file_.Read(kNoHelpPage, &shown.html);
    // By now `shown.url.page` is the fallback, so the error page names the fallback page.
    if (!shown.found) shown.html = ErrorPage(shown.url);
  }
  *document = std::move(shown);
  return true;
}

bool HelpPages::LoadResource(const ItsUrl& base, std::string_view link, std::string* bytes) const {
  ItsUrl url;
  if (!file_.IsOpen() || !ResolveHelpLink(base, link, &url)) return false;
  // Windows paths name the same file whatever their letter case.
  if (!platform::EqualsIgnoreCase(platform::GetFullPathName(url.file), file_.path())) return false;
  return file_.Read(url.page, bytes);
}

PopupPlace ThreatPopupPlace(int owner_left, int owner_top, int owner_height) {
  return {owner_left, owner_top, kThreatPopupWidth, owner_height};
}

ThreatPopupModel::ThreatPopupModel(ThreatPopupView* view, HelpSearch search, std::string file_name)
    : view_(view), search_(std::move(search)), file_name_(std::move(file_name)) {
  // Replaces any prompt passed in, so the hh.ini question is asked through the view's Confirm.
  search_.prompt = [this](const std::string& prompt) { return view_->Confirm(prompt); };
}

void ThreatPopupModel::CreatePopup() {
  // When the window cannot be made, `created_` stays false and the next new name tries again.
  if (!view_->CreatePopupWindow()) return;
  created_ = true;
  std::string path;
  if (!LocateHelpFile(file_name_, search_, &path) || !pages_.Open(path))
    view_->ShowWarning(MissingHelpFileText(file_name_));
}

void ThreatPopupModel::ShowThreatInfo(int row, std::string_view spy_name) {
  std::string name = platform::TrimBlanks(spy_name);
  // The same row still holding the same spyware: nothing new. (A row whose
  // content changed, after the list was shown again or sorted, is new.)
  if (row < 0 || (row == last_row_ && name == last_row_name_)) return;
  last_row_ = row;
  last_row_name_ = name;
  // The row and its name are recorded above even when nothing new is shown.
  if (name.empty() || name == name_on_display_) return;
  name_on_display_ = name;
  if (!created_) {
    CreatePopup();
    if (!created_) return;
  }
  view_->WatchPointer(true);
  HelpDocument document;
  // The popup is made visible even when no document could be given to it.
  if (pages_.ShowHelpPage(ThreatPagePath(name), &document)) view_->ShowDocument(document);
  view_->SetPopupVisible(true);
  visible_ = true;
}

void ThreatPopupModel::PointerLeft() {
  if (created_) {
    view_->WatchPointer(false);
    view_->SetPopupVisible(false);
  }
  visible_ = false;
  // Clearing all of these lets the next hover, even over the same row and name, show the page
  // again.
  name_on_display_.clear();
  last_row_ = -1;
  last_row_name_.clear();
}

}  // namespace vxadmin::help
