/*
 * Reads one value from an INI-style file, mimicking the Windows profile call: only the first
 * section with a matching name (case-insensitive) is searched, the first matching key wins, and
 * ';' starts a comment line. Matching quotes around a value are removed, and the result, or the
 * trimmed fallback, is cut to fit buffer_size.
 */
#include "platform/profile.h"

#include "platform/file.h"
#include "platform/strings.h"

namespace platform {
namespace {

// The buffer size counts a terminator, so a buffer of 5 holds at most 4 characters, and a size of
// 0 holds nothing.
std::string Cut(std::string text, size_t buffer_size) {
  if (buffer_size == 0) return {};
  if (text.size() > buffer_size - 1) text.resize(buffer_size - 1);
  return text;
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, size_t buffer_size,
                                    std::string_view path) {
  std::string fallback_text = Trim(fallback, " \t");
  std::string text;
  if (!ReadFileToString(path, &text)) return Cut(fallback_text, buffer_size);
  bool in_section = false;
  bool seen_section = false;
  size_t pos = 0;
  // Using <= also processes a final line with no newline; a trailing newline adds one empty pass.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = TrimBlanks(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // A later section with the same name is never entered, because seen_section stays set.
      if (in_section) break;  // the first section of the name has ended
      in_section = !seen_section && EqualsIgnoreCase(name, section);
      if (in_section) seen_section = true;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (EqualsIgnoreCase(TrimBlanks(line.substr(0, eq)), key))
      return Cut(Unquote(TrimBlanks(line.substr(eq + 1))), buffer_size);
  }
  return Cut(fallback_text, buffer_size);
}

}  // namespace platform
