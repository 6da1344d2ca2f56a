/*
 * Resolves folder macros such as "%SYSDIR%" in definition strings to this machine's folders. The
 * constructor asks the host once for every macro's folder, for the current account, and derives
 * %ROOT% from the program files folder. Expand replaces each macro in a string with its cached
 * folder, and FolderOf returns a single cached folder. A folder the host cannot supply, or one 260
 * characters or longer, expands to the empty string.
 */
#include "VXAgent/engine/path_expander.h"

#include "platform/host.h"
#include "platform/strings.h"

namespace engine {
namespace {

// A path of 260 or more characters leaves no room for the terminator, so GetFolderPath rejects it.
constexpr size_t kFolderBuffer = 260;  // MAX_PATH, terminator included
// Marks the one table entry the constructor does not ask the host about; its slot is filled from
// the program files path instead.
constexpr int kRootMacro = -1;

// An entry's position is its index into folders_, so IndexOf, Expand and FolderOf depend on this
// order. Expand also substitutes the macros in this order.
const std::array<CPathExpander::Macro, CPathExpander::kMacroCount> kMacros = {{
    {"%ADMINTOOLS%", platform::kFolderAdminTools},
    {"%COMMON_ADMINTOOLS%", platform::kFolderCommonAdminTools},
    {"%APPDATA%", platform::kFolderAppData},
    {"%COMMON_APPDATA%", platform::kFolderCommonAppData},
    {"%COMMON_DOCUMENTS%", platform::kFolderCommonDocuments},
    {"%COOKIES%", platform::kFolderCookies},
    {"%FLAG_CREATE%", platform::kFolderFlagCreate},
    {"%HISTORY%", platform::kFolderHistory},
    {"%INTERNET_CACHE%", platform::kFolderInternetCache},
    {"%LOCAL_APPDATA%", platform::kFolderLocalAppData},
    {"%MYPICTURES%", platform::kFolderMyPictures},
    {"%PERSONAL%", platform::kFolderPersonal},
    {"%PFDIR%", platform::kFolderProgramFiles},
    {"%PROGRAM_FILES_COMMON%", platform::kFolderProgramFilesCommon},
    {"%SYSDIR%", platform::kFolderSystem},
    {"%WINDIR%", platform::kFolderWindows},
    {"%PROFILE%", platform::kFolderProfile},
    {"%COMMON_PROGRAMS%", platform::kFolderCommonPrograms},
    {"%FAVORITES%", platform::kFolderFavorites},
    {"%COMMON_DESKTOP%", platform::kFolderCommonDesktop},
    {"%ROOT%", kRootMacro},
}};

// Linear search by exact name. An unknown macro returns kMacros.size(), which FolderOf treats as
// no match.
size_t IndexOf(std::string_view macro) {
  for (size_t i = 0; i < kMacros.size(); ++i)
    if (macro == kMacros[i].name) return i;
  return kMacros.size();
}

}  // namespace

const std::array<CPathExpander::Macro, CPathExpander::kMacroCount>& CPathExpander::Macros() {
  return kMacros;
}

CPathExpander::CPathExpander() {
  for (size_t i = 0; i < kMacros.size(); ++i)
    if (kMacros[i].folder_id != kRootMacro) folders_[i] = GetFolderPath(kMacros[i].folder_id);
  // %ROOT% is the drive of the program files folder ("C:").
  const std::string& pf = folders_[IndexOf("%PFDIR%")];
  // "C:\Program Files" has its colon at 1, giving "C:". A path without a colon leaves %ROOT%
  // empty.
  size_t colon = pf.find(':');
  folders_[IndexOf("%ROOT%")] = colon == std::string::npos ? std::string() : pf.substr(0, colon + 1);
}

CPathExpander::~CPathExpander() = default;

std::string CPathExpander::GetFolderPath(int folder_id) {
  const platform::Host* host = platform::Host::Current();
  // Without a host every macro expands to the empty string.
  if (!host) return {};
  std::string path = host->FolderPath(folder_id, host->CurrentAccount());
  if (path.size() >= kFolderBuffer) return {};
  return path;
}

void CPathExpander::Expand(std::string& path) const {
  // Quick exit for the common definition without any macro.
  if (path.find('%') == std::string::npos) return;
  // In place: the definitions of a database are expanded by the hundred
  // thousand, and most hold one macro.
  for (size_t i = 0; i < kMacros.size(); ++i) {
    const std::string_view name = kMacros[i].name;
    const std::string& folder = folders_[i];
    // The next search starts after the inserted folder. A folder whose own text contains the macro
    // is therefore not replaced again, which would otherwise loop forever. For "%WINDIR%\x" with
    // "C:\WINDOWS", the search resumes at position 10.
    for (size_t hit = path.find(name); hit != std::string::npos;
         hit = path.find(name, hit + folder.size()))
      path.replace(hit, name.size(), folder);
  }
}

const std::string& CPathExpander::FolderOf(std::string_view macro) const {
  // A static empty string lets an unknown macro still be returned by reference.
  static const std::string kEmpty;
  size_t i = IndexOf(macro);
  return i < folders_.size() ? folders_[i] : kEmpty;
}

}  // namespace engine
