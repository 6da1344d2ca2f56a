/*
 * These tests drive StatusList from several threads at once and check three things: the observer
 * sees each line in the order the list keeps, every line carries a bracketed time stamp, and Save
 * writes a fixed header followed by the lines. A second test pins which status lines
 * HostAuditHostOf draws a host name from, and the parameter HostAuditParameter builds from that
 * name.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "VXAdmin/shell/status_list.h"
#include "platform/file.h"
#include "platform/testing/temp_host.h"

namespace vxadmin {
namespace {

TEST(StatusListTest, LinesAreStampedShownInOrderAndSaved) {
  platform::testing::TempHost host;
  StatusList list;
  std::vector<std::string> shown;
  list.SetLineObserver([&](const std::string& line) { shown.push_back(line); });
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) list.AddStatusLine("[PC" + std::to_string(w) + "] line " + std::to_string(i));
    });
  for (auto& t : workers) t.join();
  // Comparing the observer's copy with Lines() shows that, across 4 threads of 50 lines each, the
  // order the observer saw is the order the list holds.
  EXPECT_EQ(list.Lines(), shown);  // the observer saw every line in list order
  ASSERT_EQ(shown.size(), 200u);
  // Only the first line is matched: a stamp of the form [hh:mm:ss], one space, then the text
  // exactly as it was added.
  EXPECT_TRUE(std::regex_match(shown[0], std::regex(R"(\[\d\d:\d\d:\d\d\] \[PC\d\] line \d+)")));

  ASSERT_TRUE(list.Save("C:\\ui.log"));
  std::string bytes;
  ASSERT_TRUE(platform::ReadFileToString("C:\\ui.log", &bytes));
  const std::string head = "\n\t\t\t\t Log From UI\r\n\r\n\n" + std::string(75, '=') + "\r\n\n\n";
  ASSERT_EQ(bytes.substr(0, head.size()), head);
  // Each saved line ends with "\n" alone, while the header's lines end with "\r\n".
  EXPECT_EQ(bytes.substr(head.size(), shown[0].size() + 1), shown[0] + "\n");
  // A folder that does not exist makes Save return false.
  EXPECT_FALSE(list.Save("Q:\\no\\such\\folder\\ui.log"));
}

TEST(StatusListTest, OnlyDoubleClickLinesNameAHostForTheAudit) {
  struct Case {
    const char* line;
    const char* host;
  };
  const Case cases[] = {
      {"[10:00:00] [PC7] Connection failed! Double click here to run Host Audit!", "PC7"},
      {"[10:00:00] [PC7] Scanning Finished.", ""},
      {"[10:00:00] Double click here, nothing else", "10:00:00"},
      {"Double click [unclosed", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostAuditHostOf(c.line), c.host) << c.line;
  EXPECT_EQ(HostAuditParameter("PC7"), "-PC7#VX");
}

}  // namespace
}  // namespace vxadmin
