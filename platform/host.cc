/*
 * Reads a host root's host.ini into a Host, writes a new root with default settings and its
 * Windows folder tree, and tracks which Host the process uses. Load normalises the root, parses
 * the ini, and fills the drives, the two folder tables, the users and the remote host map, using
 * built-in defaults for missing keys or sections. Create writes host.ini only when it is absent,
 * then calls Load on the result, so the folder tree comes from the same parsed values a later Load
 * sees. Current prefers a host set by ScopedHost over the one loaded once from VX_HOST_ROOT.
 */
#include "platform/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_replace.h"
#include "platform/ini_file.h"
#include "platform/strings.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Written only by ScopedHost. It is atomic so Current can read it from any thread, but the scope
// it sets covers the whole process.
std::atomic<Host*> g_scoped_host{nullptr};

// One row of the default known-folder table. Load files rows whose path holds %PROFILE% as
// per-user folders and the rest as per-machine folders.
struct FolderDefault {
  int id;
  const char* path;  // %PROFILE% stands for the account's profile folder
};

// The classic per-machine and per-user folder layout.
constexpr FolderDefault kFolderDefaults[] = {
    {kFolderDesktop, "%PROFILE%\\Desktop"},
    {kFolderDesktopDirectory, "%PROFILE%\\Desktop"},
    {kFolderPersonal, "%PROFILE%\\My Documents"},
    {kFolderFavorites, "%PROFILE%\\Favorites"},
    {kFolderCommonPrograms, "C:\\Documents and Settings\\All Users\\Start Menu\\Programs"},
    {kFolderCommonDesktop, "C:\\Documents and Settings\\All Users\\Desktop"},
    {kFolderAppData, "%PROFILE%\\Application Data"},
    {kFolderLocalAppData, "%PROFILE%\\Local Settings\\Application Data"},
    {kFolderInternetCache, "%PROFILE%\\Local Settings\\Temporary Internet Files"},
    {kFolderCookies, "%PROFILE%\\Cookies"},
    {kFolderHistory, "%PROFILE%\\Local Settings\\History"},
    {kFolderCommonAppData, "C:\\Documents and Settings\\All Users\\Application Data"},
    {kFolderWindows, "C:\\WINDOWS"},
    {kFolderSystem, "C:\\WINDOWS\\system32"},
    {kFolderProgramFiles, "C:\\Program Files"},
    {kFolderMyPictures, "%PROFILE%\\My Documents\\My Pictures"},
    {kFolderProfile, "%PROFILE%"},
    {kFolderProgramFilesCommon, "C:\\Program Files\\Common Files"},
    {kFolderCommonDocuments, "C:\\Documents and Settings\\All Users\\Documents"},
    {kFolderCommonAdminTools,
     "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Administrative Tools"},
    {kFolderAdminTools, "%PROFILE%\\Start Menu\\Programs\\Administrative Tools"},
};

// Folders that Create makes inside every profile: SYSTEM, each configured user and All Users. Each
// is relative to the profile's Windows path.
constexpr const char* kProfileSubfolders[] = {
    "Application Data",
    "Cookies",
    "Desktop",
    "Favorites",
    "Local Settings\\Application Data",
    "Local Settings\\History",
    "Local Settings\\Temporary Internet Files",
    "My Documents\\My Pictures",
    "Start Menu\\Programs\\Administrative Tools",
};

// Prefix that Create uses for each user's SID; the user's number is appended after a dash.
constexpr const char* kMachineSid = "S-1-5-21-1004336348-1177238915-682003330";

// Formats a folder id as a [folders] key: 0x1A gives "0x1A" and 5 gives "0x05". Load reads it back
// with strtol base 0, which accepts the 0x prefix.
std::string HexId(int id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", id);
  return buf;
}

