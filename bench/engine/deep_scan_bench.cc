// The deep scan of a full scan (the walk of the other fixed drives, every
// folder and file looked up in the definitions' drive-less index) over a
// tree of about 200,000 files and folders, against `find ROOT -false` on the
// same warm tree: the bare walk with nothing done per entry. Courtesy
// pauses are off (VX_PAUSE_SCALE=0); the collections hold the file and
// folder definitions of 1,000 sample spies, none of which is in the tree.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "VXAgent/engine/spy_scanner.h"
#include "bench/common/ratio.h"
#include "platform/testing/temp_host.h"
#include "tools/vxdbtool/sample_database.h"

extern char** environ;

namespace {

constexpr int kFanOut = 10;          // three levels of 10 folders
constexpr int kFilesPerLeaf = 199;   // 1,000 leaves: 199,000 files + 1,110 folders

std::string g_tree;
platform::testing::TempHost* g_host = nullptr;

int BuildTree(const std::string& root) {
  int entries = 0;
  ::mkdir(root.c_str(), 0755);
  for (int a = 0; a < kFanOut; ++a) {
    std::string da = root + "/Vendor" + std::to_string(a);
    ::mkdir(da.c_str(), 0755);
    ++entries;
    for (int b = 0; b < kFanOut; ++b) {
      std::string db = da + "/Product Data " + std::to_string(b);
      ::mkdir(db.c_str(), 0755);
      ++entries;
      for (int c = 0; c < kFanOut; ++c) {
        std::string dc = db + "/cache" + std::to_string(c);
        ::mkdir(dc.c_str(), 0755);
        ++entries;
        for (int f = 0; f < kFilesPerLeaf; ++f) {
          std::string file = dc + "/item_" + std::to_string(f) + (f % 3 ? ".dat" : ".Document.txt");
          int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd >= 0) ::close(fd);
          ++entries;
        }
      }
    }
  }
  return entries;
}

bool RunFind() {
  std::string root = g_tree;
  const char* argv[] = {"find", root.c_str(), "-false", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<engine::CSpyScanner> LoadedScanner() {
  auto scanner = std::make_unique<engine::CSpyScanner>();
  for (const auto& [name, spy] : vxdbtool::GenerateSampleDatabase({1000, 3})) {
    scanner->files().AddDefinitions(name, spy->files);
    scanner->folders().AddDefinitions(name, spy->folders);
  }
  scanner->otherDrives = "D:\\,";
  return scanner;
}

void BM_DeepScan(benchmark::State& state) {
  auto scanner = LoadedScanner();
  for (auto _ : state) scanner->DeepScan();
  if (!scanner->found().empty()) state.SkipWithError("the tree holds no definition");
}
BENCHMARK(BM_DeepScan)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

double g_find_cpu_ms = 0;   // find's own CPU time per run (its rusage)

double ChildrenCpuMs() {
  rusage ru;
  ::getrusage(RUSAGE_CHILDREN, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

void BM_FindFalse(benchmark::State& state) {
  double before = ChildrenCpuMs();
  for (auto _ : state)
    if (!RunFind()) state.SkipWithError("find failed");
  g_find_cpu_ms = (ChildrenCpuMs() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindFalse)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("VX_PAUSE_SCALE", "0", 1);
  platform::testing::TempDir dir;
  g_tree = dir.path() + "/d";
  int entries = BuildTree(g_tree);
  platform::HostOptions options;
  options.drives = {"C=fixed", "D=fixed:" + g_tree};
  platform::testing::TempHost host(options);
  g_host = &host;
  // Warm both ways once.
  RunFind();
  LoadedScanner()->DeepScan();
  std::printf("deep scan tree: %d files and folders under %s\n", entries, g_tree.c_str());
  benchmark::Initialize(&argc, argv);
  vxbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The find process's own CPU time is not ours: compare wall clock.
  reporter.PrintRatio("BM_DeepScan", "BM_FindFalse", 1.2, "deep scan of a drive (wall clock)");
  // On a loaded machine the wall clock of both sides includes waiting for
  // a processor; CPU time against find's own CPU time (its rusage) shows
  // the work alone.
  if (const double scan_cpu = reporter.CpuMs("BM_DeepScan"); scan_cpu > 0 && g_find_cpu_ms > 0)
  {
    std::printf("cpu: deep scan %.1f ms, find %.1f ms: ratio %.2f (target <= 1.20)\n", scan_cpu,
                g_find_cpu_ms, scan_cpu / g_find_cpu_ms);
    vxbench::PrintResult("deep scan of a drive (CPU)", "find -false (its CPU)",
                         scan_cpu / g_find_cpu_ms, 1.2);
  }
  benchmark::Shutdown();
  return 0;
}
