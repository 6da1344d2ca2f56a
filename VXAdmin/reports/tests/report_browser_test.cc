// Every report loaded in headless Chromium: the page parses, and the rows
// and machine blocks read back from the browser's DOM are those the file
// holds. With VX_REPORT_SCREENSHOTS=DIR each report is also photographed
// into DIR (docs/reports/ keeps such pictures).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "VXAdmin/reports/html_report.h"
#include "VXAdmin/reports/tests/report_fixture.h"

namespace vxadmin::reports {
namespace {

namespace fs = std::filesystem;
using testing::kRoot;

// Tries the two fixed paths in order and returns the first one this process may execute. An empty
// string means neither is present, and the test then skips.
std::string Chromium() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(candidate, X_OK) == 0) return candidate;
  return "";
}

// Runs chromium headless with `args` and returns its standard output;
// false when it cannot be started or fails.
bool RunChromium(const std::vector<std::string>& args, const std::string& profile, std::string* out) {
  // Chromium's standard output goes to a file in the profile folder, which the parent reads back
  // after waitpid instead of draining a pipe.
  const std::string stdout_path = profile + "/stdout";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // These run in the child only, before exec, so chromium inherits them. Stderr is discarded to
    // keep browser messages out of the test log.
    FILE* f = std::freopen(stdout_path.c_str(), "w", stdout);
    FILE* e = std::freopen("/dev/null", "w", stderr);
    (void)f;
    (void)e;
    std::vector<std::string> all = {Chromium(), "--headless", "--no-sandbox", "--disable-gpu",
                                    "--disable-dev-shm-usage", "--no-first-run", "--user-data-dir=" + profile,
                                    "--allow-file-access-from-files"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The char pointers point into `all`, which stays alive until execv replaces the process.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails, for example when Chromium() returned "" in the child. The
    // nonzero 127 makes the parent return false, and _exit skips exit handlers and stdio flushes
    // copied from the parent.
    _exit(127);
  }
  int status = 0;
  // Only a normal exit with status 0 counts; a signal or a nonzero exit returns false and leaves
  // *out untouched.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(stdout_path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// A serialized DOM writes quotes in text as they are; the file escapes them.
std::vector<std::string> Normalized(std::vector<std::string> cells) {
  for (std::string& c : cells) {
    // For example, "Spy &quot;R&quot;" becomes "Spy \"R\"". The next search starts just past the
    // inserted character, so replaced text is never rescanned.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&#39;", "'"}}) {
      for (size_t at = c.find(from); at != std::string::npos; at = c.find(from, at + to.size()))
        c.replace(at, from.size(), to);
    }
  }
  return cells;
}

TEST(ReportBrowserTest, EveryReportShowsItsRowsInChromium) {
  if (Chromium().empty()) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it)";
  platform::testing::TempHost host;
  testing::StoreBuilder store(host);
  testing::AddSampleStore(&store);
  // The name holds '&' and quotes, so the report must escape them; Normalized below makes the file
  // and the DOM comparable again.
  store.AddMonitorEvent("PC1", "11 December 2026", ".ps", "11 December 2026 07:00:00", "Spy & \"Runner\"",
                        "C:\\run\\spyrun.exe", "Process Terminated");
  store.AddMonitorEvent("PC1", "11 December 2026", ".cs", "11 December 2026 09:15:00", "spyc.com",
                        "C:\\Documents and Settings\\Administrator\\Cookies\\administrator@spyc[1].txt",
                        "Cookie Deleted");
  // The spy name is markup; the loop later checks that it never turns into a <b> element in the
  // DOM.
  store.WriteDayCounts("PC2", "10 December 2026", {{"<b>NotBold</b>", "1$x"}});
  // The installation folder ships the banner.
  const char* bin = std::getenv("VX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  // The banner is copied to the store root on the host's real file system, where the reports refer
  // to it.
  fs::copy_file(std::string(bin) + "/TopBanner.gif", host.Real(std::string(kRoot) + "\\TopBanner.gif"));

  // One profile folder serves every chromium run, and each run overwrites its stdout file there.
  platform::testing::TempDir profile;
  const char* shots = std::getenv("VX_REPORT_SCREENSHOTS");
  for (const ReportInfo& info : AllReports()) {
    ReportRequest r;
    r.kind = info.kind;
    r.root = kRoot;
    ASSERT_TRUE(OleDate::FromParts({2026, 12, 10, 0, 0, 0}, &r.from));
    ASSERT_TRUE(OleDate::FromParts({2026, 12, 11, 0, 0, 0}, &r.to));
    // The open callback ignores its path.
    r.open = [](const std::string&) {};
    ASSERT_TRUE(WriteReportHead(r));
    ASSERT_TRUE(GenerateReport(r));
    const std::string html = testing::ReadReport(host, info.kind);
    const std::string url = "file://" + host.Real(ReportPath(kRoot, info.kind));

    std::string dom;
    // --dump-dom prints the DOM serialized after parsing, so the checks see what the browser built
    // rather than the raw bytes.
    ASSERT_TRUE(RunChromium({"--dump-dom", url}, profile.path(), &dom)) << info.file;
    EXPECT_NE(dom.find(std::string("<title>") + info.title + "</title>"), std::string::npos) << info.file;
    EXPECT_NE(dom.find("<img src=\"TopBanner.gif\" width=\"440\" height=\"49\">"), std::string::npos);
    const std::vector<testing::HtmlRow> file_rows = testing::DataRows(html);
    const std::vector<testing::HtmlRow> dom_rows = testing::DataRows(dom);
    EXPECT_FALSE(file_rows.empty()) << info.file << ": the sample store gives every report rows";
    // ASSERT because the loop below indexes both vectors by the same i.
    ASSERT_EQ(dom_rows.size(), file_rows.size()) << info.file;
    for (size_t i = 0; i < file_rows.size(); ++i) {
      EXPECT_EQ(dom_rows[i].background, file_rows[i].background) << info.file << " row " << i;
      EXPECT_EQ(Normalized(dom_rows[i].cells), Normalized(file_rows[i].cells)) << info.file << " row " << i;
    }
    EXPECT_EQ(testing::MachineBlocks(dom), testing::MachineBlocks(html)) << info.file;
    // Store text stays text: no element made of a spy name.
    EXPECT_EQ(dom.find("<b>NotBold</b>"), std::string::npos) << info.file;

    if (shots) {
      std::string ignored;
      // For example, a report file "x/scans.html" gives DIR/scans.png.
      const std::string png = std::string(shots) + "/" + fs::path(info.file).stem().string() + ".png";
      EXPECT_TRUE(RunChromium({"--screenshot=" + png, "--window-size=1000,640", "--hide-scrollbars", url},
                              profile.path(), &ignored))
          << png;
    }
  }
}

}  // namespace
}  // namespace vxadmin::reports
