// The tool as a program: compile, decompile, seal and sample round trips.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "VXAgent/engine/spy_database.h"
#include "common/rc4.h"
#include "platform/testing/temp_host.h"
#include "tools/vxdbtool/sample_database.h"
#include "tools/vxdbtool/spy_source.h"

namespace vxdbtool {
namespace {

// The binary is looked for in VX_BIN_DIR when that is set, otherwise under bin relative to the
// working directory.
std::string Tool() {
  const char* bin = std::getenv("VX_BIN_DIR");
  return std::string(bin ? bin : "bin") + "/vxdbtool";
}

// Runs the tool through the shell with standard error discarded, so arguments containing blanks
// need shell quotes. It returns the exit status, or -1 when the process did not exit normally.
int RunTool(const std::string& args) {
  int status = std::system((Tool() + " " + args + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A missing file gives an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

class VxdbtoolTest : public ::testing::Test {
 protected:
  // A path inside a temporary directory that belongs to this test.
  std::string P(const char* name) { return dir_.path() + "/" + name; }
  platform::testing::TempDir dir_;
};

// The text from FormatSpySource must come back byte for byte after compiling it and turning the
// database back into source. This holds only if the parser and the formatter agree on every field.
TEST_F(VxdbtoolTest, SourceRoundTripThroughSealedDatabase) {
  Write(P("src.txt"), FormatSpySource(GenerateSampleDatabase({25, 5})));
  ASSERT_EQ(0, RunTool("compile " + P("src.txt") + " " + P("db")));
  ASSERT_EQ(0, RunTool("decompile " + P("db") + " " + P("back.txt")));
  EXPECT_EQ(Read(P("src.txt")), Read(P("back.txt")));
  // The database is sealed: deciphering it gives the plain archive.
  std::string bytes = Read(P("db"));
  ASSERT_TRUE(common::Rc4Crypt(&bytes));
  engine::SpyMap map;
  EXPECT_EQ(engine::SpyArchiveStatus::kOk, engine::DecodeSpyArchive(bytes, &map));
  EXPECT_EQ(25u, map.size());
}

// Both sample runs use the default seed 1, so the default sealed sample must equal the plain
// sample sealed separately. Turning the plain database back into source must also equal formatting
// GenerateSampleDatabase({4, 1}).
TEST_F(VxdbtoolTest, SealAndUnsealAreInverse) {
  ASSERT_EQ(0, RunTool("sample --spies 4 --out " + P("plain.db") + " --plain"));
  ASSERT_EQ(0, RunTool("seal " + P("plain.db") + " " + P("sealed.db")));
  ASSERT_EQ(0, RunTool("unseal " + P("sealed.db") + " " + P("again.db")));
  EXPECT_NE(Read(P("plain.db")), Read(P("sealed.db")));
  EXPECT_EQ(Read(P("plain.db")), Read(P("again.db")));
  ASSERT_EQ(0, RunTool("sample --spies 4 --out " + P("sample.db")));
  EXPECT_EQ(Read(P("sealed.db")), Read(P("sample.db"))) << "sample seals by default";
  ASSERT_EQ(0, RunTool("decompile " + P("plain.db") + " " + P("plain.txt") + " --plain"));
  EXPECT_EQ(FormatSpySource(GenerateSampleDatabase({4, 1})), Read(P("plain.txt")));
}

// Writes the database at the path the agent reads inside a temporary host, reads it back through
// ReadSpyDatabase, and compares every spy with a freshly generated map.
TEST_F(VxdbtoolTest, SampleReadsBackInTheAgent) {
  platform::testing::TempHost host;
  ASSERT_EQ(0, RunTool("sample --spies 12 --seed 7 --out " + host.Real(engine::SpyDatabasePath())));
  engine::SpyMap map;
  EXPECT_EQ(engine::SpyArchiveStatus::kOk, engine::ReadSpyDatabase(&map));
  engine::SpyMap expected = GenerateSampleDatabase({12, 7});
  ASSERT_EQ(expected.size(), map.size());
  for (const auto& [name, spy] : expected) EXPECT_EQ(*spy, *map.at(name)) << name;
}

// The shell quotes keep a name that contains a blank as one argument.
TEST_F(VxdbtoolTest, ExclusionList) {
  ASSERT_EQ(0, RunTool("exclude " + P("ex.db") + " 'Blorpix Toolbar' Other"));
  std::vector<std::string> names;
  ASSERT_TRUE(engine::ExcludeList::Decode(Read(P("ex.db")), &names));
  EXPECT_EQ((std::vector<std::string>{"Blorpix Toolbar", "Other"}), names);
}

// Status 2 covers usage errors: no command, an unknown command, a negative count, a missing --out
// or a missing --static. Status 1 covers failures after parsing: a bad or missing source, an
// archive that does not decode and an unreadable input.
TEST_F(VxdbtoolTest, Failures) {
  Write(P("bad.txt"), "spy A\n  bogus x\nend\n");
  // A short byte string that DecodeSpyArchive rejects when it is read as a plain archive.
  Write(P("junk.db"), "\x01\x00\x01" "A\x05\x80");
  struct Case {
    std::string args;
    int code;
  } cases[] = {
      {"", 2},
      {"frobnicate a b", 2},
      {"compile " + P("bad.txt") + " " + P("out.db"), 1},
      {"compile " + P("missing.txt") + " " + P("out.db"), 1},
      {"decompile " + P("junk.db") + " " + P("out.txt") + " --plain", 1},
      {"sample --spies -3 --out " + P("x.db"), 2},
      {"sample --spies 3", 2},
      {"seal " + P("missing") + " " + P("x"), 1},
      {"threatinfo " + P("junk.db") + " " + P("help"), 2},
      {"threatinfo " + P("missing.db") + " " + P("help") + " --static " + P("."), 1},
      {"threatinfo " + P("junk.db") + " " + P("help") + " --static " + P(".") + " --plain", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, RunTool(c.args)) << c.args;
  EXPECT_TRUE(Read(P("out.db")).empty()) << "nothing written for a bad source";
}

}  // namespace
}  // namespace vxdbtool
