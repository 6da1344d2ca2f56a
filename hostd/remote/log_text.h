// Text that a peer chose, made safe for a log line.
#pragma once

#include <string>
#include <string_view>

namespace hostd {

// `text` with every control character (below 0x20, and 0x7F) written as
// "\xNN", so that no peer can start a log line of its own.
std::string PrintableText(std::string_view text);

}  // namespace hostd
