/*
 * Translates Windows-style path text into host paths and back. ParseWindowsPath turns text into a
 * WindowsPath (drive, UNC share or pipe), applying "." and ".." and completing rooted or relative
 * text from a process-wide current directory kept under a mutex. WrittenPath and ResolvePath map a
 * drive's components onto that drive's real root. When the exact path is missing, ResolvePath
 * lists each folder to match a component ignoring case or by its generated short name.
 * RealToWindowsPath goes the other way by longest matching drive root, and WildcardMatch gives
 * DOS-style pattern matching.
 */
#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/internal/path_internal.h"
#include "platform/strings.h"

namespace platform {
namespace {

// The process's current directory (empty until first asked for or set).
// Never destroyed: detached threads may ask for it while the process exits.
struct CurrentDirectory {
  std::mutex mu;
  std::string path;
};
CurrentDirectory& Cwd() {
  static CurrentDirectory* cwd = new CurrentDirectory;
  return *cwd;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool ValidComponent(std::string_view c, bool wildcards) {
  for (char ch : c) {
    unsigned char u = static_cast<unsigned char>(ch);
    // Control characters (below 32) are never allowed in a component.
    if (u < 32) return false;
    switch (ch) {
      case '<': case '>': case '|': case '"': case ':':
        return false;
      case '*': case '?':
        if (!wildcards) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// Splits `rest` at either slash and applies "." and ".." to `out`.
bool AppendComponents(std::string_view rest, bool wildcards, std::vector<std::string>* out) {
  // One slot per separator plus one bounds the components added: "a/b/c" has 2 separators and at
  // most 3 components.
  out->reserve(out->size() + 1 + std::count_if(rest.begin(), rest.end(), IsSep));
  size_t pos = 0;
  // Using <= runs one last pass after the final separator, so "a\b" yields "b" and a trailing
  // separator yields an empty component, which is skipped.
  while (pos <= rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !IsSep(rest[end])) ++end;
    std::string_view c = rest.substr(pos, end - pos);
    pos = end + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // ".." at the root is dropped rather than failing, so "C:\..\x" becomes C:\x.
      if (!out->empty()) out->pop_back();
      continue;
    }
    // Windows drops trailing dots and blanks of a component.
    std::string comp(c);
    while (comp.size() > 1 && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
    if (!ValidComponent(comp, wildcards)) return false;
    out->push_back(std::move(comp));
  }
  return true;
}

// Accepts a base of 1 to 8 characters with at most one dot and an extension of up to 3, in any
// case: "readme.txt" passes, while "a.b.c" and ".profile" (empty base) do not.
bool IsValid83(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) return false;
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (char c : name) {
    if (c == ' ' || c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']') return false;
  }
  return true;
}

// Names with the same key compete for ordinals in LookupComponent. Example: "My Long File.text"
// loses its blanks, splits at the last dot and gives "MYLONG|TEX".
std::string ShortKey(std::string_view long_name) {
  // Base and extension as the short name uses them, without the ordinal.
  std::string s;
  for (char c : long_name)
    if (c != ' ') s += c;
  while (!s.empty() && s[0] == '.') s.erase(0, 1);
  size_t dot = s.rfind('.');
  std::string base = dot == std::string::npos ? s : s.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  std::string b;
  for (char c : base) {
    // Inner dots of the base vanish: "a.b.c" has base "a.b", which becomes "AB".
    if (c == '.') continue;
    if (c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']') c = '_';
    b += ToUpperAscii(c);
  }
  std::string e;
  for (char c : ext) {
    if (c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']') c = '_';
    e += ToUpperAscii(c);
  }
  if (b.size() > 6) b.resize(6);
  if (e.size() > 3) e.resize(3);
  return b + "|" + e;
}

// Finds the stored name in `dir` for component `comp`: exact, then ignoring
// case, then as a short name. Empty when nothing matches.
std::string LookupComponent(const std::string& dir, const std::string& comp) {
  // An empty dir is a drive whose real root is the host root.
  DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return {};
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  // Sorting fixes ordinals regardless of readdir order, and picks the first spelling when several
  // names differ only in case.
  std::sort(names.begin(), names.end());
  for (const auto& n : names)
    if (EqualsIgnoreCase(n, comp)) return n;
  // Only a component holding '~' can be a generated short name.
  if (comp.find('~') == std::string::npos) return {};
  std::map<std::string, int> ordinals;
  for (const auto& n : names) {
    // Names already valid as 8.3 take no ordinal, so they never shift the numbers of long names.
    if (IsValid83(n)) continue;
    // Example: "Program Data" sorts before "Program Files", both have key "PROGRA|", so they get
    // PROGRA~1 and PROGRA~2.
    int ordinal = ++ordinals[ShortKey(n)];
    if (EqualsIgnoreCase(ShortName(n, ordinal), comp)) return n;
  }
  return {};
}

bool Exists(const std::string& real) {
  struct stat st;
  // lstat, so a dangling symbolic link still counts as present.
  return ::lstat(real.empty() ? "/" : real.c_str(), &st) == 0;
}

}  // namespace

// A drive root prints as "C:\", a share root as "\\host\share" with no trailing separator, and an
// invalid path as empty text.
std::string WindowsPath::ToString() const {
  std::string out;
  switch (kind) {
    case PathKind::kInvalid:
      return {};
    case PathKind::kLocal:
      out = std::string(1, drive) + ":";
      if (components.empty()) return out + "\\";
      break;
    case PathKind::kLocalPipe:
      return "\\\\.\\pipe\\" + pipe_name;
    case PathKind::kRemotePipe:
      return "\\\\" + host + "\\pipe\\" + pipe_name;
    case PathKind::kUnc:
      out = "\\\\" + host + "\\" + share;
      break;
  }
  for (const auto& c : components) out += "\\" + c;
  return out;
}

// Text starting with two separators is a share, pipe or device form. "X:" starts a drive path, and
// anything else is completed from the current directory. Failure returns a default-constructed
// WindowsPath.
WindowsPath ParseWindowsPath(std::string_view path, bool wildcards) {
  WindowsPath wp;
  if (path.empty()) return wp;
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    size_t pos = 2;
    size_t end = pos;
    while (end < path.size() && !IsSep(path[end])) ++end;
    std::string host(path.substr(pos, end - pos));
    // The host needs a following separator: "\\server" alone is rejected.
    if (host.empty() || end >= path.size()) return wp;
    pos = end + 1;
    end = pos;
    while (end < path.size() && !IsSep(path[end])) ++end;
    std::string share(path.substr(pos, end - pos));
    if (share.empty()) return wp;
    std::string_view rest = end < path.size() ? path.substr(end + 1) : std::string_view();
    // The share name "pipe" matches in any case. The rest is kept whole, so "\\.\pipe\a\b" names
    // pipe "a\b".
    if (EqualsIgnoreCase(share, "pipe")) {
      if (rest.empty()) return wp;
      wp.pipe_name = std::string(rest);  // pipe names may hold backslashes
      wp.kind = host == "." ? PathKind::kLocalPipe : PathKind::kRemotePipe;
      if (wp.kind == PathKind::kRemotePipe) wp.host = host;
      return wp;
    }
    // Skips the four characters of "\\.\" or "\\?\": "\\?\C:\x" parses as "C:\x".
    if (host == "." || host == "?") {
      // \\.\C:\x and \\?\C:\x name local paths.
      return ParseWindowsPath(path.substr(4), wildcards);
    }
    wp.host = host;
    wp.share = share;
    if (!AppendComponents(rest, wildcards, &wp.components)) return WindowsPath{};
    wp.kind = PathKind::kUnc;
    return wp;
  }
  // "C:" alone gives the drive root with no components.
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return wp;
    wp.drive = ToUpperAscii(letter);
    std::string_view rest = path.substr(2);
    if (!rest.empty() && !IsSep(rest[0])) {
      // "C:name" is relative to the current folder of that drive; we keep
      // one current folder, so it is relative to the drive's root.
    }
    if (!AppendComponents(rest, wildcards, &wp.components)) return WindowsPath{};
    wp.kind = PathKind::kLocal;
    return wp;
  }
  // Rooted ("\x") or relative: against the current directory.
  WindowsPath base = ParseWindowsPath(GetCurrentDirectory());
  if (base.kind != PathKind::kLocal && base.kind != PathKind::kUnc) return wp;
  // Example with current directory C:\a\b: "\x" keeps C: but drops a and b, giving C:\x; "..\y"
  // gives C:\a\y.
  if (IsSep(path[0])) base.components.clear();
  if (!AppendComponents(path, wildcards, &base.components)) return WindowsPath{};
  return base;
}

// Maps components verbatim, with no case matching: with drive root "/srv/c", C:\a\b becomes
// "/srv/c/a/b". An empty root with no components gives "/".
bool WrittenPath(const Host& host, const WindowsPath& wp, std::string* real) {
  if (wp.kind == PathKind::kInvalid) return Fail(kErrorInvalidName);
  if (wp.kind != PathKind::kLocal) return Fail(kErrorBadPathname);
  const Drive* drive = host.FindDrive(wp.drive);
  if (!drive) return Fail(kErrorPathNotFound);
  // The exact length is summed first so the string is allocated once.
  size_t size = drive->real.size();
  for (const auto& c : wp.components) size += 1 + c.size();
  std::string out;
  out.reserve(size);
  out = drive->real;
  for (const auto& c : wp.components) {
    out += '/';
    out += c;
  }
  *real = out.empty() ? "/" : std::move(out);
  return true;
}

// Handles only text already in canonical "X:\a\b" form. It returns false without setting an error
// for anything ParseWindowsPath would change, leaving such text to the full parse. "C:\" (three
// characters) is rejected by the length test.
bool PlainWrittenPath(const Host& host, std::string_view path, std::string* real) {
  if (path.size() < 4 || path[1] != ':' || !IsSep(path[2])) return false;
  char letter = path[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  const Drive* drive = host.FindDrive(letter);
  if (!drive) return false;
  std::string out;
  out.reserve(drive->real.size() + path.size());
  out = drive->real;
  for (size_t start = 3;;) {
    size_t end = start;
    while (end < path.size() && !IsSep(path[end])) ++end;
    std::string_view c = path.substr(start, end - start);
    // An empty component (doubled or trailing separator), ".", "..", a trailing dot or blank, or a
    // wildcard all need the full parse.
    if (c.empty() || c == "." || c == ".." || c.back() == '.' || c.back() == ' ' || !ValidComponent(c, false))
      return false;
    out += '/';
    out += c;
    if (end == path.size()) break;
    start = end + 1;
  }
  *real = std::move(out);
  return true;
}

// Succeeds even when the path does not exist. Each missing component is looked up by case or short
// name until one is not found at all. From then on the rest is appended as written, so the result
// names where a new entry would go. Example: with "/srv/c/Docs/Report.txt" present,
// C:\docs\report.txt resolves to that spelling.
bool ResolvePath(const Host& host, const WindowsPath& wp, std::string* real) {
  std::string direct;
  if (!WrittenPath(host, wp, &direct)) return false;
  // Fast path: the path exists exactly as written.
  if (wp.components.empty() || Exists(direct)) {
    *real = std::move(direct);
    return true;
  }
  // FindDrive cannot be null here: WrittenPath just found the same drive.
  std::string out = host.FindDrive(wp.drive)->real;
  bool missing = false;
  for (const auto& c : wp.components) {
    std::string candidate = out + "/" + c;
    // A component that exists as written costs no folder listing.
    if (!missing && !Exists(candidate)) {
      std::string stored = LookupComponent(out, c);
      if (stored.empty()) {
        missing = true;
      } else {
        candidate = out + "/" + stored;
      }
    }
    out = std::move(candidate);
  }
  *real = out;
  return true;
}

bool ResolvePath(std::string_view path, std::string* real) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  WindowsPath wp = ParseWindowsPath(path);
  return ResolvePath(*host, wp, real);
}

// The longest root wins, so a drive rooted inside another drive's folder claims its own paths. A
// root must end on a '/' boundary: root "/srv/c" does not contain "/srv/cd". An empty root matches
// any absolute path. Example: "/srv/c/a" gives "C:\a", and the root itself gives "C:\".
std::string RealToWindowsPath(const Host& host, const std::string& real) {
  const Drive* best = nullptr;
  for (const auto& d : host.drives()) {
    const std::string& root = d.real;
    bool inside = root.empty() ? (!real.empty() && real[0] == '/')
                               : (real == root || (real.size() > root.size() &&
                                                   real.compare(0, root.size(), root) == 0 &&
                                                   real[root.size()] == '/'));
    // On equal root lengths the earlier drive in drives() stays.
    if (inside && (!best || root.size() > best->real.size())) best = &d;
  }
  if (!best) return {};
  std::string rest = real.substr(best->real.size());
  for (char& c : rest)
    if (c == '/') c = '\\';
  if (rest.empty()) rest = "\\";
  return std::string(1, best->letter) + ":" + rest;
}

// Unlike ResolvePath, every component must exist. A missing last component fails with
// file-not-found, and an earlier one with path-not-found. Each component is replaced by its stored
// spelling, so C:\docs becomes C:\Docs.
bool GetLongPathName(std::string_view path, std::string* long_path) {
  Host* host = Host::Current();
  if (!host) return Fail(kErrorPathNotFound);
  WindowsPath wp = ParseWindowsPath(path);
  if (wp.kind != PathKind::kLocal) return Fail(kErrorInvalidName);
  const Drive* drive = host->FindDrive(wp.drive);
  if (!drive) return Fail(kErrorPathNotFound);
  std::string real = drive->real;
  std::string out = std::string(1, wp.drive) + ":";
  for (size_t i = 0; i < wp.components.size(); ++i) {
    const std::string& c = wp.components[i];
    std::string stored = LookupComponent(real, c);
    if (stored.empty()) {
      return Fail(i + 1 == wp.components.size() ? kErrorFileNotFound : kErrorPathNotFound);
    }
    real += "/" + stored;
    out += "\\" + stored;
  }
  if (wp.components.empty()) out += "\\";
  *long_path = out;
  return true;
}

// Pure text work with no file-system access; invalid text gives an empty string.
std::string GetFullPathName(std::string_view path) { return ParseWindowsPath(path).ToString(); }

// Filled lazily from getcwd mapped through the host's drives, falling back to the system folder.
// Without a host it returns "C:\" and caches nothing.
std::string GetCurrentDirectory() {
  CurrentDirectory& cwd = Cwd();
  std::lock_guard<std::mutex> lock(cwd.mu);
  if (cwd.path.empty()) {
    Host* host = Host::Current();
    if (host) {
      char buf[PATH_MAX];
      if (::getcwd(buf, sizeof buf)) cwd.path = RealToWindowsPath(*host, buf);
      if (cwd.path.empty()) cwd.path = host->system_dir();
    } else {
      return "C:\\";
    }
  }
  return cwd.path;
}

// Only drive paths are accepted. Relative text resolves against the old current directory. The
// stored text keeps the spelling as given, not the spelling on disk.
bool SetCurrentDirectory(std::string_view path) {
  WindowsPath wp = ParseWindowsPath(path);
  if (wp.kind != PathKind::kLocal) return Fail(kErrorInvalidName);
  std::string real;
  if (!ResolvePath(wp.ToString(), &real)) return false;
  struct stat st;
  // stat follows links, so a link to a folder is accepted.
  if (::stat(real.c_str(), &st) != 0) return FailErrno(errno);
  if (!S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
  CurrentDirectory& cwd = Cwd();
  std::lock_guard<std::mutex> lock(cwd.mu);
  cwd.path = wp.ToString();
  return true;
}

// Valid 8.3 names are just uppercased. Others become key base, "~", ordinal and extension: "My
// Long File.text" with ordinal 1 gives "MYLONG~1.TEX".
std::string ShortName(std::string_view long_name, int ordinal) {
  if (IsValid83(long_name)) return ToUpperAscii(long_name);
  std::string key = ShortKey(long_name);
  size_t bar = key.find('|');
  std::string out = key.substr(0, bar) + "~" + std::to_string(ordinal);
  std::string ext = key.substr(bar + 1);
  if (!ext.empty()) out += "." + ext;
  return out;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  // Iterative matcher with backtracking on the last '*'.
  auto match = [](std::string_view p, std::string_view n) {
    // star is the last '*' seen and mark is where its match began. On a mismatch the star takes
    // one more character: "a*c" against "abc" lets '*' take "b".
    size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
      // Letters compare ignoring ASCII case. A '?' matches any one character.
      if (pi < p.size() && (p[pi] == '?' || ToLowerAscii(p[pi]) == ToLowerAscii(n[ni]))) {
        ++pi;
        ++ni;
      } else if (pi < p.size() && p[pi] == '*') {
        star = pi++;
        mark = ni;
      } else if (star != std::string_view::npos) {
        pi = star + 1;
        ni = ++mark;
      } else {
        return false;
      }
    }
    while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
    return pi == p.size();
  };
  // Example: "readme.*" fails on "readme", then "readme" is tried and matches.
  if (match(pattern, name)) return true;
  // "name.*" also matches "name", as "*.*" matches names without a dot.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return match(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace platform
