/*
 * Copies text byte by byte, writing each control byte as \xNN in lower-case hex (a tab becomes
 * \x09) and every other byte, 0x80 and above included, unchanged.
 */
#include "hostd/remote/log_text.h"

namespace hostd {

std::string PrintableText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace hostd
