// The addresses of help pages: "its:" URLs, links inside pages, and the
// page of a spyware in ThreatInfo.chm. Texts only, no file access (so that
// fuzzing reaches them alone). See docs/help.md.
#pragma once

#include <string>
#include <string_view>

namespace vxadmin::help {

// A page of a help file: "its:" + full path of the file + "::" + path of the
// page inside it. Both parts are literal (no percent-encoding): a Windows
// path holds no "::", so the first "::" separates them.
struct ItsUrl {
  std::string file;
  std::string page;
  bool operator==(const ItsUrl&) const = default;
};
std::string FormatItsUrl(const ItsUrl& url);
// False (untouched) for a text that is not an its: URL (the scheme is read
// without regard to case; "ms-its:" is accepted too) or lacks a file or "::".
bool ParseItsUrl(std::string_view text, ItsUrl* url);

// A link inside the page at `base` (a stylesheet, a picture, another page):
// an its: URL as it stands; "/x" from the file's root; anything else
// against the base page's folder, "." and ".." applied but never above the
// root. Links are URL references: %XX is decoded and a "#fragment" or
// "?query" is dropped. False for links to elsewhere (http:, mailto:, ...)
// and for an empty link.
bool ResolveHelpLink(const ItsUrl& base, std::string_view link, ItsUrl* out);

// The page of a spyware: "/html/" + name + ".htm", the name trimmed of
// blanks. Empty when the name cannot be one page of /html/ (empty, or
// holding a slash, a backslash or a control character): such a name gets
// the fallback page rather than a page elsewhere in the file.
std::string ThreatPagePath(std::string_view spy_name);

}  // namespace vxadmin::help
