// The agent run as a real service under a real host daemon, spoken to over
// its pipes with records built by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "VXAgent/pipes/records.h"
#include "VXAgent/service/agent_service.h"
#include "common/debug_log.h"
#include "VXAgent/service/testing/installed_agent.h"
#include "hostd/testing/running_daemon.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/testing/temp_host.h"

namespace vxagent {
namespace {

namespace rec = records;
using testing::AgentDebugLog;
using testing::AgentPipe;
using testing::Connect;
using testing::InstalledAgent;

const std::string kVersionPipe = testing::LocalPipePath(rec::kCheckVersionPipe);

class AgentServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stale log of an earlier run, and a guard left set by a cut-off scan.
    host_.WriteFile("C:\\WINDOWS\\system32\\VXCEScheduleLog.txt", "old run\r\n");
    platform::RegKey key;
    ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyAllAccess), 0u);
    key.WriteDword("ScanProgress", 1);
  }

  void StartAgent() { ASSERT_TRUE(agent_.Start(rec::kCheckVersionPipe)); }

  // Asks the version pipe one question; its reply line.
  std::string Ask(const rec::VersionCheckRequest& request) {
    AgentPipe c = Connect(rec::kCheckVersionPipe);
    c.Send(rec::Encode(request));
    return c.ReplyLine().value_or("<no reply>");
  }

  platform::testing::TempHost host_;
  InstalledAgent agent_{host_, {}, platform::SERVICE_AUTO_START};
};

TEST_F(AgentServiceTest, StartedFromAShellExitsAtOnceWithoutPipes) {
  std::string out;
  int rc = hostd::testing::RunProgram({host_.Real("C:\\WINDOWS\\system32\\VXAgent.exe")},
                                      {"VX_HOST_ROOT=" + host_.root()}, &out);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(platform::WaitNamedPipe(kVersionPipe, 100));
  std::string log;
  platform::ReadFileToString("C:\\WINDOWS\\system32\\VXCEScheduleLog.txt", &log);
  EXPECT_EQ(log, "old run\r\n");
}

TEST_F(AgentServiceTest, ServesVersionChecksAndSurvivesBadClients) {
  StartAgent();
  // Start-up reset the guard and began a fresh log with the banner.
  platform::RegKey key;
  ASSERT_EQ(key.Open(platform::RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyRead), 0u);
  uint32_t progress = 7;
  EXPECT_EQ(key.ReadDword("ScanProgress", &progress), 0u);
  EXPECT_EQ(progress, 0u);
  std::string log;
  ASSERT_TRUE(platform::ReadFileToString(common::DebugLogPath(), &log));
  EXPECT_EQ(log.find("old run"), std::string::npos);
  EXPECT_NE(log.find(kAgentBanner), std::string::npos);
  EXPECT_LT(log.find(kAgentBanner), log.find("In StartRemoteAdminService"));

  EXPECT_EQ(Ask({1, "5.1", "2.0", 0}), "Success");
  EXPECT_EQ(Ask({0, "5.10", "2.0", 0}), "Same Versions");

  // bThreadExit 1: dropped without a reply; the pipe serves the next one.
  {
    AgentPipe c = Connect(rec::kCheckVersionPipe, 1);
    EXPECT_EQ(c.Reply(), std::nullopt);
  }
  // A client that connects and leaves without a request, and one that
  // leaves before its SCommand, do not end the pipe.
  { AgentPipe c = Connect(rec::kCheckVersionPipe); }
  {
    AgentPipe c(rec::kCheckVersionPipe);
    ASSERT_TRUE(c.opened());
  }
  EXPECT_NE(AgentDebugLog().find("In Version check cmd.bThreadExit == TRUE, now calling DisconnectNamedPipe!"),
            std::string::npos);
  EXPECT_EQ(Ask({0, "5.1", "3.0", 1}), "2.0");
  EXPECT_EQ(Ask({0, "5.1", "3.0", 1}), "Same Versions");

  // A stop control ends the service.
  EXPECT_TRUE(agent_.Stop(rec::kCheckVersionPipe));
}

