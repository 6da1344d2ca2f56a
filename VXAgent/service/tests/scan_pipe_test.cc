// RemoteAdminScanPipe of the real VXAgent.exe, run as a service under a real
// host daemon on a host with planted spyware. The client builds every byte
// it sends itself.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "VXAgent/engine/restart_delete_map.h"
#include "common/debug_log.h"
#include "VXAgent/service/testing/installed_agent.h"
#include "VXAgent/service/tests/planted_spies.h"
#include "common/string_map_file.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/strings.h"

namespace vxagent {
namespace {

using testing::AgentDebugLog;
using testing::AgentPipe;
using testing::Bytes;

constexpr char kScanPipe[] = "RemoteAdminScanPipe";
const std::string kSystem = "C:\\WINDOWS\\system32\\";

// ScanParameters as the console sends them: scan kind, three padding
// bytes, the on-detection value as 32-bit little-endian.
Bytes Parameters(uint8_t kind, uint32_t on_detection, uint8_t padding = 0) {
  return {kind,
          padding,
          padding,
          padding,
          static_cast<uint8_t>(on_detection),
          static_cast<uint8_t>(on_detection >> 8),
          static_cast<uint8_t>(on_detection >> 16),
          static_cast<uint8_t>(on_detection >> 24)};
}

class ScanPipeTest : public ::testing::Test {
 protected:
  ScanPipeTest() : host_(testing::TwoFixedDrives()) {}

  void SetUp() override {
    platform::RegKey key;
    ASSERT_EQ(0u, key.Create(platform::RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyAllAccess));
    ASSERT_EQ(0u, key.WriteDword("PauseScale", 0));
    ASSERT_TRUE(testing::WriteSampleDatabase());
    testing::PlantSampleSpies(host_);
    ASSERT_TRUE(agent_.Start(kScanPipe));
  }

  std::string Read(const std::string& path) {
    std::string out;
    platform::ReadFileToString(path, &out);
    return out;
  }

  // One scan: SCommand 0, the parameters, then every reply line up to
  // "Finish" (compared without regard to case, as the console does).
  std::vector<std::string> Scan(const Bytes& parameters) {
    std::vector<std::string> lines;
    AgentPipe c = testing::Connect(kScanPipe);
    c.Send(parameters);
    while (std::optional<std::string> line = c.ReplyLine()) {
      lines.push_back(*line);
      if (platform::EqualsIgnoreCase(*line, "Finish")) break;
    }
    return lines;
  }

  uint32_t ScanProgress() {
    platform::RegKey key;
    uint32_t value = 99;
    key.Open(platform::RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyRead);
    key.ReadDword("ScanProgress", &value);
    return value;
  }

  platform::testing::TempHost host_;
  testing::InstalledAgent agent_{host_, {"Imprinter.dll"}, platform::SERVICE_AUTO_START};
};

TEST_F(ScanPipeTest, ScansAnswerStartAnnouncementSummaryAndFinish) {
  struct Case {
    const char* what;
    Bytes parameters;
    bool pending_restart;  // a planted trace already waits for the next start
    const char* summary;
    bool traces_stay;  // nothing was removed
  } cases[] = {
      {"quick, log only", Parameters(0, 0), false, "[PC1] 4 Spyware(s) found.", true},
      {"full with non-zero padding walks D: too", Parameters(1, 0, 0xEE), false, "[PC1] 5 Spyware(s) found.", true},
      {"on detection 7 reads like log only", Parameters(0, 7), false, "[PC1] 4 Spyware(s) found.", true},
      {"quick, delete", Parameters(0, 1), false, "[PC1] 4 Spyware(s) found out of which 4 are deleted.", false},
      {"quick, quarantine", Parameters(0, 2), false,
       "[PC1] 4 Spyware(s) found out of which 4 are quarantined.", false},
      {"a delete already pending needs a restart", Parameters(0, 1), true,
       "[PC1] 3 Spyware(s) found out of which 3 are deleted. (Restart Required)", false},
  };
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::PlantSampleSpies(host_);
    const std::string restart_file = kSystem + "RestartDelete.db";
    platform::DeleteFile(restart_file);
    if (c.pending_restart) {
      ASSERT_TRUE(common::WriteStringMapFile(restart_file, {{testing::kAdHunterExe, "File#Delete"}}, true));
    }
    std::vector<std::string> lines = Scan(c.parameters);
    ++runs;
    // The first detection is announced once, between the start and the summary.
    EXPECT_EQ((std::vector<std::string>{"[PC1] Starting scan...", "[PC1] Spywares found.", c.summary, "Finish"}),
              lines)
        << AgentDebugLog();
    EXPECT_EQ(c.traces_stay, platform::PathFileExists(testing::kTinyTrackDll));
    EXPECT_EQ(0u, ScanProgress());
    // Each run left its history record and its LogFolder file, and took
    // the scan log away.
    const std::string history = Read(kSystem + "ScanHistory.ini");
    const size_t last = history.find("\n[LASTSCAN]\nDate=");
    ASSERT_NE(std::string::npos, last) << history;
    const std::string section = history.substr(last + 17, history.find('\n', last + 17) - last - 17);
    EXPECT_EQ("#" + std::to_string(runs), section.substr(section.find('#')));
    EXPECT_TRUE(platform::PathFileExists(kSystem + "LogFolder\\" + section + ".txt"));
    EXPECT_FALSE(platform::PathFileExists(kSystem + "SpywareLog.txt"));
    if (c.traces_stay) {
      EXPECT_EQ(std::string("AdHunter#@#C:\\WINDOWS\\adhunter.exe#@#") + testing::kAdHunterSha256 + "\n",
                Read(kSystem + "SpySignatures.txt"));
    }
  }
}

TEST_F(ScanPipeTest, AScanInProgressElsewhereStartsNothing) {
  {
    platform::RegKey key;
    ASSERT_EQ(0u, key.Open(platform::RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyAllAccess));
    ASSERT_EQ(0u, key.WriteDword("ScanProgress", 1));
  }
  EXPECT_EQ((std::vector<std::string>{"[PC1] Starting scan...", "[PC1] Scanning is already running by Scheduler.",
                                      "Finish"}),
            Scan(Parameters(0, 1)));
  EXPECT_TRUE(platform::PathFileExists(testing::kAdHunterExe)) << "nothing deleted";
  EXPECT_FALSE(platform::PathFileExists(kSystem + "ScanHistory.ini"));
  EXPECT_EQ(1u, ScanProgress()) << "the other scan's guard is left alone";
}

TEST_F(ScanPipeTest, ShortOrAbandonedRequestsStartNoScanAndFreeThePipe) {
  {
    AgentPipe c = testing::Connect(kScanPipe);
    c.Send({0, 0, 0});  // three bytes of eight
    EXPECT_EQ(c.Reply(), std::nullopt);
  }
  {
    AgentPipe c = testing::Connect(kScanPipe, 1);  // bThreadExit: let go without a reply
    EXPECT_EQ(c.Reply(), std::nullopt);
  }
  { AgentPipe c(kScanPipe); }  // gone before the SCommand
  EXPECT_FALSE(platform::PathFileExists(kSystem + "ScanHistory.ini"));
  EXPECT_TRUE(platform::PathFileExists(testing::kAdHunterExe));
  // The pipe still serves a scan.
  std::vector<std::string> lines = Scan(Parameters(0, 0));
  ASSERT_EQ(4u, lines.size()) << AgentDebugLog();
  EXPECT_EQ("[PC1] 4 Spyware(s) found.", lines[2]);
}

}  // namespace
}  // namespace vxagent
