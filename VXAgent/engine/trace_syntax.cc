/*
 * Reads the text syntax of definitions and log traces without touching files or the registry. It
 * covers drive stripping, program extensions, registry hive and sub-key, value names and data, a
 * SID swap, cookie site keys and reversed names. Each Split or View function returns views into
 * its argument, so the argument must outlive them, and its Parse or Path twin copies those views
 * into strings. The value-name and data readers share the two local helpers, so both cut the key
 * path the same way.
 */
#include "VXAgent/engine/trace_syntax.h"

#include <algorithm>

#include "platform/strings.h"

namespace engine {
namespace {

struct HivePrefix {
  const char* name;
  platform::RootKey root;
};
// Long names first: "HKEY_USERS" must not be taken for a short name.
constexpr HivePrefix kHivePrefixes[] = {
    {"HKEY_CLASSES_ROOT", platform::RootKey::kClassesRoot},
    {"HKEY_CURRENT_USER", platform::RootKey::kCurrentUser},
    {"HKEY_LOCAL_MACHINE", platform::RootKey::kLocalMachine},
    {"HKEY_USERS", platform::RootKey::kUsers},
    {"HKEY_CURRENT_CONFIG", platform::RootKey::kCurrentConfig},
    {"HKCR", platform::RootKey::kClassesRoot},
    {"HKCU", platform::RootKey::kCurrentUser},
    {"HKLM", platform::RootKey::kLocalMachine},
    {"HKU", platform::RootKey::kUsers},
    {"HKCC", platform::RootKey::kCurrentConfig},
};

constexpr std::string_view kUserSidPrefix = "S-1-5-21";

// Splits "a\b\c" into "a\b" and "c"; without a backslash the key path is
// empty and the whole text is the name.
void SplitLastComponent(std::string_view text, std::string_view* key_path,
                        std::string_view* name) {
  size_t slash = text.rfind('\\');
  // For text without a backslash, substr(0, 0) gives an empty key path that still points into text
  // rather than a null view.
  if (slash == std::string_view::npos) {
    *key_path = text.substr(0, 0);
    *name = text;
  } else {
    *key_path = text.substr(0, slash);
    *name = text.substr(slash + 1);
  }
}

// The text before the separator character that precedes position `mark`.
std::string_view BeforeSeparator(std::string_view text, size_t mark) {
  // With mark 0 nothing precedes the separator, and mark - 1 would wrap around. Otherwise the
  // separator itself is dropped: in Run\"x" the quote at 4 gives "Run" without the backslash at 3.
  return mark == 0 ? std::string_view() : text.substr(0, mark - 1);
}

}  // namespace

// Only the first ':' counts. std::min keeps substr in range when the colon is the last character,
// so "C:" gives an empty view rather than an exception.
std::optional<std::string_view> DrivelessView(std::string_view path) {
  size_t colon = path.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return path.substr(std::min(path.size(), colon + 2));
}

std::optional<std::string> DrivelessPath(std::string_view path) {
  std::optional<std::string_view> view = DrivelessView(path);
  if (!view) return std::nullopt;
  return std::string(*view);
}

bool IsProgramPath(std::string_view path) {
  return platform::EndsWithIgnoreCase(path, ".EXE") || platform::EndsWithIgnoreCase(path, ".COM") ||
         platform::EndsWithIgnoreCase(path, ".BAT");
}

// The prefix test is exact and case-sensitive, and the first matching table entry wins. The
// sub-key is taken whether or not a hive matched: "HKLM\Software\X" gives kLocalMachine and
// "Software\X", while "hklm\Software" gives no hive and "Software".
RegPath ParseRegPath(std::string_view trace) {
  RegPath out;
  for (const auto& p : kHivePrefixes) {
    if (trace.substr(0, std::string_view(p.name).size()) == p.name) {
      out.hive = p.root;
      break;
    }
  }
  size_t slash = trace.find('\\');
  if (slash != std::string_view::npos) out.subkey = std::string(trace.substr(slash + 1));
  return out;
}

// A quoted name runs from the first double quote to the next one, or to the end if unclosed. For
// Run\"My Spy\Tool" the quotes sit at 4 and 16, giving "My Spy\Tool" (length 16 - 4 - 1 = 11) and
// key path "Run". Without a quote the name is the last backslash component.
RegValueNameView SplitRegValueName(std::string_view subkey) {
  RegValueNameView out;
  size_t quote = subkey.find('"');
  if (quote != std::string_view::npos) {
    size_t end = subkey.find('"', quote + 1);
    out.value_name = subkey.substr(
        quote + 1, end == std::string_view::npos ? std::string_view::npos : end - quote - 1);
    out.key_path = BeforeSeparator(subkey, quote);
  } else {
    SplitLastComponent(subkey, &out.key_path, &out.value_name);
  }
  return out;
}

RegValueName ParseRegValueName(std::string_view subkey) {
  RegValueNameView view = SplitRegValueName(subkey);
  return {std::string(view.key_path), std::string(view.value_name)};
}

// Data starts as an empty view into subkey, so with no quote or colon the sub-key splits only into
// key path and value name. In quoted form a single quote leaves the data empty but still cuts the
// rest before it. In colon form only the first colon counts: "k\v\:x" has its colon at 4, giving
// data "x", rest "k\v", key path "k" and name "v".
RegDataView SplitRegData(std::string_view subkey, bool quoted) {
  RegDataView out;
  std::string_view rest = subkey;
  out.data = subkey.substr(0, 0);
  if (quoted) {
    size_t first = subkey.find('"');
    if (first != std::string_view::npos) {
      size_t last = subkey.rfind('"');
      if (last > first) out.data = subkey.substr(first + 1, last - first - 1);
      rest = BeforeSeparator(subkey, first);
    }
  } else {
    size_t colon = subkey.find(':');
    if (colon != std::string_view::npos) {
      out.data = subkey.substr(colon + 1);
      rest = BeforeSeparator(subkey, colon);
    }
  }
  SplitLastComponent(rest, &out.key_path, &out.value_name);
  return out;
}

RegDataParts ParseRegData(std::string_view subkey, bool quoted) {
  RegDataView view = SplitRegData(subkey, quoted);
  return {std::string(view.key_path), std::string(view.value_name), std::string(view.data)};
}

// The separator before the quote is kept. For "HKLM\k\v\"x"" the result's sub-key "k\v\:x" splits
// back, in colon form, into key path "k", value name "v" and data "x".
std::string DataTraceColonForm(std::string_view trace, std::string_view data) {
  size_t quote = trace.find('"');
  if (quote == std::string_view::npos) return std::string(trace);
  std::string out(trace.substr(0, quote));
  out += ':';
  out += data;
  return out;
}

// Only the first "S-1-5-21" is replaced. For "HKEY_USERS\S-1-5-21-1-2\Software" and local SID
// "S-1-5-21-9", the SID runs from 11 up to the backslash at 23, giving
// "HKEY_USERS\S-1-5-21-9\Software".
std::string RewriteUserSid(std::string_view definition, std::string_view local_sid) {
  size_t start = definition.find(kUserSidPrefix);
  if (start == std::string_view::npos) return std::string(definition);
  size_t end = definition.find('\\', start);
  if (end == std::string_view::npos) end = definition.size();
  std::string out(definition.substr(0, start));
  out += local_sid;
  out += definition.substr(end);
  return out;
}

// Without a '$' the whole trace is kept. The tests run on the upper-cased text, so they ignore
// case, and "CO" also covers "COM". "shop.example.org" holds none of "WWW", "CO" or "IN" and comes
// back as "SHOP.EXAMPLE.ORG".
std::string CookieSiteKey(std::string_view trace) {
  std::string key = platform::ToUpperAscii(trace.substr(0, trace.find('$')));
  if (key.find("WWW") != std::string::npos) {
    size_t dot = key.find('.');
    if (dot != std::string::npos) key.erase(0, dot + 1);
  }
  if (key.find("CO") != std::string::npos || key.find("IN") != std::string::npos) {
    size_t dot = key.rfind('.');
    if (dot != std::string::npos) key.erase(dot);
  }
  return key;
}

std::optional<std::string> CookieFileSite(std::string_view path) {
  size_t at = path.find('@');
  size_t bracket = path.find('[');
  if (at == std::string_view::npos || bracket == std::string_view::npos || bracket < at)
    return std::nullopt;
  return platform::ToUpperAscii(path.substr(at + 1, bracket - at - 1));
}

// The function falls back to '/' only when the path has no backslash, and without either it
// reverses the whole text. "C:\q\exe.yps" gives "C:\q\spy.exe", and a second call restores the
// input.
std::string ReverseLastComponent(std::string_view path) {
  size_t sep = path.rfind('\\');
  if (sep == std::string_view::npos) sep = path.rfind('/');
  size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  std::string out(path);
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  return out;
}

}  // namespace engine
