// Input: a base page, a newline, then a link (or an its: URL, or a spy
// name). Checks that what the link resolves to stays inside the help file
// (a page from its root, no "." or ".." left), that its: URLs read back
// what was written, and that a spy's page stays one page of /html/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "VXAdmin/help/help_links.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool HasDotSegment(const std::string& page) {
  size_t pos = 0;
  while (pos <= page.size()) {
    size_t end = page.find('/', pos);
    if (end == std::string::npos) end = page.size();
    std::string_view part = std::string_view(page).substr(pos, end - pos);
    if (part == "." || part == "..") return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view first = input.substr(0, newline);
  std::string_view rest = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  using namespace vxadmin::help;

  ItsUrl base{"C:\\Help\\ThreatInfo.chm", std::string(first)};
  ItsUrl out;
  if (ResolveHelpLink(base, rest, &out)) {
    ItsUrl absolute;
    if (!ParseItsUrl(rest, &absolute)) {
      Check(out.file == base.file);
      Check(!out.page.empty() && out.page[0] == '/');
      Check(!HasDotSegment(out.page));
      Check(out.page.find('\\') == std::string::npos);
    }
  }

  ItsUrl url{std::string(first), std::string(rest)};
  ItsUrl back;
  if (!url.file.empty() && url.file.find("::") == std::string::npos && url.file.back() != ':') {
    Check(ParseItsUrl(FormatItsUrl(url), &back));
    Check(back == url);
  }

  std::string page = ThreatPagePath(input);
  if (!page.empty()) {
    Check(page.rfind("/html/", 0) == 0 && page.size() > 10 && page.ends_with(".htm"));
    std::string_view name = std::string_view(page).substr(6, page.size() - 10);
    Check(name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos);
  }
  return 0;
}
