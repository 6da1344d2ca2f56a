// The keys of a scan log (one pair per item a scan found; the value is the
// item's status "Detected", "Deleted", "Quarantined" or "Recovered"):
//
//   " [ " <day> " " <hh:mm:ss> " ] " " - " <type> " < " <spy> " > " <item> "#"
//
// For cookies <item> is the site, "$", and the profile folder names each
// followed by ",". The console's readers cut a key at its delimiters rather
// than by position, so a spy name holding "-", "<" or "]" reads shorter than
// it was written; every reader of the store cuts the same way.
#pragma once

#include <string>
#include <string_view>

namespace vxadmin::store {

inline constexpr const char* kStatusDetected = "Detected";
inline constexpr const char* kStatusDeleted = "Deleted";
inline constexpr const char* kStatusQuarantined = "Quarantined";
inline constexpr const char* kStatusRecovered = "Recovered";

struct ScanLogKey {
  std::string date_time;  // "5 January 2006 09:03:07"
  std::string type;       // "File", "Registry Key", ...
  std::string spy;
  std::string item;       // the rest without its closing "#" (cookies: with "$" and profiles)
};

// The pieces of a key as views into it (valid while the key is).
struct ScanLogKeyView {
  std::string_view date_time;
  std::string_view type;
  std::string_view spy;
  std::string_view item;
};

// Cuts `key`: the date and time between the first "[" and the next "]", the
// type from the next "-" up to the next "<", the spy name up to the next of
// ">", "<", "-", "]", the item after that delimiter without its last
// character. Every piece is trimmed of blanks; a missing delimiter leaves
// that piece and the ones after it empty.
ScanLogKeyView CutScanLogKey(std::string_view key);
// The same pieces as strings.
ScanLogKey ParseScanLogKey(const std::string& key);

// The name the last-scan summary records: cut at "[", "]", "-", "<" and ">"
// in turn, so a "-" inside the name stays part of it. Empty when a
// delimiter is missing.
std::string SummarySpyName(const std::string& key);

// The key of an item, as the agent writes it (see above).
std::string BuildScanLogKey(const std::string& date_time, const std::string& type, const std::string& spy,
                            const std::string& item);

}  // namespace vxadmin::store
