// Reading compiled help files of the host: objects by path, the failures
// of Open and Read, and that paths are taken literally (no "..").
#include "platform/help/help_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/error.h"
#include "platform/help/testing/help_compiler.h"
#include "platform/testing/temp_host.h"

namespace platform {
namespace {

// One help file, compiled once, copied into each test's host.
class HelpFileTest : public ::testing::Test {
 protected:
  // The file is compiled once for the whole suite. A failure is only recorded here and makes each
  // test's SetUp fail.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    std::string error;
    compiled_ = testing::CompileHelpFile({{"/html/Blorpix Toolbar.htm", "<html><body>Blorpix</body></html>"},
                                          {"/html/NoHelp.htm", "<html><body>No help</body></html>"},
                                          {"/css/threat.css", "body { color: #222; }"},
                                          {"/top.htm", "top"}},
                                         dir_->path() + "/t.chm", &error);
    EXPECT_TRUE(compiled_) << error;
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    ASSERT_TRUE(compiled_);
    // Each test gets a fresh host; the compiled file is copied to the real location that kPath
    // maps to.
    std::filesystem::create_directories(std::filesystem::path(host_.Real(kPath)).parent_path());
    std::filesystem::copy_file(dir_->path() + "/t.chm", host_.Real(kPath));
  }
  static constexpr const char* kPath = "C:\\Program Files\\Veltrix\\ThreatInfo.chm";
  static inline testing::TempDir* dir_ = nullptr;
  static inline bool compiled_ = false;
  testing::TempHost host_;
};

TEST_F(HelpFileTest, ReadsObjectsByPathWithoutRegardToCase) {
  HelpFile help;
  ASSERT_TRUE(help.Open("c:\\program files\\VELTRIX\\threatinfo.chm"));
  // The drive letter comes back upper-cased, while the rest of the path keeps the spelling given
  // to Open and not the stored one.
  EXPECT_EQ("C:\\program files\\VELTRIX\\threatinfo.chm", help.path());
  struct Case {
    const char* object;
    const char* bytes;
  } cases[] = {
      {"/html/Blorpix Toolbar.htm", "<html><body>Blorpix</body></html>"},
      {"/HTML/blorpix toolbar.HTM", "<html><body>Blorpix</body></html>"},
      {"\\html\\NoHelp.htm", "<html><body>No help</body></html>"},
      {"css/threat.css", "body { color: #222; }"},
  };
  for (const Case& c : cases) {
    std::string data;
    EXPECT_TRUE(help.Read(c.object, &data)) << c.object;
    EXPECT_EQ(c.bytes, data) << c.object;
    EXPECT_TRUE(help.Contains(c.object)) << c.object;
  }
}

TEST_F(HelpFileTest, MissingObjectsAndFoldersAreNotFoundAndPathsAreLiteral) {
  HelpFile help;
  ASSERT_TRUE(help.Open(kPath));
  // "..", "." and a trailing or missing slash are not resolved: each is looked up as written and
  // is not found. "" becomes "/", a folder.
  for (const char* object : {"/html/Nobody.htm", "/html/", "/html", "/html/../top.htm", "/html/./NoHelp.htm", ""}) {
    std::string data = "kept";
    SetLastError(0);
    EXPECT_FALSE(help.Read(object, &data)) << object;
    EXPECT_EQ(kErrorFileNotFound, GetLastError()) << object;
    // A failed Read must leave the output string as it was.
    EXPECT_EQ("kept", data);
    EXPECT_FALSE(help.Contains(object)) << object;
  }
  std::string long_path(600, 'a');
  std::string data;
  // 601 bytes exceeds the library's path limit, so Read fails without asking the library.
  EXPECT_FALSE(help.Read("/" + long_path, &data));
}

TEST_F(HelpFileTest, ListsOrdinaryObjectsOnly) {
  HelpFile help;
  ASSERT_TRUE(help.Open(kPath));
  std::vector<std::string> list = help.List();
  for (const char* object : {"/html/Blorpix Toolbar.htm", "/html/NoHelp.htm", "/css/threat.css", "/top.htm"})
    EXPECT_NE(list.end(), std::find(list.begin(), list.end(), object)) << object;
  // No folder and no bookkeeping object ('#', '$' or "::" names) may appear in the list, whatever
  // the compiler added.
  for (const std::string& path : list) {
    EXPECT_NE('/', path.back()) << path;
    EXPECT_EQ(std::string::npos, path.find("/#")) << path;
    EXPECT_EQ(std::string::npos, path.find("/$")) << path;
    EXPECT_NE(0u, path.rfind("::", 0)) << path;
  }
}

TEST_F(HelpFileTest, OpenFailuresLeaveTheFileAsItWas) {
  host_.WriteFile("C:\\notes.chm", "this is no compiled help file, only text");
  HelpFile help;
  ASSERT_TRUE(help.Open(kPath));
  struct Case {
    const char* path;
    uint32_t error;
  } cases[] = {
      {"C:\\Program Files\\Veltrix\\Missing.chm", kErrorFileNotFound},
      {"C:\\No Such Folder\\ThreatInfo.chm", kErrorPathNotFound},
      {"C:\\Program Files\\Veltrix", kErrorAccessDenied},
      {"C:\\notes.chm", kErrorInvalidData},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    // The four cases are a missing file (2), a missing folder (3), a folder (5), and a text file
    // that is not compiled help (13).
    EXPECT_FALSE(help.Open(c.path)) << c.path;
    EXPECT_EQ(c.error, GetLastError()) << c.path;
    // After each failed Open the earlier file must still be open and readable.
    EXPECT_TRUE(help.Contains("/html/NoHelp.htm")) << c.path;
  }
  // After Close, Read fails with 6 (invalid handle) and path() is empty.
  help.Close();
  std::string data;
  SetLastError(0);
  EXPECT_FALSE(help.Read("/html/NoHelp.htm", &data));
  EXPECT_EQ(kErrorInvalidHandle, GetLastError());
  EXPECT_EQ("", help.path());
}

}  // namespace
}  // namespace platform
