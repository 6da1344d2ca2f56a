// The help files the build compiles (<build>/bin): ThreatInfo.chm holds a
// page for every spy of the sample definition database at the path the
// popup asks for, and every link of both files' pages resolves inside
// their file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "VXAdmin/help/threat_info.h"
#include "platform/testing/temp_host.h"
#include "tools/vxdbtool/sample_database.h"

namespace vxadmin::help {
namespace {

namespace fs = std::filesystem;

std::string BinDir() {
  const char* bin = std::getenv("VX_BIN_DIR");
  return bin ? bin : "bin";
}

class HelpFilesTest : public ::testing::Test {
 protected:
  // Opens the built file `name` as the console would, from its host.
  void Open(const char* name, HelpPages* pages) {
    std::string path = std::string("C:\\Program Files\\Veltrix\\") + name;
    fs::create_directories(fs::path(host_.Real(path)).parent_path());
    fs::copy_file(BinDir() + "/" + name, host_.Real(path));
    ASSERT_TRUE(pages->Open(path)) << name;
  }

  // Every href and src of every page resolves to an object of the file.
  void ExpectLinksResolve(const HelpPages& pages, const platform::HelpFile& file) {
    const std::regex link("(href|src)=\"([^\"]*)\"");
    int pages_seen = 0, links = 0;
    for (const std::string& object : file.List()) {
      if (!object.ends_with(".htm")) continue;
      ++pages_seen;
      std::string html;
      ASSERT_TRUE(file.Read(object, &html)) << object;
      ItsUrl base{pages.path(), object};
      for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
        std::string bytes;
        EXPECT_TRUE(pages.LoadResource(base, (*it)[2].str(), &bytes)) << object << ": " << (*it)[2];
        ++links;
      }
    }
    EXPECT_GT(pages_seen, 0);
    EXPECT_GT(links, pages_seen) << "each page links its stylesheet at least";
  }

  platform::testing::TempHost host_;
};

TEST_F(HelpFilesTest, ThreatInfoHasAPageForEverySampleSpy) {
  HelpPages pages;
  ASSERT_NO_FATAL_FAILURE(Open(kThreatInfoFile, &pages));
  engine::SpyMap spies = vxdbtool::GenerateSampleDatabase({VX_THREATINFO_SPIES, VX_THREATINFO_SEED});
  for (const auto& [name, spy] : spies) {
    HelpDocument document;
    ASSERT_TRUE(pages.ShowHelpPage(ThreatPagePath(name), &document));
    EXPECT_FALSE(pages.fell_back()) << name;
    EXPECT_NE(std::string::npos, document.html.find("<p class=\"title\">" + name + "</p>")) << name;
    EXPECT_NE(std::string::npos, document.html.find(spy->files.front().substr(spy->files.front().rfind('\\') + 1)))
        << name << ": its traces are listed";
  }
  HelpDocument document;
  ASSERT_TRUE(pages.ShowHelpPage(ThreatPagePath("Nobody Known"), &document));
  EXPECT_TRUE(pages.fell_back());
  EXPECT_TRUE(document.found) << "the fallback page is in the file";

  platform::HelpFile file;
  ASSERT_TRUE(file.Open(pages.path()));
  ExpectLinksResolve(pages, file);
}

TEST_F(HelpFilesTest, TheUserGuideCoversTheConsole) {
  HelpPages pages;
  ASSERT_NO_FATAL_FAILURE(Open(kHelpFile, &pages));
  platform::HelpFile file;
  ASSERT_TRUE(file.Open(pages.path()));
  for (const char* page : {"/index.htm", "/scan.htm", "/schedule.htm", "/history.htm", "/logs.htm", "/options.htm",
                           "/exclude.htm", "/report.htm", "/monitor.htm", "/status.htm", "/updates.htm"}) {
    std::string html;
    EXPECT_TRUE(file.Read(page, &html)) << page;
    EXPECT_EQ(std::string::npos, html.find("<!-- screenshot")) << page << ": markers are replaced";
  }
  ExpectLinksResolve(pages, file);
}

}  // namespace
}  // namespace vxadmin::help
