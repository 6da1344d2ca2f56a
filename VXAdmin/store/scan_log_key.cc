/*
 * Splits scan log keys of the shape BuildScanLogKey writes, " [ date ] - type < spy > item#", into
 * four parts with blanks trimmed. CutScanLogKey returns views into the caller's key, and
 * ParseScanLogKey copies those views into strings. SummarySpyName takes the spy name by a looser
 * rule.
 */
#include "VXAdmin/store/scan_log_key.h"

#include "platform/strings.h"

namespace vxadmin::store {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Without blanks (space, tab, CR, LF) at either end.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

ScanLogKeyView CutScanLogKey(std::string_view key) {
  ScanLogKeyView out;
  size_t open = key.find('[');
  // When a delimiter is missing, the parts found so far are returned and every later part stays
  // empty.
  if (open == std::string_view::npos) return out;
  size_t close = key.find(']', open + 1);
  if (close == std::string_view::npos) return out;
  out.date_time = TrimView(key.substr(open + 1, close - open - 1));
  size_t dash = key.find('-', close + 1);
  if (dash == std::string_view::npos) return out;
  size_t lt = key.find('<', dash + 1);
  if (lt == std::string_view::npos) return out;
  out.type = TrimView(key.substr(dash + 1, lt - dash - 1));
  size_t end = lt + 1;
  while (end < key.size() && key[end] != '>' && key[end] != '<' && key[end] != '-' && key[end] != ']') ++end;
  if (end == key.size()) return out;
  out.spy = TrimView(key.substr(lt + 1, end - lt - 1));
  std::string_view rest = key.substr(end + 1);
  // Drops the final '#'. Example: " [ 10:00 ] - File < Foo > C:\x#" gives "10:00", "File", "Foo"
  // and "C:\x".
  if (!rest.empty()) rest.remove_suffix(1);
  out.item = TrimView(rest);
  return out;
}

ScanLogKey ParseScanLogKey(const std::string& key) {
  const ScanLogKeyView cut = CutScanLogKey(key);
  return {std::string(cut.date_time), std::string(cut.type), std::string(cut.spy), std::string(cut.item)};
}

std::string SummarySpyName(const std::string& key) {
  size_t p = 0;
  // Each delimiter is looked for after the previous one. The name then runs to the next '>', so
  // "<b-c>" yields "b-c" here, where CutScanLogKey would give "b".
  for (char delimiter : {'[', ']', '-', '<'}) {
    p = key.find(delimiter, p);
    if (p == std::string::npos) return {};
    ++p;
  }
  size_t gt = key.find('>', p);
  if (gt == std::string::npos) return {};
  return platform::TrimBlanks(key.substr(p, gt - p));
}

std::string BuildScanLogKey(const std::string& date_time, const std::string& type, const std::string& spy,
                            const std::string& item) {
  // The space after "]" and the one before "-" leave two blanks between them.
  return " [ " + date_time + " ] " + " - " + type + " < " + spy + " > " + item + "#";
}

}  // namespace vxadmin::store
