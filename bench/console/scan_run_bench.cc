// The scan page's run over many clients: one worker thread per client, no
// limit on their number. A lab of 200 client PCs, each with its daemon and
// the real agent, is scanned by one run of the scan page; the baseline is
// the same run over one client. The ratio is the time per client of the
// large run to the time of the one-client run: above 1 the run would cost
// more per client than scanning the clients one by one.
//
// The run must also work: every client counted as succeeded.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VXAdmin/client/client_connection.h"
#include "VXAdmin/pages/scan_page.h"
#include "VXAdmin/shell/app_settings.h"
#include "VXAdmin/shell/console.h"
#include "VXAdmin/shell/status_list.h"
#include "bench/common/ratio.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "platform/remote_session.h"
#include "platform/testing/temp_host.h"

namespace {
namespace fs = std::filesystem;

constexpr int kClients = 200;
constexpr const char* kInstalled = "C:\\Program Files\\Veltrix";

std::string BinDir() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  return (fs::path(self).parent_path().parent_path() / "bin").string();
}

int Run(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string path = BinDir() + "/" + program;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {path.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Pc(int i) { return "PC" + std::to_string(i); }

// Every host daemon and agent takes inotify instances (pipe waits); the
// kernel's default of 128 per user stops a lab at about 60 hosts. Raises the
// limit when allowed, else says what to raise.
bool EnoughInotifyInstances() {
  const long needed = 8L * kClients + 64;
  const char* knob = "/proc/sys/fs/inotify/max_user_instances";
  long now = 0;
  std::ifstream(knob) >> now;
  if (now >= needed) return true;
  std::ofstream(knob) << needed;
  std::ifstream(knob) >> now;
  if (now >= needed) return true;
  std::fprintf(stderr, "scan_run_bench: raise fs.inotify.max_user_instances to %ld (sysctl)\n", needed);
  return false;
}

// A lab of kClients clients with the agent installed on each and a small
// real definition database.
struct Network {
  platform::testing::TempDir dir;
  std::string lab = dir.path() + "/lab";
  std::unique_ptr<platform::Host> console;
  std::unique_ptr<platform::ScopedHost> scope;
  std::unique_ptr<vxadmin::StatusList> status;
  std::unique_ptr<vxadmin::Console> model;
  bool ok = false;

  Network() {
    if (!EnoughInotifyInstances()) return;
    if (Run("lab", {"up", lab, "--clients", std::to_string(kClients), "--logon-delay-ms", "0"}) != 0) return;
    std::string error;
    console = platform::Host::Load(lab + "/console", &error);
    if (!console) return;
    scope = std::make_unique<platform::ScopedHost>(console.get());
    const std::string installed = lab + "/console/C/Program Files/Veltrix";
    fs::create_directories(installed);
    fs::copy_file(BinDir() + "/VXAgent.exe", installed + "/VXAgent.exe");
    if (Run("vxdbtool", {"sample", "--spies", "20", "--seed", "1", "--out", installed + "/VXCESpylist.db"}) != 0)
      return;
    std::ofstream(installed + "/ProcessSpy.db") << "process definitions";
    platform::RegKey key;
    key.Create(platform::RootKey::kLocalMachine, vxadmin::kSettingsKey, platform::kKeyAllAccess);
    key.WriteString("InstalledPath", kInstalled);
    key.WriteString("ServerVersionNo", "5.1");
    key.WriteString("DatabaseVersionNo", "2.0");
    key.WriteDword("AskPassword", 0);
    status = std::make_unique<vxadmin::StatusList>();
    model = std::make_unique<vxadmin::Console>(status.get(), vxadmin::ReadStartupSettings());

    // Installation, a few clients at a time.
    std::vector<char> installed_ok(kClients + 1, 0);
    for (int first = 1; first <= kClients; first += 20) {
      std::vector<std::thread> threads;
      for (int i = first; i < first + 20 && i <= kClients; ++i)
        threads.emplace_back([&, i] {
          vxadmin::client::ClientConnection c(Pc(i), "RemoteAdminCheckVersionPipe", *model);
          installed_ok[i] = c.ConnectShare() && c.CopyFileToRemoteMachine(kInstalled, "VXAgent.exe", false) &&
                            c.CopyFileToRemoteMachine(kInstalled, "VXCESpylist.db", false) &&
                            c.CopyFileToRemoteMachine(kInstalled, "ProcessSpy.db", false) &&
                            c.CreateAndStartService(vxadmin::client::kAgentService, false);
          for (int attempt = 0; installed_ok[i] && attempt < 150; ++attempt) {
            if (c.CheckProductVersion(true)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          installed_ok[i] = 0;
        });
      for (auto& t : threads) t.join();
    }
    for (int i = 1; i <= kClients; ++i)
      if (!installed_ok[i]) {
        std::fprintf(stderr, "agent not installed on %s\n", Pc(i).c_str());
        return;
      }
    ok = true;
  }
  ~Network() {
    model.reset();
    scope.reset();
    Run("lab", {"down", lab});
  }

  // One scan run of the scan page over the first `clients` clients.
  bool ScanRun(int clients) {
    vxadmin::pages::ScanPage page(*model, nullptr, nullptr);
    std::vector<vxadmin::ClientListEntry> entries = {{1, "Lab", 0}};
    for (int i = 1; i <= clients; ++i) entries.push_back({0, Pc(i), 0});
    page.tree().Fill(entries);
    for (int i = 1; i <= clients; ++i) page.tree().SetChecked(page.tree().FindMachine(Pc(i)), true);
    if (!page.StartScan()) return false;
    page.WaitIdle();
    return page.succeeded() == clients && page.failed() == 0;
  }
};

Network* g_net = nullptr;

void BM_ScanRunOneClient(benchmark::State& state) {
  for (auto _ : state)
    if (!g_net->ScanRun(1)) state.SkipWithError("the run did not succeed on its client");
}
BENCHMARK(BM_ScanRunOneClient)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScanRunAllClients(benchmark::State& state) {
  for (auto _ : state)
    if (!g_net->ScanRun(kClients)) state.SkipWithError("the run did not succeed on every client");
  state.counters["clients"] = kClients;
}
BENCHMARK(BM_ScanRunAllClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Network net;
  if (!net.ok) {
    std::fprintf(stderr, "scan_run_bench: the lab of %d clients could not be set up\n", kClients);
    return 1;
  }
  g_net = &net;
  vxbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The whole large run against one client alone: at most kClients times
  // as long, or scanning the clients one by one would be faster.
  reporter.PrintRatio("BM_ScanRunAllClients", "BM_ScanRunOneClient", kClients,
                      "scan run over 200 clients (whole run; target: the client count)");
  benchmark::Shutdown();
  return 0;
}
