// The check and install flow against a real web server, with patches that
// are real programs recording how they were started.
#include "NetRefresh/updater/update_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "NetRefresh/testing/web_fixture.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/testing/temp_host.h"

namespace netrefresh {
namespace {

using testing::WebFixture;

// Records each call the check makes on its view; accept_product decides the answer to the product
// patch confirmation.
class RecordingView : public UpdateView {
 public:
  void ClearStatus() override { status.clear(); }
  void AddStatus(const std::string& text) override { status.push_back(text); }
  bool ConfirmProductPatch(const std::string& text) override {
    confirmations.push_back(text);
    return accept_product;
  }
  void StopAnimation() override { animation_stopped = true; }
  void Close() override { closed = true; }
  void Debug(const std::string& text) override { debug.push_back(text); }

  bool Debugged(const std::string& text) const {
    return std::find(debug.begin(), debug.end(), text) != debug.end();
  }

  std::vector<std::string> status, debug, confirmations;
  bool accept_product = true;
  bool animation_stopped = false;
  bool closed = false;
};

// Reads a file straight from the host filesystem by path, as needed for the built testpatch
// binary.
std::string ReadReal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The exact status and debug texts the check must produce, spelling included.
const char kChecking[] = "Checking for updates! Please wait...";
const char kDbUpToDate[] = "Your database copy of Veltrix is up to date!";
const char kProductUpToDate[] = "Your copy of Veltrix is up to date!";
const char kDbNew[] = "New database updates are available! Downloading please wait...";
const char kProductNew[] = "New product updates are available! Downloading please wait...";
const char kDownloaded[] = "NetRefresh has successfully downloaded the updates!";
const char kDbDone[] = "Veltrix Database defination updated successfully!";
const char kUpdateError[] = "Error occured while updating Veltrix!";
const char kDownloadError[] =
    "Error occured while downloading updates! Please contact the site admin in this regards!";
const char kDesktopError[] = "Error Occured while copying the Patch.exe to your desktop!";

class UpdateCheckTest : public ::testing::Test {
 protected:
  // One web fixture serves the whole suite. A failed start is kept so that each test fails in
  // SetUp with the reason. The patch bytes come from tests/testpatch beside VX_BIN_DIR ("bin" when
  // it is unset).
  static void SetUpTestSuite() {
    web_ = new WebFixture;
    std::string error;
    if (!web_->Start(&error)) start_error_ = new std::string(error);
    const char* bin = std::getenv("VX_BIN_DIR");
    patch_ = new std::string(ReadReal(std::string(bin ? bin : "bin") + "/../tests/testpatch"));
  }
  static void TearDownTestSuite() {
    delete web_;
    delete start_error_;
    delete patch_;
    start_error_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(start_error_, nullptr) << *start_error_;
    // A real program is well over 1000 bytes, so a smaller read means the binary is missing.
    ASSERT_GT(patch_->size(), 1000u) << "testpatch was not built";
    // Proxy variables are removed so requests go straight to the fixture.
    for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) ::unsetenv(v);
    // Each test starts with product 5.1 and database 2.0 installed and a connection test that
    // succeeds.
    SetInstalled("5.1", "2.0");
    web_->Put("/uploadcorp/test.txt", "OK\r\n");
    source_.update_host = web_->HttpUrl("");
    source_.test_url = web_->HttpUrl("/uploadcorp/test.txt");
  }

