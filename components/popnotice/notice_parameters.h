// PopNotice's parameters. When the console's start-up check finds a newer
// database or product on the update host (manual update mode), it starts
// "<installation folder>\PopNotice.exe" with
//
//   "-VXEE;" + installation folder + "\NetRefreshVX.exe;HYPERLINKTRUE"
//
// three fields separated by ';': the marker "-VXEE", the Windows path of
// the updater, and the link flag. The folder itself may hold ';' or
// blanks, so the updater is everything between the first and the last ';'.
#pragma once

#include <string>
#include <string_view>

namespace popnotice {

struct NoticeParameters {
  std::string updater;  // Windows path of the program the link starts
  bool link = false;    // "HYPERLINKTRUE": the notice offers the link
};

// Parses the parameters (surrounding blanks and one pair of enclosing
// double quotes are ignored; the marker and the flag compare without
// regard to case). The flag is "HYPERLINKTRUE" or "HYPERLINKFALSE". The
// updater must be a full Windows path of a program: a drive path ("C:\")
// or a UNC path, ending in ".exe", without double quotes or control
// characters. False for anything else; `out` is then untouched.
bool ParseNoticeParameters(std::string_view parameters, NoticeParameters* out);

}  // namespace popnotice
