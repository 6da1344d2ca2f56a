#include "VXAdmin/store/scan_log_key.h"

#include "platform/strings.h"

namespace vxadmin::store {

ScanLogKey ParseScanLogKey(const std::string& key) {
  ScanLogKey out;
  size_t open = key.find('[');
  if (open == std::string::npos) return out;
  size_t close = key.find(']', open + 1);
  if (close == std::string::npos) return out;
  out.date_time = platform::TrimBlanks(key.substr(open + 1, close - open - 1));
  size_t dash = key.find('-', close + 1);
  if (dash == std::string::npos) return out;
  size_t lt = key.find('<', dash + 1);
  if (lt == std::string::npos) return out;
  out.type = platform::TrimBlanks(key.substr(dash + 1, lt - dash - 1));
  size_t end = key.find_first_of("><-]", lt + 1);
  if (end == std::string::npos) return out;
  out.spy = platform::TrimBlanks(key.substr(lt + 1, end - lt - 1));
  std::string rest = key.substr(end + 1);
  if (!rest.empty()) rest.pop_back();
  out.item = platform::TrimBlanks(rest);
  return out;
}

std::string SummarySpyName(const std::string& key) {
  size_t p = 0;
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
  return " [ " + date_time + " ] " + " - " + type + " < " + spy + " > " + item + "#";
}

}  // namespace vxadmin::store
