// Where updates come from and what the update host announces: the update
// host and test document (configuration of ours), the sections of
// ServerVersion.txt, and version texts compared as numbers.
// docs/formats/server-version-txt.md describes the file and the settings.
#pragma once

#include <cstdint>
#include <string>

namespace netrefresh {

inline constexpr const char* kSettingsKey = "SOFTWARE\\VXCorporate";
inline constexpr const char* kDefaultUpdateHost = "http://updates.veltrix.example";
inline constexpr const char* kVersionFileName = "ServerVersion.txt";
inline constexpr const char* kProductSection = "ProductDetails";
inline constexpr const char* kDatabaseSection = "DataBaseDetails";

struct UpdateSource {
  std::string update_host;  // "http://host[:port]", no trailing slash
  std::string test_url;     // the connectivity test document

  // update_host + "/uploadcorp/".
  std::string BaseUrl() const;
};

// Reads `UpdateHost` and `UpdateTestUrl` (REG_SZ) of HKLM\SOFTWARE\VXCorporate.
// A missing or empty host is kDefaultUpdateHost; a missing test URL is the
// host's "/uploadcorp/test.txt".
UpdateSource ReadUpdateSource();

// One section of ServerVersion.txt as the updater reads it.
struct ServerSection {
  std::string version;   // VersionNo, at most 9 characters, "0" when missing
  std::string filename;  // Filename, at most 259 characters
  int32_t update_size;   // UpdateSize as atoi reads at most 9 characters, 100 when missing
  std::string sha256;    // Sha256 (ours): 64 hex digits, or empty
};
ServerSection ReadServerSection(const std::string& version_file, const std::string& section);

// A version text as atof reads it: blanks, sign, digits with one decimal
// point, an exponent; nothing else ("0x10" is 0, "2.10" is 2.1).
double VersionNumber(const std::string& text);
// atoi: blanks, sign, digits.
int32_t AtoiText(const std::string& text);

// The installed version of `section` (ProductVersionNo for ProductDetails,
// DatabaseVersionNo for DataBaseDetails) from HKLM\SOFTWARE\VXcorporate;
// empty when it cannot be read.
std::string InstalledVersion(const std::string& section);

}  // namespace netrefresh
