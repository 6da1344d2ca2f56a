// Cost of the Windows file semantics over the bare POSIX calls: opening
// (path resolution, sharing locks) and deleting (in-use checks). Prints each
// operation's time as a ratio to its POSIX baseline measured in this run
// (the smallest of three repetitions, by wall clock or CPU time, whichever
// ratio is lower: other load on a shared machine only ever adds time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "platform/file.h"
#include "platform/testing/temp_host.h"

namespace {

using namespace platform;

testing::TempHost* g_host = nullptr;
constexpr int kFiles = 1000;

std::string Name(int i) { return "C:\\bench\\f" + std::to_string(i) + ".dat"; }

// Each file's Windows path and real path, made before timing starts.
std::vector<std::string> g_names, g_reals;

void CreateFiles() {
  for (int i = 0; i < kFiles; ++i) g_host->WriteFile(Name(i), "data");
}

void BM_PosixOpenClose(benchmark::State& state) {
  for (auto _ : state) {
    int fd = ::open(g_reals[0].c_str(), O_RDWR | O_CLOEXEC);
    benchmark::DoNotOptimize(fd);
    ::close(fd);
  }
}
BENCHMARK(BM_PosixOpenClose)->Repetitions(3);

void BM_FileOpenClose(benchmark::State& state) {
  for (auto _ : state) {
    File f;
    benchmark::DoNotOptimize(f.Open(g_names[0], kGenericRead | kGenericWrite, kShareRead, kOpenExisting));
  }
}
BENCHMARK(BM_FileOpenClose)->Repetitions(3);

void BM_PosixUnlink(benchmark::State& state) {
  // Every run (Google Benchmark makes several) starts on a full set.
  CreateFiles();
  int i = 0;
  for (auto _ : state) {
    if (i == kFiles) {
      state.PauseTiming();
      CreateFiles();
      i = 0;
      state.ResumeTiming();
    }
    ::unlink(g_reals[i++].c_str());
  }
}
BENCHMARK(BM_PosixUnlink)->Repetitions(3);

void BM_DeleteFile(benchmark::State& state) {
  // Every run (Google Benchmark makes several) starts on a full set.
  CreateFiles();
  int i = 0;
  for (auto _ : state) {
    if (i == kFiles) {
      state.PauseTiming();
      CreateFiles();
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(DeleteFile(g_names[i++]));
  }
}
BENCHMARK(BM_DeleteFile)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing::TempHost host;
  g_host = &host;
  for (int i = 0; i < kFiles; ++i) {
    g_names.push_back(Name(i));
    g_reals.push_back(host.Real(Name(i)));
  }
  CreateFiles();
  vxbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_FileOpenClose", "BM_PosixOpenClose", 3.0, "file open and close through the layer");
  reporter.PrintRatio("BM_DeleteFile", "BM_PosixUnlink", 3.0, "file deletion through the layer");
  benchmark::Shutdown();
  return 0;
}
