/*
 * Reads update settings and version data for the download. The update host and test URL come from
 * the registry, with fallbacks to built-in values. A section of a downloaded version file is read
 * with a default for each key. The installed product or database version is read from the
 * registry. VersionNumber and AtoiText turn version and size texts into numbers without relying on
 * the full parsing rules of the C library.
 */
#include "NetRefresh/download/update_source.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace netrefresh {
namespace {

// A key that cannot be opened, or a value that is missing, gives an empty string, which the
// callers replace with their fallback. Values are trimmed.
std::string ReadSetting(const char* name) {
  platform::RegKey key;
  std::string value;
  if (key.Open(platform::RootKey::kLocalMachine, kSettingsKey, platform::kKeyQueryValue) != 0) return {};
  if (key.ReadString(name, &value) != 0) return {};
  return platform::TrimBlanks(value);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string UpdateSource::BaseUrl() const { return update_host + "/uploadcorp/"; }

UpdateSource ReadUpdateSource() {
  UpdateSource s;
  s.update_host = ReadSetting("UpdateHost");
  if (s.update_host.empty()) s.update_host = kDefaultUpdateHost;
  while (!s.update_host.empty() && s.update_host.back() == '/') s.update_host.pop_back();
  s.test_url = ReadSetting("UpdateTestUrl");
  // An empty or missing UpdateTestUrl gives the host's test.txt, built after the trailing slashes
  // have been removed.
  if (s.test_url.empty()) s.test_url = s.BaseUrl() + "test.txt";
  return s;
}

// Missing keys fall back to "0" for the version, an empty file name, an empty Sha256 and an update
// size of 100. Each value is limited by the buffer size passed with it.
ServerSection ReadServerSection(const std::string& version_file, const std::string& section) {
  ServerSection s;
  s.version = platform::GetPrivateProfileString(section, "VersionNo", "0", 10, version_file);
  s.filename = platform::GetPrivateProfileString(section, "Filename", "", 260, version_file);
  s.update_size = AtoiText(platform::GetPrivateProfileString(section, "UpdateSize", "100", 10, version_file));
  s.sha256 = platform::GetPrivateProfileString(section, "Sha256", "", 100, version_file);
  return s;
}

// Takes only an optional sign, digits, one '.' and a complete exponent. For example, "  5.2abc"
// gives 5.2, "1e" gives 1 because the exponent has no digits, "0x10" gives 0 and "inf" gives 0.0.
double VersionNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  // end stays before the 'e' unless at least one exponent digit follows, so a bare "e" or "e+" is
  // never passed to strtod.
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++exp_digits;
    if (exp_digits > 0) end = j;
  }
  // Only the decimal number's own characters reach strtod.
  return std::strtod(text.substr(start, end - start).c_str(), nullptr);
}

// Saturates instead of overflowing, and gives 0 for empty or non-numeric text.
int32_t AtoiText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    // Stopping once the value passes INT_MAX + 1 keeps long long from overflowing on very long
    // digit runs. The value is then clamped: "99999999999" gives INT_MAX, and "-2147483648" gives
    // exactly INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

std::string InstalledVersion(const std::string& section) {
  const char* name = nullptr;
  if (section == kProductSection) name = "ProductVersionNo";
  else if (section == kDatabaseSection) name = "DatabaseVersionNo";
  // Any section other than the product or database section has no registry value and gives an
  // empty string.
  if (!name) return {};
  platform::RegKey key;
  if (key.Open(platform::RootKey::kLocalMachine, "SOFTWARE\\VXcorporate\\", platform::kKeyQueryValue) != 0)
    return {};
  std::string value;
  // A read failure, or a value longer than 1023 characters, gives an empty string.
  if (key.ReadString(name, &value) != 0 || value.size() > 1023) return {};
  return value;
}

}  // namespace netrefresh
