// PopNotice's parameters: the console's form, folders with blanks and ';',
// the link flag, and malformed input that must show nothing.
#include "components/popnotice/notice_parameters.h"

#include <gtest/gtest.h>

namespace popnotice {
namespace {

// Each case gives the text, whether it parses and, on success, the updater and link flag; the
// refusals cover missing fields, a wrong marker or flag, and updaters that are not full paths of
// an .exe.
TEST(NoticeParametersTest, ConsoleFormAndMalformedInput) {
  struct Case {
    const char* parameters;
    bool ok;
    const char* updater;
    bool link;
  } cases[] = {
      {"-VXEE;C:\\Program Files\\Veltrix\\NetRefreshVX.exe;HYPERLINKTRUE", true,
       "C:\\Program Files\\Veltrix\\NetRefreshVX.exe", true},
      {"  -vxee;D:\\VX\\NetRefreshVX.EXE;hyperlinktrue  ", true, "D:\\VX\\NetRefreshVX.EXE", true},
      {"\"-VXEE;C:\\VX\\NetRefreshVX.exe;HYPERLINKTRUE\"", true, "C:\\VX\\NetRefreshVX.exe", true},
      {"-VXEE;C:\\VX\\NetRefreshVX.exe;HYPERLINKFALSE", true, "C:\\VX\\NetRefreshVX.exe", false},
      // The folder may hold ';': the flag is after the last one.
      {"-VXEE;C:\\A;B\\NetRefreshVX.exe;HYPERLINKTRUE", true, "C:\\A;B\\NetRefreshVX.exe", true},
      {"-VXEE;\\\\SERVER\\share\\NetRefreshVX.exe;HYPERLINKTRUE", true, "\\\\SERVER\\share\\NetRefreshVX.exe", true},
      {"", false, "", false},
      {"-VXEE", false, "", false},
      {"-VXEE;C:\\VX\\NetRefreshVX.exe", false, "", false},  // no flag
      {"-VXEE;;HYPERLINKTRUE", false, "", false},
      {"-VXEE;C:\\VX\\NetRefreshVX.exe;HYPERLINK", false, "", false},
      {"VXEE;C:\\VX\\NetRefreshVX.exe;HYPERLINKTRUE", false, "", false},
      {"-VXEX;C:\\VX\\NetRefreshVX.exe;HYPERLINKTRUE", false, "", false},
      {"-VXEE;NetRefreshVX.exe;HYPERLINKTRUE", false, "", false},       // no full path
      {"-VXEE;C:\\VX\\readme.txt;HYPERLINKTRUE", false, "", false},     // no program
      {"-VXEE;C:\\VX\\;HYPERLINKTRUE", false, "", false},
      {"-VXEE;C:\\VX\\a\".exe;HYPERLINKTRUE", false, "", false},
      {"-VXEE;C:\\VX\\a\n.exe;HYPERLINKTRUE", false, "", false},
      {"-VXEE;C:VX\\NetRefreshVX.exe;HYPERLINKTRUE", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    NoticeParameters p;
    // The sentinel shows that a refused text leaves `out` alone.
    p.updater = "untouched";
    EXPECT_EQ(ParseNoticeParameters(c.parameters, &p), c.ok);
    EXPECT_EQ(p.updater, c.ok ? c.updater : "untouched");
    // The flag is checked only on success, since a refusal leaves it at its default.
    if (c.ok) {
      EXPECT_EQ(p.link, c.link);
    }
  }
}

}  // namespace
}  // namespace popnotice