// Matches host.ini's drive type words case-insensitively. On any other text it returns false and
// leaves *type untouched.
bool ParseDriveType(const std::string& text, DriveType* type) {
  static const std::pair<const char*, DriveType> kTypes[] = {
      {"fixed", DriveType::kFixed},     {"removable", DriveType::kRemovable},
      {"cdrom", DriveType::kCdrom},     {"remote", DriveType::kRemote},
      {"ramdisk", DriveType::kRamdisk}, {"unknown", DriveType::kUnknown},
  };
  for (const auto& [name, t] : kTypes) {
    if (EqualsIgnoreCase(text, name)) {
      *type = t;
      return true;
    }
  }
  return false;
}

// Real folder of a Windows path on one of `drives` (lexical, no lookup).
std::string RealFolder(const std::vector<Drive>& drives, const std::string& win) {
  // Only text that starts with "X:" maps. Anything else yields empty, and Create then skips that
  // path.
  if (win.size() < 2 || win[1] != ':') return {};
  for (const auto& d : drives) {
    if (d.letter == ToUpperAscii(win[0])) {
      // With C mapped to /h/C, "C:\WINDOWS\Temp" leaves rest "\WINDOWS\Temp", which becomes
      // "/WINDOWS/Temp" and then "/h/C/WINDOWS/Temp". A drive whose real folder is empty (mapped
      // to /) gives "/WINDOWS/Temp".
      std::string rest = win.substr(2);
      for (char& c : rest)
        if (c == '\\') c = '/';
      return d.real + rest;
    }
  }
  return {};
}

