/*
 * Checks PopNotice's parameter text and splits it into the updater path and the link flag, with
 * ProgramPath holding the rules for the path.
 */
#include "components/popnotice/notice_parameters.h"

#include "platform/strings.h"

namespace popnotice {
namespace {

constexpr std::string_view kMarker = "-VXEE";
constexpr std::string_view kLink = "HYPERLINKTRUE";
constexpr std::string_view kNoLink = "HYPERLINKFALSE";

bool ProgramPath(std::string_view path) {
  // The shortest accepted path has 8 characters, as in the example; this also makes path[0] to
  // path[2] safe to read.
  if (path.size() < 8) return false;  // "C:\a.exe"
  const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                     path[2] == '\\';
  // A UNC path begins with exactly two backslashes.
  const bool unc = path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
  if (!drive && !unc) return false;
  for (char c : path)
    if (c == '"' || static_cast<unsigned char>(c) < ' ') return false;
  // Refuses a folder and a file named just ".exe".
  if (path.back() == '\\' || path.find("\\.exe") != std::string_view::npos) return false;
  return platform::EndsWithIgnoreCase(path, ".exe");
}

}  // namespace

bool ParseNoticeParameters(std::string_view parameters, NoticeParameters* out) {
  std::string text = platform::TrimBlanks(parameters);
  // Only one pair of quotes is stripped, and only when both ends are quotes.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  size_t first = text.find(';');
  size_t last = text.rfind(';');
  // Needs at least two ';' so that marker, updater and flag are distinct; everything between the
  // first and the last is the updater, so "-VXEE;C:\A;B\x.exe;HYPERLINKTRUE" gives "C:\A;B\x.exe".
  if (first == std::string::npos || first == last) return false;
  if (!platform::EqualsIgnoreCase(platform::TrimBlanks(std::string_view(text).substr(0, first)), kMarker)) return false;
  std::string flag = platform::TrimBlanks(std::string_view(text).substr(last + 1));
  // Built in a local, so `out` changes only on success.
  NoticeParameters p;
  if (platform::EqualsIgnoreCase(flag, kLink))
    p.link = true;
  else if (!platform::EqualsIgnoreCase(flag, kNoLink))
    return false;
  p.updater = text.substr(first + 1, last - first - 1);
  if (!ProgramPath(p.updater)) return false;
  *out = std::move(p);
  return true;
}

}  // namespace popnotice
