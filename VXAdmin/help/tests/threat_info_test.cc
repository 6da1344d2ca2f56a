// The threat information popup without widgets: where the help file is
// looked for, its: URLs and links, page names of spies, the fallback page
// and the popup's state over a recording view.
#include "VXAdmin/help/threat_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/help/testing/help_compiler.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/testing/temp_host.h"

namespace vxadmin::help {
namespace {

namespace fs = std::filesystem;

// Links its stylesheet with a relative path, so the tests can resolve and load it from this page.
constexpr char kBlorpixPage[] = "<html><head><link rel=\"stylesheet\" href=\"../css/threat.css\"></head>"
                                "<body>Blorpix</body></html>";
constexpr char kNoHelp[] = "<html><body>No help</body></html>";

// Help files compiled once per test program: with and without the
// fallback page.
class HelpFiles {
 public:
  // The function-local static compiles both files on first use only, and every later test shares
  // them until the program exits.
  static HelpFiles& Get() {
    static HelpFiles files;
    return files;
  }
  // full holds the two spy pages, the fallback NoHelp page, a stylesheet and a picture; bare holds
  // only the Blorpix page.
  std::string full, bare, error;
  bool ok = false;

 private:
  // Thanks to &&, bare is not compiled when full fails, and error then holds the reason from the
  // first failure.
  HelpFiles() {
    full = dir_.path() + "/full.chm";
    bare = dir_.path() + "/bare.chm";
    ok = platform::testing::CompileHelpFile({{"/html/Blorpix Toolbar.htm", kBlorpixPage},
                                             {"/html/Quenpix Adware.htm", "<p>Quenpix</p>"},
                                             {"/html/NoHelp.htm", kNoHelp},
                                             {"/css/threat.css", "body { color: #222; }"},
                                             {"/images/logo.png", "PNG"}},
                                            full, &error) &&
         platform::testing::CompileHelpFile({{"/html/Blorpix Toolbar.htm", kBlorpixPage}}, bare, &error);
  }
  // The temporary folder lives as long as the static object, so both files stay in place for the
  // whole run.
  platform::testing::TempDir dir_;
};

class ThreatInfoTest : public ::testing::Test {
 protected:
  // Every test stops here with the compiler's error if the help files could not be built.
  void SetUp() override { ASSERT_TRUE(HelpFiles::Get().ok) << HelpFiles::Get().error; }
  // Puts a help file at the Windows path `path` of the host.
  void Place(const std::string& path, const std::string& source = HelpFiles::Get().full) {
    std::string real = host_.Real(path);
    fs::create_directories(fs::path(real).parent_path());
    // overwrite_existing lets a test place a file again at the same path.
    fs::copy_file(source, real, fs::copy_options::overwrite_existing);
  }
  void SetHklm(const char* key_name, const char* value, const std::string& data) {
    platform::RegKey key;
    // Create and WriteString both return 0 on success.
    ASSERT_EQ(0u, key.Create(platform::RootKey::kLocalMachine, key_name, platform::kKeyAllAccess));
    ASSERT_EQ(0u, key.WriteString(value, data));
  }
  platform::testing::TempHost host_;
};

TEST_F(ThreatInfoTest, LocatesTheHelpFileInTheDocumentedOrder) {
  const std::string windows = platform::GetWindowsDirectory();
  ASSERT_TRUE(platform::SetCurrentDirectory("C:\\"));
  HelpSearch search;
  search.program_folder = "C:\\Program Files\\Veltrix";
  std::string found = "untouched";
  // With no file anywhere, LocateHelpFile returns false and leaves found unchanged.
  EXPECT_FALSE(LocateHelpFile(kThreatInfoFile, search, &found));
  EXPECT_EQ("untouched", found);

  // Each place is added in turn, from the last of the order to the first:
  // every new place wins over those before it.
  Place(windows + "\\Help\\ThreatInfo.chm");
  ASSERT_TRUE(LocateHelpFile(kThreatInfoFile, search, &found));
  EXPECT_EQ(windows + "\\Help\\ThreatInfo.chm", found);

  // After SharedDir is set, the copy under the Windows folder is no longer found, which shows that
  // the value replaces that folder.
  SetHklm("Software\\Microsoft\\Windows\\CurrentVersion\\Setup", "SharedDir", "C:\\Shared");
  EXPECT_FALSE(LocateHelpFile(kThreatInfoFile, search, &found)) << "SharedDir replaces the Windows folder";
  Place("C:\\Shared\\Help\\ThreatInfo.chm");
  ASSERT_TRUE(LocateHelpFile(kThreatInfoFile, search, &found));
  EXPECT_EQ("C:\\Shared\\Help\\ThreatInfo.chm", found);

  // The registered value is a folder with a trailing backslash, and the file name is appended to
  // it.
  SetHklm("Software\\Microsoft\\Windows\\HTML Help", "ThreatInfo.chm", "C:\\Registered\\");
  Place("C:\\Registered\\ThreatInfo.chm");
  ASSERT_TRUE(LocateHelpFile(kThreatInfoFile, search, &found));
  EXPECT_EQ("C:\\Registered\\ThreatInfo.chm", found);

  Place("C:\\Program Files\\Veltrix\\ThreatInfo.chm");
  // For the program folder only "ThreatInfo.chm" is tried, not the "Help\\" prefix of the given
  // name.
  ASSERT_TRUE(LocateHelpFile("Help\\ThreatInfo.chm", search, &found)) << "the file name part is looked for";
  EXPECT_EQ("C:\\Program Files\\Veltrix\\ThreatInfo.chm", found);

  Place("C:\\Work\\ThreatInfo.chm");
  ASSERT_TRUE(platform::SetCurrentDirectory("C:\\Work"));
  ASSERT_TRUE(LocateHelpFile(kThreatInfoFile, search, &found));
  EXPECT_EQ("C:\\Work\\ThreatInfo.chm", found);

  Place("C:\\Work\\docs\\ThreatInfo.chm");
  // The name as given is resolved against the current directory, C:\Work, before any other place.
  ASSERT_TRUE(LocateHelpFile("docs/ThreatInfo.chm", search, &found)) << "the name as given comes first";
  EXPECT_EQ("C:\\Work\\docs\\ThreatInfo.chm", found);
}

TEST_F(ThreatInfoTest, HhIniEntryWithItsPrompt) {
  const std::string windows = platform::GetWindowsDirectory();
  int asked = 0;
  bool answer = true;
  HelpSearch search;
  struct Case {
    const char* entry;
    bool answer;
    bool found;
    int asked;
  } cases[] = {
      {"C:\\Disk\\ThreatInfo.chm", true, true, 0},
      {"x", true, false, 0},
      {"C:\\Missing\\ThreatInfo.chm", true, false, 0},
      {"C:\\Missing\\ThreatInfo.chm,Insert the Veltrix disk", false, false, 1},
      {"C:\\Later\\ThreatInfo.chm,Insert the Veltrix disk", true, true, 2},
  };
  Place("C:\\Disk\\ThreatInfo.chm");
  for (const Case& c : cases) {
    asked = 0;
    answer = c.answer;
    host_.WriteFile(windows + "\\hh.ini", std::string("[files]\nThreatInfo.chm=") + c.entry + "\n");
    // The lambda captures asked and answer by reference, so each case's reset above takes effect.
    search.prompt = [&](const std::string& prompt) {
      EXPECT_EQ("Insert the Veltrix disk", prompt);
      // The second OK finds the file: the disk went in meanwhile.
      if (++asked == 2) Place("C:\\Later\\ThreatInfo.chm");
      return answer;
    };
    std::string found;
    EXPECT_EQ(c.found, LocateHelpFile(kThreatInfoFile, search, &found)) << c.entry;
    EXPECT_EQ(c.asked, asked) << c.entry;
    if (c.found) {
      // The path found is the entry up to its comma, without the prompt text.
      EXPECT_EQ(std::string(c.entry).substr(0, std::string(c.entry).find(',')), found);
    }
  }
  search.prompt = nullptr;
  host_.WriteFile(windows + "\\hh.ini", "[files]\nThreatInfo.chm=C:\\Nowhere\\ThreatInfo.chm,Insert it\n");
  std::string found;
  EXPECT_FALSE(LocateHelpFile(kThreatInfoFile, search, &found)) << "no one to ask: as Cancel";
}

TEST(ItsUrlTest, FormatAndParse) {
  ItsUrl url{"C:\\Program Files\\Veltrix\\ThreatInfo.chm", "/html/Odd #1 100%.htm"};
  EXPECT_EQ("its:C:\\Program Files\\Veltrix\\ThreatInfo.chm::/html/Odd #1 100%.htm", FormatItsUrl(url));
  ItsUrl parsed;
  ASSERT_TRUE(ParseItsUrl(FormatItsUrl(url), &parsed));
  EXPECT_EQ(url, parsed) << "both parts are literal";
  // The scheme is matched in any case, and the page keeps its backslashes: parsing does not
  // normalise.
  ASSERT_TRUE(ParseItsUrl("MS-ITS:C:\\h.chm::\\html\\NoHelp.htm", &parsed));
  EXPECT_EQ((ItsUrl{"C:\\h.chm", "\\html\\NoHelp.htm"}), parsed);
  // These fail for a missing "::", an empty file part ("its:::"), another scheme, or no scheme at
  // all.
  for (const char* bad : {"", "its:", "its:::/a.htm", "its:C:\\h.chm", "http://x/a.htm", "C:\\h.chm::/a.htm"}) {
    ItsUrl kept{"k", "k"};
    EXPECT_FALSE(ParseItsUrl(bad, &kept)) << bad;
    EXPECT_EQ((ItsUrl{"k", "k"}), kept) << bad;
  }
}

TEST(ItsUrlTest, LinksResolveInsideTheFile) {
  const ItsUrl base{"C:\\V\\ThreatInfo.chm", "/html/Blorpix Toolbar.htm"};
  struct Case {
    const char* link;
    const char* page;  // null: not a link into a help file
  } cases[] = {
      {"../css/threat.css", "/css/threat.css"},
      {"Quenpix%20Adware.htm", "/html/Quenpix Adware.htm"},
      {"Odd%20%231.htm#traces", "/html/Odd #1.htm"},
      {"NoHelp.htm?x=1", "/html/NoHelp.htm"},
      {"#traces", "/html/Blorpix Toolbar.htm"},
      {"./img/a.png", "/html/img/a.png"},
      {"/images/logo.png", "/images/logo.png"},
      {"\\images\\logo.png", "/images/logo.png"},
      {"../../../../etc/passwd", "/etc/passwd"},
      {"its:C:\\V\\Other.chm::/a.htm", "/a.htm"},
      {"http://www.example.com/", nullptr},
      {"mailto:help@example.com", nullptr},
      {"javascript:alert(1)", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    ItsUrl out;
    EXPECT_EQ(c.page != nullptr, ResolveHelpLink(base, c.link, &out)) << c.link;
    if (c.page) {
      EXPECT_EQ(c.page, out.page) << c.link;
    }
  }
  ItsUrl other;
  ASSERT_TRUE(ResolveHelpLink(base, "its:C:\\V\\Other.chm::/a.htm", &other));
  EXPECT_EQ("C:\\V\\Other.chm", other.file);
}

TEST(ThreatPagePathTest, NamesStayOnePageOfTheHtmlFolder) {
  struct Case {
    const char* name;
    const char* page;
  } cases[] = {
      {"Blorpix Toolbar", "/html/Blorpix Toolbar.htm"},
      {"  Blorpix Toolbar  ", "/html/Blorpix Toolbar.htm"},
      {"..", "/html/...htm"},
      {"Odd #1 100%", "/html/Odd #1 100%.htm"},
      {"../index", ""},
      {"..\\..\\css\\threat", ""},
      {"a/b", ""},
      {"Tab\x01Name", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.page, ThreatPagePath(c.name)) << c.name;
}

TEST_F(ThreatInfoTest, PagesFallBackOnceInARow) {
  Place("C:\\V\\ThreatInfo.chm");
  Place("C:\\V\\Bare.chm", HelpFiles::Get().bare);
  HelpPages pages;
  HelpDocument document;
  // With no file open, ShowHelpPage returns false.
  EXPECT_FALSE(pages.ShowHelpPage("/html/Blorpix Toolbar.htm", &document)) << "no file, nothing shown";
  EXPECT_FALSE(pages.Open("C:\\V\\Missing.chm"));
  // Opening is case-insensitive on this host; path() gives the drive letter in upper case and the
  // rest as passed.
  ASSERT_TRUE(pages.Open("c:\\v\\threatinfo.chm"));
  EXPECT_EQ("C:\\v\\threatinfo.chm", pages.path());

  ASSERT_TRUE(pages.ShowHelpPage("/html/Blorpix Toolbar.htm", &document));
  EXPECT_TRUE(document.found);
  EXPECT_EQ(kBlorpixPage, document.html);
  EXPECT_EQ("its:C:\\v\\threatinfo.chm::/html/Blorpix Toolbar.htm", FormatItsUrl(document.url));
  std::string css;
  ASSERT_TRUE(pages.LoadResource(document.url, "../css/threat.css", &css));
  EXPECT_EQ("body { color: #222; }", css);
  EXPECT_FALSE(pages.LoadResource(document.url, "../css/missing.css", &css));
  EXPECT_FALSE(pages.LoadResource(document.url, "http://www.example.com/a.css", &css));
  // An its: link to another file is refused even though it resolves, because it is not a resource
  // of the open file.
  EXPECT_FALSE(pages.LoadResource(document.url, "its:C:\\V\\Bare.chm::/html/Blorpix Toolbar.htm", &css))
      << "pages of another file are not this file's resources";
  // The same file named in another case counts as this file.
  EXPECT_TRUE(pages.LoadResource(document.url, "its:C:\\V\\THREATINFO.CHM::/images/logo.png", &css));

  // A missing page and an empty page both show kNoHelpPage and set fell_back().
  for (const char* page : {"/html/Nobody.htm", ""}) {
    ASSERT_TRUE(pages.ShowHelpPage(page, &document));
    EXPECT_TRUE(document.found) << page;
    EXPECT_EQ(kNoHelp, document.html) << page;
    EXPECT_EQ(kNoHelpPage, document.url.page) << page;
    EXPECT_TRUE(pages.fell_back());
  }
  ASSERT_TRUE(pages.ShowHelpPage("/html/Quenpix Adware.htm", &document));
  // A page that is found clears fell_back().
  EXPECT_FALSE(pages.fell_back());

  // Without the fallback page the error page stays, and the next missing
  // page tries the fallback again (it never loops).
  ASSERT_TRUE(pages.Open("C:\\V\\Bare.chm"));
  // Run twice, so the second miss is shown to try the absent fallback again rather than keep an
  // earlier state.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pages.ShowHelpPage("/html/Nobody.htm", &document));
    EXPECT_FALSE(document.found);
    EXPECT_NE(std::string::npos, document.html.find("This page is not in the help file."));
    EXPECT_TRUE(pages.fell_back());
  }
  ASSERT_TRUE(pages.ShowHelpPage("/html/Blorpix Toolbar.htm", &document));
  EXPECT_TRUE(document.found);
}

// A view that records what the model asks of it.
class RecordingView : public ThreatPopupView {
 public:
  // creates counts every attempt, and can_create decides whether the attempt succeeds.
  bool CreatePopupWindow() override {
    ++creates;
    return can_create;
  }
  void SetPopupVisible(bool on) override { visible = on; }
  void WatchPointer(bool on) override { watching = on; }
  void ShowDocument(const HelpDocument& document) override { shown.push_back(document.url.page); }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  // Always refuses.
  bool Confirm(const std::string&) override { return false; }

  bool can_create = true;
  int creates = 0;
  bool visible = false, watching = false;
  std::vector<std::string> shown, warnings;
};

TEST_F(ThreatInfoTest, PopupFollowsTheHoveredRows) {
  Place("C:\\Program Files\\Veltrix\\ThreatInfo.chm");
  RecordingView view;
  ThreatPopupModel model(&view, HelpSearch{"C:\\Program Files\\Veltrix", nullptr});
  // Row -1, and a name of blanks only, do not create the popup.
  model.ShowThreatInfo(-1, "Blorpix Toolbar");
  model.ShowThreatInfo(0, "   ");
  EXPECT_EQ(0, view.creates) << "no row, or a row without a name: no popup yet";

  // The name is trimmed before it becomes the page and name_on_display().
  model.ShowThreatInfo(3, " Blorpix Toolbar ");
  EXPECT_EQ(1, view.creates);
  EXPECT_TRUE(view.visible);
  EXPECT_TRUE(view.watching);
  EXPECT_EQ(std::vector<std::string>{"/html/Blorpix Toolbar.htm"}, view.shown);
  EXPECT_EQ("Blorpix Toolbar", model.name_on_display());
  EXPECT_EQ("C:\\Program Files\\Veltrix\\ThreatInfo.chm", model.pages().path());

  model.ShowThreatInfo(3, "Blorpix Toolbar");
  // A new row with the same name does not navigate again, so shown keeps one entry.
  model.ShowThreatInfo(4, "Blorpix Toolbar");
  EXPECT_EQ(1u, view.shown.size()) << "the same name does not navigate again";
  // An empty name keeps the popup and its page, but last_row() still moves to 5.
  model.ShowThreatInfo(5, "");
  EXPECT_TRUE(view.visible) << "an empty name leaves the popup as it is";
  EXPECT_EQ(5, model.last_row());

  model.ShowThreatInfo(6, "Zintvar Tracker");
  EXPECT_EQ(std::string(kNoHelpPage), view.shown.back()) << "no page: the fallback";
  // This name holds a slash, so ThreatPagePath gives no page and the fallback is shown.
  model.ShowThreatInfo(7, "../html/Quenpix Adware");
  EXPECT_EQ(std::string(kNoHelpPage), view.shown.back()) << "a name never addresses another page";
  model.ShowThreatInfo(7, "Quenpix Adware");
  EXPECT_EQ("/html/Quenpix Adware.htm", view.shown.back()) << "the row now holds another spy";

  // Leaving hides the popup, stops watching the pointer and forgets the row and name, so the next
  // hover navigates again.
  model.PointerLeft();
  EXPECT_FALSE(view.visible);
  EXPECT_FALSE(view.watching);
  EXPECT_EQ(-1, model.last_row());
  EXPECT_EQ("", model.name_on_display());
  size_t before = view.shown.size();
  model.ShowThreatInfo(7, "Quenpix Adware");
  EXPECT_TRUE(view.visible) << "the same row after leaving shows again";
  EXPECT_EQ(before + 1, view.shown.size());
  // The popup window is created once and reused after the pointer leaves.
  EXPECT_EQ(1, view.creates) << "the popup is kept";
  EXPECT_TRUE(view.warnings.empty());
}

TEST_F(ThreatInfoTest, PopupWithoutHelpFileWarnsOnceAndStaysEmpty) {
  RecordingView view;
  view.can_create = false;
  ThreatPopupModel model(&view, HelpSearch{"C:\\Program Files\\Veltrix", nullptr});
  // Creation fails, so the popup is neither created nor shown.
  model.ShowThreatInfo(0, "Blorpix Toolbar");
  EXPECT_FALSE(model.created());
  EXPECT_FALSE(view.visible);
  model.PointerLeft();

  view.can_create = true;
  model.ShowThreatInfo(0, "Blorpix Toolbar");
  EXPECT_EQ(2, view.creates) << "a popup that could not be made is tried again";
  // The missing help file is warned about once, on the first successful creation.
  ASSERT_EQ(1u, view.warnings.size());
  EXPECT_EQ(MissingHelpFileText(kThreatInfoFile), view.warnings[0]);
  EXPECT_NE(std::string::npos, view.warnings[0].find("\"ThreatInfo.chm\""));
  EXPECT_TRUE(view.visible);
  EXPECT_TRUE(view.shown.empty());
  model.PointerLeft();
  // The file is not looked for again, so a later hover brings no second warning and still shows no
  // page.
  model.ShowThreatInfo(1, "Quenpix Adware");
  EXPECT_EQ(1u, view.warnings.size()) << "located once, warned once";
  EXPECT_TRUE(view.shown.empty());
}

}  // namespace
}  // namespace vxadmin::help