std::string ReadFileText(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Text for writing a drive type. kNoRootDir prints "none"; kUnknown and any value outside the enum
// fall through to "unknown".
const char* DriveTypeName(DriveType type) {
  switch (type) {
    case DriveType::kFixed: return "fixed";
    case DriveType::kRemovable: return "removable";
    case DriveType::kCdrom: return "cdrom";
    case DriveType::kRemote: return "remote";
    case DriveType::kRamdisk: return "ramdisk";
    case DriveType::kNoRootDir: return "none";
    case DriveType::kUnknown: break;
  }
  return "unknown";
}

std::unique_ptr<Host> Host::Load(const std::string& root_in, std::string* error) {
  std::error_code ec;
  // The root is made absolute and lexically normal so that root_ and the drive folders built from
  // it are comparable. Trailing slashes are stripped, but a lone "/" is kept.
  std::string root = fs::absolute(root_in, ec).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  bool ok = false;
  std::string text = ReadFileText(root + "/host.ini", &ok);
  if (!ok) {
    if (error) *error = root + "/host.ini: cannot be read (is this a host root? create one with 'vxhost create')";
    return nullptr;
  }
  IniFile ini;
  std::string why;
  if (!ini.Parse(text, &why)) {
    if (error) *error = root + "/host.ini: " + why;
    return nullptr;
  }
  std::unique_ptr<Host> h(new Host());
  h->root_ = root;
  // Every [host] key has a default, so a host.ini without a [host] section still loads. The system
  // and temp dirs default under windows_dir: windows_dir "D:\WIN" gives "D:\WIN\system32".
  h->name_ = ToUpperAscii(ini.Value("host", "name", "PC1"));
  h->windows_dir_ = ini.Value("host", "windows_dir", "C:\\WINDOWS");
  h->system_dir_ = ini.Value("host", "system_dir", h->windows_dir_ + "\\system32");
  h->temp_dir_ = ini.Value("host", "temp_dir", h->windows_dir_ + "\\Temp");
  h->short_date_ = ini.Value("host", "short_date", "M/d/yyyy");
  // The port is read as decimal; text that is not a number yields 0.
  h->port_ = static_cast<uint16_t>(std::strtoul(ini.Value("host", "port", "0").c_str(), nullptr, 10));

  if (const IniSection* s = ini.Find("drives")) {
    for (const auto& [letter, value] : s->entries) {
      // Each [drives] key must be a single letter. Its value is "type[, real folder]".
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
        if (error) *error = root + "/host.ini: drive '" + letter + "' is not a letter";
        return nullptr;
      }
      Drive d;
      d.letter = ToUpperAscii(letter[0]);
      auto parts = Split(value, ',');
      if (!ParseDriveType(TrimBlanks(parts[0]), &d.type)) {
        if (error) *error = root + "/host.ini: drive " + letter + ": unknown type '" + parts[0] + "'";
        return nullptr;
      }
      // Without a real folder, the drive maps to a folder named by its letter under the root: "D =
      // removable" gives <root>/D. A relative real folder is also placed under the root.
      std::string real = parts.size() > 1 ? TrimBlanks(parts[1]) : std::string(1, d.letter);
      if (real.empty() || real[0] != '/') real = root + "/" + real;
      d.real = fs::path(real).lexically_normal().string();
      while (d.real.size() > 1 && d.real.back() == '/') d.real.pop_back();
      if (d.real == "/") d.real.clear();  // "C: -> /": paths append "/..." themselves
      h->drives_.push_back(d);
    }
  }
  // Guarantees at least drive C, so the default "C:\..." folders can be mapped by RealFolder.
  if (h->drives_.empty()) h->drives_.push_back(Drive{'C', DriveType::kFixed, root + "/C"});

  // Built-in defaults go in first, and [folders] entries override them below.
  for (const auto& f : kFolderDefaults) {
    std::string p = f.path;
    if (p.find("%PROFILE%") != std::string::npos)
      h->user_folders_[f.id] = p;
    else
      h->machine_folders_[f.id] = p;
  }
  // Windows and System follow the [host] dirs instead of the table. A [folders] entry for those
  // ids still wins because it is applied afterwards.
  h->machine_folders_[kFolderWindows] = h->windows_dir_;
  h->machine_folders_[kFolderSystem] = h->system_dir_;
  if (const IniSection* s = ini.Find("folders")) {
    for (const auto& [key, value] : s->entries) {
      // Base 0 makes "0x1A" and "26" the same id. The id is erased from both maps first, so an
      // entry that moves between per-machine and per-user is never left in both, where
      // FolderPath's machine-first lookup would hide it.
      int id = static_cast<int>(std::strtol(key.c_str(), nullptr, 0));
      h->machine_folders_.erase(id);
      h->user_folders_.erase(id);
      if (value.find("%PROFILE%") != std::string::npos)
        h->user_folders_[id] = value;
      else
        h->machine_folders_[id] = value;
    }
  }

  if (const IniSection* s = ini.Find("users")) {
    for (const auto& [name, value] : s->entries) {
      // The value is "SID[, profile[, group+group...]]". A missing profile defaults to Documents
      // and Settings plus the user name, and blank group names are dropped.
      auto parts = Split(value, ',');
      UserAccount u;
      u.name = name;
      u.sid = TrimBlanks(parts[0]);
      u.profile = parts.size() > 1 ? TrimBlanks(parts[1])
                                   : "C:\\Documents and Settings\\" + name;
      if (parts.size() > 2) {
        for (auto& g : Split(parts[2], '+')) {
          std::string t = TrimBlanks(g);
          if (!t.empty()) u.groups.push_back(t);
        }
      }
      h->users_.push_back(u);
    }
  }
  // SYSTEM is kept apart from users_. FindUser and FindUserBySid check it first, so a configured
  // user named SYSTEM is never returned by name.
  h->system_account_ = UserAccount{"SYSTEM", "S-1-5-18",
                                   h->system_dir_ + "\\config\\systemprofile",
                                   {"Administrators"}};
  if (const IniSection* s = ini.Find("hosts")) {
    // Keys are upper-cased, the same way as the computer name.
    for (const auto& [name, addr] : s->entries) h->host_map_[ToUpperAscii(name)] = addr;
  }
  return h;
}

