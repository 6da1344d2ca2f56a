// The threat information pages: which names get a page, what a page says
// of a spy's traces, texts made safe for HTML, and the help project.
#include "tools/vxdbtool/threat_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/temp_host.h"
#include "tools/vxdbtool/sample_database.h"

namespace vxdbtool {
namespace {

// A missing file gives an empty string, because the stream state is not checked.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ThreatPageName trims only blanks and tabs at both ends and keeps #, % and .. as they are. It
// gives an empty name for any slash, backslash or control byte, and when nothing is left after
// trimming.
TEST(ThreatPagesTest, PageNames) {
  struct Case {
    const char* spy;
    const char* page;
  } cases[] = {
      {"Blorpix Toolbar", "Blorpix Toolbar"},
      {"  Quenpix Adware\t", "Quenpix Adware"},
      {"..", ".."},
      {"Odd #1 100%", "Odd #1 100%"},
      {"../index", ""},
      {"Spy/Kit", ""},
      {"Spy\\Kit", ""},
      {"Tab\x01Name", ""},
      {"   ", ""},
      {"", ""},
  };
  // On failure, the spy name is streamed so that the broken case can be seen.
  for (const Case& c : cases) EXPECT_EQ(c.page, ThreatPageName(c.spy)) << c.spy;
}

// One trace of each kind, so that every behaviour line, trace group and removal line appears. The
// single Run value gives 1 entry; the process and the .exe file give the sorted program list; the
// first file's last component is reversed in the quarantine example.
TEST(ThreatPagesTest, PageDescribesTheSpyAndItsRemoval) {
  engine::CSpy spy;
  spy.files = {"%PFDIR%\\Blorpix\\blorpix.exe", "%SYSDIR%\\blorpix32.dll"};
  spy.processes = {"%PFDIR%\\Blorpix\\blorpixmon.exe"};
  spy.folders = {"%PROFILE%\\Local Settings\\Blorpix"};
  spy.cookies = {"www.blorpix.com"};
  spy.regKeys = {"HKCR\\CLSID\\{10000000-5EED}"};
  spy.regValues = {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Blorpix"};
  spy.regData = {"HKCU\\Software\\Microsoft\\Internet Explorer\\Main\\Start Page\\\"http://www.blorpix.example/\""};
  std::string html = ThreatPageHtml("Blorpix Toolbar", &spy);
  for (const char* part : {
           "<title>Blorpix Toolbar</title>", "href=\"../css/threat.css\"", "<span class=\"category\">&nbsp;Toolbar&nbsp;</span>",
           "What it does", "Traces it leaves", "How Veltrix removes it",
           "Starts itself with Windows through 1 entry",     // the Run value
           "<code>blorpix.exe</code>, <code>blorpixmon.exe</code>",  // programs that run
           "start page to <code>http://www.blorpix.example/</code>", "cookies of 1 site",
           "library in the Windows system folder", "Registers a COM component", "profile of every user",
           "<p class=\"group\">Files (2)</p>", "<p class=\"group\">Registry data (1)</p>",
           "value <code>Blorpix</code> in <code>HKLM\\&#8203;Software",  // paths may wrap after a backslash
           "<code>%PFDIR%</code> stands for the Program Files folder",
           "<code>blorpix.exe</code> becomes <code>exe.xiprolb</code>", "Processes</b> are ended",
       })
    EXPECT_TRUE(Has(html, part)) << part << "\n" << html;
  EXPECT_FALSE(Has(html, "%WINDIR%")) << "only the macros the spy uses are explained";
}

// The name holds byte 0xE9, which Html writes as &#233;, and the quote, ampersand and angle
// brackets become entities. This keeps both the title and the file trace free of live markup, and
// every byte of the page below 0x80.
TEST(ThreatPagesTest, TextsAreMadeSafeAndPagesAreAscii) {
  engine::CSpy spy;
  spy.files = {"%WINDIR%\\<script>alert(1)</script>.exe"};
  std::string html = ThreatPageHtml("Caf\xe9 \"Spy\" & <Co>", &spy);
  EXPECT_TRUE(Has(html, "<p class=\"title\">Caf&#233; &quot;Spy&quot; &amp; &lt;Co&gt;</p>"));
  EXPECT_TRUE(Has(html, "&lt;script&gt;"));
  EXPECT_FALSE(Has(html, "<script>"));
  for (unsigned char c : html) ASSERT_TRUE(c < 0x80) << "pages are ASCII";
  // A null spy gives the short page: the category comes from the last word, Helper, and there are
  // no trace sections.
  std::string none = ThreatPageHtml("Empty Helper", nullptr);
  EXPECT_TRUE(Has(none, "Browser helper"));
  EXPECT_TRUE(Has(none, "without listing any of its traces"));
  EXPECT_FALSE(Has(none, "Traces it leaves"));
}

// Builds a static tree with a stylesheet and one extra page, plus a map of three sample spies from
// seed 7. To that map it adds Spy/Kit, whose page name is empty so it is skipped, and Odd #1 100%
// with a null spy, which still gets a page.
TEST(ThreatPagesTest, ProjectListsEveryPageAndTheStaticFiles) {
  platform::testing::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() + "/static/css");
  fs::create_directories(dir.path() + "/static/html");
  std::ofstream(dir.path() + "/static/css/threat.css") << "body {}";
  std::ofstream(dir.path() + "/static/html/NoHelp.htm") << "<p>none</p>";
  engine::SpyMap map = GenerateSampleDatabase({3, 7});
  // The first spy's definition is reused under a name containing a slash.
  map["Spy/Kit"] = map.begin()->second;
  map["Odd #1 100%"] = nullptr;
  std::vector<std::string> skipped;
  std::string error;
  ASSERT_TRUE(WriteThreatInfoProject(map, dir.path() + "/static", dir.path() + "/out", &skipped, &error)) << error;
  EXPECT_EQ(std::vector<std::string>{"Spy/Kit"}, skipped);

  std::string project = Read(dir.path() + "/out/ThreatInfo.hhp");
  std::string contents = Read(dir.path() + "/out/ThreatInfo.hhc");
  std::string index = Read(dir.path() + "/out/html/index.htm");
  // Every other name must have a page file, a line in the project's [FILES] list and a Local entry
  // in the contents, the last two written with backslashes.
  for (const auto& [name, spy] : map) {
    if (name == "Spy/Kit") continue;
    EXPECT_TRUE(fs::exists(dir.path() + "/out/html/" + name + ".htm")) << name;
    EXPECT_TRUE(Has(project, "\nhtml\\" + name + ".htm\n")) << name;
    EXPECT_TRUE(Has(contents, "value=\"html\\" + name + ".htm\"")) << name;
  }
  // Href percent-encodes the blank, # and %: Odd #1 100%.htm becomes Odd%20%231%20100%25.htm.
  EXPECT_TRUE(Has(index, "href=\"Odd%20%231%20100%25.htm\""));
  for (const char* file : {"\ncss\\threat.css\n", "\nhtml\\NoHelp.htm\n", "\nhtml\\index.htm\n",
                           "Compiled file=ThreatInfo.chm\n", "Contents file=ThreatInfo.hhc\n"})
    EXPECT_TRUE(Has(project, file)) << file;
  // Static files are copied byte for byte.
  EXPECT_EQ("<p>none</p>", Read(dir.path() + "/out/html/NoHelp.htm"));

  // A missing static folder makes the call fail with a message that names the folder; skipped may
  // be null.
  EXPECT_FALSE(WriteThreatInfoProject(map, dir.path() + "/no-such-folder", dir.path() + "/out2", nullptr, &error));
  EXPECT_TRUE(Has(error, "no-such-folder"));
}

}  // namespace
}  // namespace vxdbtool