// Raw bytes written to a pipe by a client that does not follow the protocol.
struct BadClient {
  const char* what;
  std::vector<uint8_t> first;   // in place of the SCommand
  std::vector<uint8_t> second;  // in place of the pipe's request; empty: none
};

std::vector<uint8_t> Filled(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

TEST_F(AgentServiceTest, MalformedRecordsOnEveryPipeNeitherCrashNorBlockTheNextClient) {
  StartAgent();
  const BadClient kClients[] = {
      {"half an SCommand", {0, 0}, {}},
      {"SCommand then a short request", {0, 0, 0, 0}, {1, 2, 3}},
      {"oversized SCommand", Filled(3000, 0x41), {}},
      {"bThreadExit garbage then an oversized request", {0xEF, 0xBE, 0xAD, 0xDE}, Filled(5000, 0xFF)},
  };
  const char* kPipeNames[] = {rec::kCheckVersionPipe, rec::kScheduleScanPipe, rec::kOptionsPipe, rec::kLogPipe};
  for (const char* name : kPipeNames) {
    for (const BadClient& bad : kClients) {
      SCOPED_TRACE(std::string(name) + ": " + bad.what);
      AgentPipe c(name);
      ASSERT_TRUE(c.opened());
      // The agent may let the client go after the first record.
      uint32_t n = 0;
      c.pipe().Write(bad.first.data(), static_cast<uint32_t>(bad.first.size()), &n);
      if (!bad.second.empty()) c.pipe().Write(bad.second.data(), static_cast<uint32_t>(bad.second.size()), &n);
      // Whatever the agent answers, it lets this client go and listens again.
      uint8_t reply[1024];
      while (c.pipe().Read(reply, sizeof reply, &n) || platform::GetLastError() == platform::kErrorMoreData) {
      }
    }
    // The same pipe still takes a client.
    EXPECT_TRUE(AgentPipe(name).opened()) << name;
  }
  // And the version pipe still answers in full after its own bad clients.
  EXPECT_EQ(Ask({1, "5.1", "2.0", 0}), "Success");
  EXPECT_EQ(Ask({0, "5.1", "2.0", 0}), "Same Versions");
}

TEST_F(AgentServiceTest, StopControlEndsTheServiceWhileAClientIsConnected) {
  StartAgent();
  AgentPipe idle = Connect(rec::kCheckVersionPipe);  // holds the version pipe mid-exchange
  ASSERT_TRUE(idle.opened());
  EXPECT_TRUE(agent_.Stop(rec::kCheckVersionPipe));
  // The client learns that the agent went away instead of waiting forever.
  EXPECT_EQ(idle.Reply(), std::nullopt);
}

TEST_F(AgentServiceTest, ClientThatSendsNothingInTimeLosesThePipe) {
  platform::RegKey key;
  ASSERT_EQ(key.Create(platform::RootKey::kLocalMachine, "Software\\VXCorporate", platform::kKeyAllAccess), 0u);
  key.WriteDword("PipeCommandTimeout", 300);
  StartAgent();
  // Connects to the one instance of the version pipe and says nothing.
  AgentPipe silent(rec::kCheckVersionPipe);
  ASSERT_TRUE(silent.opened());
  // The agent drops it and listens again, so a console gets its answer.
  EXPECT_EQ(Ask({1, "5.1", "2.0", 0}), "Success");
  EXPECT_EQ(silent.Reply(), std::nullopt);
  EXPECT_NE(AgentDebugLog().find("no command in time"), std::string::npos);

  // One that sends its command and then stalls mid-exchange goes the same way.
  AgentPipe stalled = Connect(rec::kCheckVersionPipe);
  ASSERT_TRUE(stalled.opened());
  EXPECT_EQ(Ask({1, "5.1", "2.0", 0}), "Success");
  EXPECT_EQ(stalled.Reply(), std::nullopt);
  EXPECT_NE(AgentDebugLog().find("A pipe client sent nothing in time"), std::string::npos);
}

}  // namespace
}  // namespace vxagent