bool Host::Create(const std::string& root_in, const HostOptions& options, std::string* error) {
  std::error_code ec;
  std::string root = fs::absolute(root_in, ec).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  fs::create_directories(root, ec);
  if (ec) {
    if (error) *error = root + ": cannot create folder: " + ec.message();
    return false;
  }
  std::string ini_path = root + "/host.ini";
  // An existing host.ini is kept untouched, so options only shape a new root. The folder tree
  // below is still created from whatever the file holds.
  if (!fs::exists(ini_path)) {
    IniFile ini;
    ini.Set("host", "name", ToUpperAscii(options.name));
    ini.Set("host", "port", std::to_string(options.port));
    ini.Set("host", "windows_dir", "C:\\WINDOWS");
    ini.Set("host", "system_dir", "C:\\WINDOWS\\system32");
    ini.Set("host", "temp_dir", "C:\\WINDOWS\\Temp");
    ini.Set("host", "short_date", "M/d/yyyy");
    std::vector<std::string> drives = options.drives;
    if (drives.empty()) drives.push_back("C=fixed");
    // Each entry is LETTER[=TYPE[:real]]. "d" is written as D = "fixed, D", and "E=cdrom:/mnt/cd"
    // as E = "cdrom, /mnt/cd". The type text is written as given, not normalised.
    for (const auto& drive_entry : drives) {
      auto eq = drive_entry.find('=');
      std::string letter = ToUpperAscii(drive_entry.substr(0, eq));
      std::string rest = eq == std::string::npos ? "fixed" : drive_entry.substr(eq + 1);
      std::string type = rest, real = letter;
      if (auto colon = rest.find(':'); colon != std::string::npos) {
        type = rest.substr(0, colon);
        real = rest.substr(colon + 1);
      }
      DriveType t;
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])) ||
          !ParseDriveType(type, &t)) {
        if (error) *error = "bad drive '" + drive_entry + "' (expected LETTER=TYPE or LETTER=TYPE:/real/folder)";
        return false;
      }
      ini.Set("drives", letter, type + ", " + real);
    }
    std::vector<std::string> users = options.users;
    if (users.empty()) users.push_back("Administrator:Administrators");
    int rid = 1000;
    for (const auto& user_entry : users) {
      auto colon = user_entry.find(':');
      std::string name = user_entry.substr(0, colon);
      std::string groups = colon == std::string::npos ? "" : user_entry.substr(colon + 1);
      // Administrator (any case) gets number 500 and the Administrators group. Other users take
      // numbers from 1000 upward and default to Users. So {"Administrator", "bob", "ann:Admins"}
      // give -500, -1000 and -1001.
      if (groups.empty()) groups = EqualsIgnoreCase(name, "Administrator") ? "Administrators" : "Users";
      int user_rid = EqualsIgnoreCase(name, "Administrator") ? 500 : rid++;
      ini.Set("users", name,
              std::string(kMachineSid) + "-" + std::to_string(user_rid) +
                  ", C:\\Documents and Settings\\" + name + ", " + groups);
    }
    // Every default folder is written out, so the file shows the whole table for editing.
    for (const auto& f : kFolderDefaults) ini.Set("folders", HexId(f.id), f.path);
    ini.Get("hosts");
    std::string text =
        "; Emulated PC. Drives map letters to real folders (relative to this root);\n"
        "; folders are the known-folder table (%PROFILE% = the account's profile);\n"
        "; users are name = SID, profile, groups; hosts maps remote names to address:port.\n" +
        ini.Serialize();
    if (!ReplaceFileAtomically(ini_path, text)) {
      if (error) *error = ini_path + ": cannot be written";
      return false;
    }
  }
  // Reading the file back through Load checks it and yields the same drive and folder values a
  // later run will use.
  std::unique_ptr<Host> h = Load(root, error);
  if (!h) return false;

  // Windows paths to create: the system dirs, every per-machine folder, then each profile and its
  // standard subfolders.
  std::vector<std::string> folders = {h->windows_dir_, h->system_dir_, h->temp_dir_,
                                      h->system_dir_ + "\\config\\systemprofile"};
  for (const auto& [id, path] : h->machine_folders_) folders.push_back(path);
  std::vector<const UserAccount*> accounts = {&h->system_account_};
  for (const auto& u : h->users_) accounts.push_back(&u);
  UserAccount all_users{"All Users", "", "C:\\Documents and Settings\\All Users", {}};
  accounts.push_back(&all_users);
  for (const UserAccount* u : accounts) {
    folders.push_back(u->profile);
    for (const char* sub : kProfileSubfolders) folders.push_back(u->profile + "\\" + sub);
  }
  // Drive roots are created first. An empty real folder means the drive is "/".
  for (const auto& d : h->drives_) fs::create_directories(d.real.empty() ? "/" : d.real, ec);
  for (const auto& win : folders) {
    std::string real = RealFolder(h->drives_, win);
    // Paths on letters that have no drive are skipped rather than treated as failures.
    if (real.empty()) continue;
    fs::create_directories(real, ec);
    if (ec) {
      if (error) *error = real + ": cannot create folder: " + ec.message();
      return false;
    }
  }
  // Runtime folders for pipes, objects and TLS files get mode 0700, so only the owner can use
  // them.
  for (const char* dir : {"/run", "/run/pipe", "/run/obj", "/tls"}) {
    fs::create_directories(root + dir, ec);
    ::chmod((root + dir).c_str(), 0700);
  }
  return true;
}

