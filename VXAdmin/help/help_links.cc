/*
 * Parses, formats and resolves the "its:" addresses of pages inside compiled help files, working
 * on text alone. ResolveHelpLink takes an absolute its: link through ParseItsUrl as it stands and
 * refuses other schemes. Any other link is cut at its query or fragment, percent-decoded, given
 * forward slashes, joined to the base page's folder and normalised by NormalisedPage.
 * ThreatPagePath builds the page of a spy name on its own.
 */
#include "VXAdmin/help/help_links.h"

#include <vector>

#include "platform/strings.h"

namespace vxadmin::help {
namespace {

// -1 marks a character that is not a hex digit, and the caller then keeps the '%' literally.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%': "%2" or "%zz" are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A page path with "." and ".." applied, never above the root; always
// starting with "/".
std::string NormalisedPage(std::string_view path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    // ".." at the root is dropped, so "/../../etc" gives "/etc".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // Keeps a trailing slash, and an empty result or input becomes "/".
  if (out.empty() || path.empty() || path.back() == '/') out += "/";
  return out;
}

}  // namespace

std::string FormatItsUrl(const ItsUrl& url) { return "its:" + url.file + "::" + url.page; }

bool ParseItsUrl(std::string_view text, ItsUrl* url) {
  size_t scheme;
  if (text.size() >= 4 && platform::EqualsIgnoreCase(text.substr(0, 4), "its:")) scheme = 4;
  else if (text.size() >= 7 && platform::EqualsIgnoreCase(text.substr(0, 7), "ms-its:")) scheme = 7;
  else return false;
  size_t separator = text.find("::", scheme);
  // Refuses an empty file part, as in "its:::/a.htm". The page may be empty.
  if (separator == std::string_view::npos || separator == scheme) return false;
  url->file = std::string(text.substr(scheme, separator - scheme));
  url->page = std::string(text.substr(separator + 2));
  return true;
}

bool ResolveHelpLink(const ItsUrl& base, std::string_view link, ItsUrl* out) {
  if (link.empty()) return false;
  ItsUrl absolute;
  if (ParseItsUrl(link, &absolute)) {
    *out = absolute;
    return true;
  }
  // Another scheme: letters, digits, "+-." before a ":" (a drive letter
  // alone is not a scheme).
  size_t colon = link.find(':');
  size_t stop = link.find_first_of("/\\?#");
  if (colon != std::string_view::npos && colon > 1 && (stop == std::string_view::npos || colon < stop))
    return false;
  // The fragment is cut before decoding, so "%23" still decodes into a literal '#' in the name:
  // "Odd%20%231.htm#traces" gives "Odd #1.htm".
  std::string_view reference = link.substr(0, link.find_first_of("?#"));
  std::string path = PercentDecoded(reference);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string base_page = base.page;
  for (char& c : base_page)
    if (c == '\\') c = '/';
  if (path.empty()) {
    path = base_page;  // "#part" or "?x": the same page
  } else if (path[0] != '/') {
    // With base "/html/Blorpix Toolbar.htm" and link "../css/threat.css", this gives
    // "/html/../css/threat.css", which NormalisedPage turns into "/css/threat.css".
    size_t slash = base_page.rfind('/');
    path = (slash == std::string::npos ? "/" : base_page.substr(0, slash + 1)) + path;
  }
  out->file = base.file;
  out->page = NormalisedPage(path);
  return true;
}

std::string ThreatPagePath(std::string_view spy_name) {
  std::string name = platform::TrimBlanks(spy_name);
  if (name.empty()) return {};
  // Control characters and DEL are refused along with both slashes, while ".." passes and becomes
  // "/html/...htm", still a single page of /html/.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return {};
  return "/html/" + name + ".htm";
}

}  // namespace vxadmin::help
