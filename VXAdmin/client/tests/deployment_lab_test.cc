// Installing, updating and removing the agent on lab clients: the real
// agent and uninstaller started through the clients' service managers.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/client/tests/lab_fixture.h"
#include "VXAgent/pipes/records.h"
#include "hostd/testing/running_daemon.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/service.h"

namespace vxadmin::client {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace rec = vxagent::records;
namespace fs = std::filesystem;

std::string ReadReal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DeploymentLabTest : public vxadmin::testing::LabTest {
 protected:
  int Clients() const override { return 3; }
  void SetUp() override {
    LabTest::SetUp();
    if (HasFatalFailure()) return;
    StageInstallation();
  }
  std::string ClientFile(const std::string& host, const std::string& file) const {
    return Root(host) + "/C/WINDOWS/system32/" + file;
  }
  // Runs UpdateClient for `host`: its result, and whether the share step
  // was passed (the run's progress step).
  bool Update(const std::string& host, bool* connected = nullptr) {
    ClientConnection c(host, rec::kOptionsPipe);
    c.SetUninstalledNotice([this](const std::string& h) { uninstalled_.push_back(h); });
    bool reached = false;
    bool ok = c.UpdateClient([&] { reached = true; });
    if (connected) *connected = reached;
    return ok;
  }
  // The agent answers on its pipes with the console's versions.
  bool AgentAnswers(const std::string& host) {
    ClientConnection c(host, rec::kScanPipe);
    return c.EstablishAllConnections();
  }
  bool ServiceExists(const std::string& host, const char* name) {
    platform::ScHandle scm = platform::OpenSCManagerA(host, "", platform::SC_MANAGER_ALL_ACCESS);
    return scm && platform::OpenServiceA(scm, name, platform::SERVICE_ALL_ACCESS);
  }
  std::vector<std::string> InstallLines(const std::string& host) {
    return {"[" + host + "] Starting client service...",
            "[" + host + "] Client service installed and started successfully!"};
  }
  std::vector<std::string> UninstallLines(const std::string& host) {
    return {"[" + host + "] Uninstallation started", "[" + host + "] Finished Uninstallation"};
  }
  std::vector<std::string> uninstalled_;
};

TEST_F(DeploymentLabTest, FreshOlderCurrentAndStoppedClients) {
  InstallAgent("PC2");  // becomes an older installation
  ASSERT_TRUE(SetAgentValue("pc2", "ClientVersionNo", "4.0"));
  InstallAgent("PC3");

  // A client that never had the agent: nothing to remove, every file copied.
  bool connected = false;
  EXPECT_TRUE(Update("PC1", &connected));
  EXPECT_TRUE(connected);
  std::vector<std::string> want = {"[PC1] Checking connection!"};
  for (auto& l : InstallLines("PC1")) want.push_back(l);
  EXPECT_EQ(sink_.Take(), want);
  EXPECT_TRUE(uninstalled_.empty());
  for (const char* file : kAgentFiles)
    EXPECT_EQ(ReadReal(ClientFile("pc1", file)), ReadReal(Installed(file))) << file;
  EXPECT_TRUE(AgentAnswers("PC1"));
  sink_.Take();

  // A current client is left as it is.
  EXPECT_TRUE(Update("PC1"));
  EXPECT_THAT(sink_.Take(), ElementsAre("[PC1] Checking connection!", "[PC1] Client is upto date!"));

  // An older one is removed through the uninstaller, then installed afresh.
  EXPECT_TRUE(Update("PC2"));
  want = {"[PC2] Checking connection!"};
  for (auto& l : UninstallLines("PC2")) want.push_back(l);
  for (auto& l : InstallLines("PC2")) want.push_back(l);
  EXPECT_EQ(sink_.Take(), want);
  EXPECT_THAT(uninstalled_, ElementsAre("PC2"));
  EXPECT_FALSE(ServiceExists("PC2", kUninstallService)) << "the uninstaller's service is removed after it";
  EXPECT_TRUE(fs::exists(ClientFile("pc2", "VXAgentRemover.exe"))) << "its program stays";
  EXPECT_TRUE(AgentAnswers("PC2"));
  sink_.Take();

  // A stopped agent: its pipe does not answer, so it is replaced and started.
  {
    ClientConnection c("PC3", rec::kOptionsPipe);
    ASSERT_TRUE(c.ConnectShare());
    ASSERT_TRUE(c.StopService(kAgentService, false));
  }
  // A service reports itself stopped before its process has ended; until
  // then its pipes may still answer.
  ASSERT_TRUE(hostd::testing::WaitUntil([] {
    return !platform::WaitNamedPipe("\\\\PC3\\pipe\\RemoteAdminCheckVersionPipe", 100) &&
           platform::GetLastError() == platform::kErrorFileNotFound;
  }));
  EXPECT_TRUE(Update("PC3"));
  want = {"[PC3] Checking connection!"};
  for (auto& l : UninstallLines("PC3")) want.push_back(l);
  for (auto& l : InstallLines("PC3")) want.push_back(l);
  EXPECT_EQ(sink_.Take(), want);
  EXPECT_TRUE(AgentAnswers("PC3"));
}

TEST_F(DeploymentLabTest, UninstallRemovesTheAgentAndReportsTheUninstallerLines) {
  InstallAgent("PC1");
  {
    ClientConnection c("PC1", rec::kOptionsPipe);
    c.SetUninstalledNotice([this](const std::string& h) { uninstalled_.push_back(h); });
    ASSERT_TRUE(c.ConnectShare());
    // A read-only uninstaller left by an earlier removal is replaced.
    ASSERT_TRUE(c.CopyFileToRemoteMachine(vxadmin::testing::kInstalledPath, kRemoverFile, false));
    ASSERT_TRUE(platform::SetFileAttributes("\\\\PC1\\ADMIN$\\System32\\VXAgentRemover.exe",
                                            platform::kAttrReadOnly));
    EXPECT_TRUE(c.UninstallAgent());
  }
  EXPECT_EQ(sink_.Take(), UninstallLines("PC1"));
  EXPECT_THAT(uninstalled_, ElementsAre("PC1"));
  EXPECT_FALSE(fs::exists(ClientFile("pc1", "VXAgent.exe")));
  EXPECT_FALSE(ServiceExists("PC1", kUninstallService));
  EXPECT_FALSE(ServiceExists("PC1", kAgentService)) << "the running agent was stopped and removed";

  // Nothing left to remove: done at once, without the uninstaller.
  ClientConnection again("PC1", rec::kOptionsPipe);
  ASSERT_TRUE(again.ConnectShare());
  EXPECT_TRUE(again.UninstallAgent());
  EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(DeploymentLabTest, InstallStopsAtTheFirstMissingPiece) {
  ClientConnection c("PC1", rec::kOptionsPipe);
  ASSERT_TRUE(c.ConnectShare());
  // A file missing from the installation folder: nothing after it is copied.
  fs::remove(Installed("ProcessSpy.db"));
  EXPECT_FALSE(c.InstallAgent());
  EXPECT_THAT(sink_.Take(), ElementsAre("[PC1] Could not copy ProcessSpy.db ! The file may be in use!"));
  EXPECT_TRUE(fs::exists(ClientFile("pc1", "ProcGuardLib.dll")));
  EXPECT_FALSE(fs::exists(ClientFile("pc1", "VXMonitor.exe")));
  EXPECT_FALSE(ServiceExists("PC1", kAgentService));

  ASSERT_TRUE(Vxhost("console", {"reg", "delete", "HKLM\\SOFTWARE\\VXCorporate", "/v", "InstalledPath"}));
  EXPECT_FALSE(c.InstallAgent());
  EXPECT_THAT(sink_.Take(), ElementsAre("[PC1] Installed path not found... Files copying error !"));
}

}  // namespace
}  // namespace vxadmin::client
