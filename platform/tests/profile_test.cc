/*
 * Checks that GetPrivateProfileString reads an INI file the way the Windows call of that name
 * does. It uses one CRLF file with a comment line, a repeated key and a repeated section. Each
 * case gives a section, key, fallback and buffer size along with the exact string expected back.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/testing/temp_host.h"

namespace platform {
namespace {

TEST(ProfileTest, ReadsAsGetPrivateProfileStringDoes) {
  testing::TempHost host;
  const char* path = "C:\\WINDOWS\\Temp\\ServerVersion.txt";
  ASSERT_TRUE(WriteStringToFile(path,
                                "; comment\r\n"
                                "[ProductDetails]\r\n"
                                "VersionNo = 5.2 \r\n"
                                "Filename=\"VX Patch.exe\"\r\n"
                                "Note=a;b\r\n"
                                "VersionNo=9.9\r\n"
                                "[databasedetails]\r\n"
                                "VersionNo=2.10\r\n"
                                "UpdateSize=1234567890123\r\n"
                                "[ProductDetails]\r\n"
                                "Late=1\r\n"));
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    // Size counts the terminator: a buffer of 10 keeps 9 characters, so 1234567890123 comes back
    // as 123456789, and a buffer of 0 gives an empty string.
    size_t buffer;
    const char* expected;
  };
  const Case cases[] = {
      {"ProductDetails", "VersionNo", "0", 10, "5.2"},     // trimmed, first key wins
      {"PRODUCTDETAILS", "versionno", "0", 10, "5.2"},     // names without case
      {"ProductDetails", "Filename", "", 260, "VX Patch.exe"},  // quotes removed
      {"ProductDetails", "Note", "", 100, "a;b"},          // no inline comments
      {"DataBaseDetails", "VersionNo", "0", 10, "2.10"},
      {"DataBaseDetails", "UpdateSize", "100", 10, "123456789"},  // cut to the buffer
      {"DataBaseDetails", "Missing", "100", 10, "100"},
      {"ProductDetails", "Late", "none", 10, "none"},      // only the first section counts
      {"Nowhere", "VersionNo", "0 ", 10, "0"},
      {"ProductDetails", "VersionNo", "0", 0, ""},
  };
  for (const Case& c : cases) {
    // Tags any failure with its section/key pair, since one test runs all the cases.
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.fallback, c.buffer, path), c.expected);
  }
  // A file that does not exist is not an error: the call returns the empty fallback.
  EXPECT_EQ(GetPrivateProfileString("Settings", "HTTPUserName", "", 100, "C:\\missing.ini"), "");
}

}  // namespace
}  // namespace platform