  void SetInstalled(const std::string& product, const std::string& database) {
    platform::RegKey key;
    ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyAllAccess), 0u);
    ASSERT_EQ(key.WriteString("ProductVersionNo", product), 0u);
    ASSERT_EQ(key.WriteString("DatabaseVersionNo", database), 0u);
  }
  std::string Installed(const char* name) const {
    platform::RegKey key;
    std::string value;
    key.Open(platform::RootKey::kLocalMachine, "SOFTWARE\\VXCorporate", platform::kKeyQueryValue);
    key.ReadString(name, &value);
    return value;
  }

  // A section of ServerVersion.txt; a patch named "...-db-V.exe" or
  // "...-product-V.exe" is served with it unless `serve` is false.
  static std::string Section(const std::string& name, const std::string& version, const std::string& file,
                             const std::string& extra = "") {
    // Section("ProductDetails", "5.1", "p.exe") gives
    // "[ProductDetails]\r\nVersionNo=5.1\r\nFilename=p.exe\r\n". An empty file leaves out the
    // Filename line, and `extra` is appended as given.
    return "[" + name + "]\r\nVersionNo=" + version + "\r\n" + (file.empty() ? "" : "Filename=" + file + "\r\n") +
           extra;
  }
  // An UpdateSize equal to the patch's own size, so the size check passes.
  std::string SizeOfPatch() const { return "UpdateSize=" + std::to_string(patch_->size()) + "\r\n"; }
  void Serve(const std::string& version_file) { web_->Put("/uploadcorp/ServerVersion.txt", version_file); }
  void ServePatch(const std::string& file) { web_->Put("/uploadcorp/" + file, *patch_); }

  void Run(bool automatic) {
    UpdateCheck::Options options;
    options.automatic = automatic;
    options.source = source_;
    // No delay before closing, so each run ends promptly.
    options.close_delay_ms = 0;
    UpdateCheck check(&view_, options);
    check.Run();
    patch_not_started_ = check.patch_not_started();
  }

  // The lines the started patches logged, once `count` are there.
  std::vector<std::string> PatchLog(size_t count) {
    // Patches run as separate processes, so this polls up to 500 times at 10 ms. Sorting removes
    // their start order. With count 0 it returns after the first read, so an empty result means
    // nothing was logged by then.
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
      std::string text;
      lines.clear();
      if (platform::ReadFileToString("C:\\patches.log", &text)) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
      }
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Waits until a started patch has written `name` = `value`.
  bool WaitInstalled(const char* name, const std::string& value) {
    for (int i = 0; i < 500; ++i) {
      if (Installed(name) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Tests look for downloaded files under this folder.
  std::string Temp(const std::string& name) const { return platform::GetTempPath() + name; }

  static WebFixture* web_;
  static std::string* start_error_;
  static std::string* patch_;
  platform::testing::TempHost host_;
  UpdateSource source_;
  RecordingView view_;
  bool patch_not_started_ = true;
};

WebFixture* UpdateCheckTest::web_ = nullptr;
std::string* UpdateCheckTest::start_error_ = nullptr;
std::string* UpdateCheckTest::patch_ = nullptr;

TEST_F(UpdateCheckTest, VersionsComparedAsNumbers) {
  struct Case {
    std::string host, installed;
    bool up_to_date;
  };
  // A section counts as up to date when the host's number is at most the installed one. "2.10"
  // reads as 2.1, below 2.9, and "0x10" reads as 0. An empty host version is 0, equal to "0".
  // "1e1" is 10, above 9, and an empty installed version reads as 0, below 3.
  const Case cases[] = {
      {"2.5", "2.50", true}, {"2.10", "2.9", true}, {"2.9", "2.10", false}, {"5.2", "5.1", false},
      {"0x10", "1", true},   {"", "0", true},       {"1e1", "9", false},    {"3", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " vs " + c.installed);
    SetInstalled(c.installed, c.installed);
    ASSERT_TRUE(platform::WriteStringToFile(Temp("v.txt"), Section("ProductDetails", c.host, "p.exe")));
    // IsUpToDate needs only the file and the installed version, so default options suffice.
    UpdateCheck check(&view_, {});
    EXPECT_EQ(check.IsUpToDate("ProductDetails", Temp("v.txt")), c.up_to_date);
  }
}

TEST_F(UpdateCheckTest, UpToDateAutomaticClosesManualStaysOpen) {
  // Both host versions equal the installed ones set in SetUp.
  Serve(Section("ProductDetails", "5.1", "p-product-5.1.exe") + Section("DataBaseDetails", "2.0", "d-db-2.0.exe"));
  Run(true);
  EXPECT_EQ(view_.status, (std::vector<std::string>{kChecking, kDbUpToDate, kProductUpToDate}));
  EXPECT_TRUE(view_.Debugged("Veltrix database is up to date!"));
  EXPECT_TRUE(view_.Debugged("Veltrix is up to date!"));
  EXPECT_TRUE(view_.animation_stopped);
  EXPECT_TRUE(view_.closed);
  // The downloaded ServerVersion.txt is gone from the temporary folder after the check.
  EXPECT_FALSE(platform::PathFileExists(Temp("ServerVersion.txt")));
  // A fresh view, so the manual run's calls are counted alone.
  view_ = RecordingView();
  Run(false);
  EXPECT_EQ(view_.status.size(), 3u);
  EXPECT_FALSE(view_.closed);
}

TEST_F(UpdateCheckTest, NoConnectionAndNoVersionFile) {
  // A test document that does not say OK, as a login page would not, counts as no connection.
  web_->Put("/uploadcorp/test.txt", "<html>proxy login</html>");
  Run(false);
  EXPECT_EQ(view_.status, (std::vector<std::string>{
                              kChecking, "Could not connect to the internet!",
                              "Please check your internet connection and try again!",
                              "Error occured while downloading updates! Please check your internet connection and try again!"}));
  EXPECT_TRUE(view_.animation_stopped);
  // "OK" without the line break passes the connection test too.
  web_->Put("/uploadcorp/test.txt", "OK");
  web_->Put("/uploadcorp/ServerVersion.txt.gone", "");
  // The version file is sought under the moved host, where none is served.
  source_.update_host = web_->HttpUrl("/elsewhere");
  view_ = RecordingView();
  Run(true);
  EXPECT_EQ(view_.status, (std::vector<std::string>{kChecking, "No updates available! Your copy of Veltrix is up to date!"}));
  EXPECT_TRUE(view_.closed);
}

TEST_F(UpdateCheckTest, DatabasePatchStartsAtOnceProductAfterConfirmation) {
  // Both host versions are newer than 5.1 and 2.0, and both patches are served at their exact
  // size.
  Serve(Section("ProductDetails", "5.2", "VX-product-5.2.exe", SizeOfPatch()) +
        Section("DataBaseDetails", "2.5", "VX-db-2.5.exe", SizeOfPatch()));
  ServePatch("VX-product-5.2.exe");
  ServePatch("VX-db-2.5.exe");
  Run(false);
  // The database patch starts without asking; only the product patch asks for confirmation.
  EXPECT_EQ(view_.status, (std::vector<std::string>{kChecking, kDbNew, kDownloaded, kDbDone, kProductNew, kDownloaded}));
  EXPECT_EQ(view_.confirmations, std::vector<std::string>{kProductPatchConfirmation});
  EXPECT_TRUE(view_.Debugged("File size matched!"));
  // Each patch gets /VERYSILENT and writes its own version into the registry, so the new versions
  // appear only after those processes ran.
  EXPECT_EQ(PatchLog(2), (std::vector<std::string>{"VX-db-2.5.exe /VERYSILENT", "VX-product-5.2.exe /VERYSILENT"}));
  EXPECT_TRUE(WaitInstalled("DatabaseVersionNo", "2.5"));
  EXPECT_TRUE(WaitInstalled("ProductVersionNo", "5.2"));
  EXPECT_FALSE(patch_not_started_);
  // An accepted product patch closes the window even in manual mode.
  EXPECT_TRUE(view_.closed);
}

TEST_F(UpdateCheckTest, DeclinedProductPatchIsNotStarted) {
  // Only the product is newer. The declined patch is reported as a desktop copy error followed by
  // the update error, and nothing starts.
  Serve(Section("ProductDetails", "5.2", "VX-product-5.2.exe", SizeOfPatch()) +
        Section("DataBaseDetails", "2.0", "VX-db-2.0.exe"));
  ServePatch("VX-product-5.2.exe");
  view_.accept_product = false;
  Run(false);
  EXPECT_EQ(view_.status,
            (std::vector<std::string>{kChecking, kDbUpToDate, kProductNew, kDownloaded, kDesktopError, kUpdateError}));
  EXPECT_FALSE(view_.closed);
  EXPECT_TRUE(PatchLog(0).empty());
  EXPECT_EQ(Installed("ProductVersionNo"), "5.1");
}

TEST_F(UpdateCheckTest, SizeTestDeletesWhatDoesNotMatch) {
  struct Case {
    std::string size_line;  // empty: no UpdateSize, so exactly 100 bytes
    size_t served;
    bool matches;
  };
  // With no UpdateSize the expected size is 100, so 100 bytes match and 101 do not. 4096 against
  // 1000 bytes is a mismatch, and UpdateSize 0 accepts any size.
  const Case cases[] = {
      {"", 100, true},
      {"", 101, false},
      {"UpdateSize=4096\r\n", 1000, false},  // a truncated download
      {"UpdateSize=0\r\n", 7, true},         // no size check asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_line + std::to_string(c.served));
    view_ = RecordingView();
    // The product is up to date and names no file, so only the database download is exercised.
    Serve(Section("ProductDetails", "5.1", "") + Section("DataBaseDetails", "9", "blob-db-9.exe", c.size_line));
    web_->Put("/uploadcorp/blob-db-9.exe", std::string(c.served, 'x'));
    Run(false);
    EXPECT_EQ(view_.Debugged("File size does not match, starting download again!"), !c.matches);
    if (!c.matches) {
      // A mismatching download must not remain in the temporary folder.
      EXPECT_FALSE(platform::PathFileExists(Temp("blob-db-9.exe")));
    }
    // Bytes that are no program never start: the run says so.
    ASSERT_GE(view_.status.size(), 3u);
    // The served bytes are no program. So status[2] is kDownloaded when the size matched and the
    // update error otherwise.
    EXPECT_EQ(view_.status[2], c.matches ? kDownloaded : kUpdateError);
  }
}

TEST_F(UpdateCheckTest, Sha256MustMatchWhenTheHostNamesOne) {
  std::string good;
  ASSERT_TRUE(platform::WriteStringToFile(Temp("p"), *patch_));
  // The correct digest is computed from the same bytes that are served.
  ASSERT_TRUE(FileSha256(Temp("p"), &good));
  std::string wrong = good;
  // Changing the first digit yields a digest that surely differs.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  Serve(Section("ProductDetails", "5.1", "") +
        Section("DataBaseDetails", "2.5", "VX-db-2.5.exe", SizeOfPatch() + "Sha256=" + wrong + "\r\n"));
  ServePatch("VX-db-2.5.exe");
  Run(false);
  EXPECT_TRUE(view_.Debugged("File size matched!"));
  EXPECT_EQ(view_.status, (std::vector<std::string>{
                              kChecking, kDbNew, "The downloaded update does not match its Sha256 checksum and was deleted!",
                              kUpdateError, kProductUpToDate}));
  // A file with the wrong checksum is deleted and never started, and the product is still checked
  // afterwards.
  EXPECT_FALSE(platform::PathFileExists(Temp("VX-db-2.5.exe")));
  EXPECT_TRUE(PatchLog(0).empty());

  view_ = RecordingView();
  std::string upper;
  // An upper-case form of the digest is accepted.
  for (char ch : good) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Serve(Section("ProductDetails", "5.1", "") +
        Section("DataBaseDetails", "2.5", "VX-db-2.5.exe", SizeOfPatch() + "Sha256=" + upper + "\r\n"));
  Run(false);
  EXPECT_TRUE(view_.Debugged("File checksum matched!"));
  EXPECT_EQ(view_.status[3], kDbDone);
  // The patch served in the first part is reused, and this time it starts once.
  EXPECT_EQ(PatchLog(1), std::vector<std::string>{"VX-db-2.5.exe /VERYSILENT"});
}

TEST_F(UpdateCheckTest, FailedDatabaseDownloadCleansUpAndSkipsTheProduct) {
  // The database file name is never served, so its download fails.
  Serve(Section("ProductDetails", "5.2", "VX-product-5.2.exe", SizeOfPatch()) +
        Section("DataBaseDetails", "2.5", "VX-db-missing-2.5.exe"));
  ServePatch("VX-product-5.2.exe");
  // A leftover file in the clean-up folder must be removed while the folder itself stays.
  std::string folder = Temp(kCleanUpFolder);
  ASSERT_TRUE(platform::CreateDirectory(folder));
  ASSERT_TRUE(platform::WriteStringToFile(folder + "\\leftover.tmp", "x"));
  Run(false);
  // After the failed database download, the product also reports a download error. No product file
  // is left in the temporary folder and no confirmation is asked.
  EXPECT_EQ(view_.status, (std::vector<std::string>{kChecking, kDbNew, kDownloadError, kProductNew, kDownloadError}));
  EXPECT_TRUE(platform::PathIsDirectory(folder));
  EXPECT_FALSE(platform::PathFileExists(folder + "\\leftover.tmp"));
  EXPECT_FALSE(platform::PathFileExists(Temp("VX-product-5.2.exe")));
  EXPECT_TRUE(view_.confirmations.empty());
}

TEST(CommandLineTest, AutomaticAfterTheFirstHash) {
  struct Case {
    std::string line;
    bool automatic;
  };
  // Automatic only when the text after the first '#', blanks skipped, is exactly "AUTOMATIC". Case
  // matters, and a second '#' does not count.
  const Case cases[] = {{"#AUTOMATIC", true},     {"NetRefreshVX.exe #AUTOMATIC ", true},
                        {"\"x\" # AUTOMATIC", true}, {"", false},
                        {"AUTOMATIC", false},     {"#automatic", false},
                        {"#X#AUTOMATIC", false}};
  for (const Case& c : cases) EXPECT_EQ(IsAutomaticCommandLine(c.line), c.automatic) << c.line;
}

}  // namespace
}  // namespace netrefresh