// A ScopedHost always wins. Otherwise VX_HOST_ROOT is loaded on the first call that gets this far,
// and that result, null included, is kept for the whole process. Later changes to the variable are
// not seen, and a failed load is not retried.
Host* Host::Current() {
  if (Host* scoped = g_scoped_host.load()) return scoped;
  static Host* env_host = []() -> Host* {
    const char* root = std::getenv("VX_HOST_ROOT");
    if (!root || !*root) return nullptr;
    std::string error;
    return Load(root, &error).release();  // lives as long as the process
  }();
  return env_host;
}

const Drive* Host::FindDrive(char letter) const {
  // Letters are compared upper-cased, so 'c' finds drive C.
  for (const auto& d : drives_)
    if (d.letter == ToUpperAscii(letter)) return &d;
  return nullptr;
}

const UserAccount* Host::FindUser(const std::string& name) const {
  if (EqualsIgnoreCase(name, "SYSTEM")) return &system_account_;
  for (const auto& u : users_)
    if (EqualsIgnoreCase(u.name, name)) return &u;
  return nullptr;
}

const UserAccount* Host::FindUserBySid(const std::string& sid) const {
  if (sid == system_account_.sid) return &system_account_;
  for (const auto& u : users_)
    if (u.sid == sid) return &u;
  return nullptr;
}

// A bare kFolderFlagCreate maps to the desktop. Per-machine folders are checked before per-user
// ones. For example, AppData with profile "C:\Documents and Settings\bob" gives "C:\Documents and
// Settings\bob\Application Data".
std::string Host::FolderPath(int id, const UserAccount& account) const {
  if (id == kFolderFlagCreate) id = kFolderDesktop;
  if (auto it = machine_folders_.find(id); it != machine_folders_.end()) return it->second;
  if (auto it = user_folders_.find(id); it != user_folders_.end())
    return ReplaceAll(it->second, "%PROFILE%", account.profile);
  return {};
}

// An unknown VX_ACCOUNT name falls through without failing. Then SYSTEM is used when
// VX_SERVICE_CHANNEL is set or no users exist; otherwise the first [users] entry is used.
const UserAccount& Host::CurrentAccount() const {
  const char* name = std::getenv("VX_ACCOUNT");
  if (name && *name) {
    if (const UserAccount* u = FindUser(name)) return *u;
  }
  const char* channel = std::getenv("VX_SERVICE_CHANNEL");
  if ((channel && *channel) || users_.empty()) return system_account_;
  return users_.front();
}

// make runs while ext_mu_ is held, so it must not call GetOrCreateExtension on the same host. If
// make returns null, that null is stored and the next call tries again. This code never removes
// entries, so a returned pointer lasts as long as the host.
Host::Extension* Host::GetOrCreateExtension(
    const std::string& key, const std::function<std::unique_ptr<Extension>()>& make) const {
  std::lock_guard<std::mutex> lock(ext_mu_);
  auto& slot = extensions_[key];
  if (!slot) slot = make();
  return slot.get();
}

// Each scope saves the host it replaced and puts it back on destruction. Nested scopes therefore
// unwind correctly when destroyed in reverse order.
ScopedHost::ScopedHost(Host* host) : previous_(g_scoped_host.exchange(host)) {}
ScopedHost::~ScopedHost() { g_scoped_host.store(previous_); }

}  // namespace platform
