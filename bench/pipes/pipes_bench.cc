// Request/reply round trips of 260-byte records. The baseline is the bare
// SOCK_SEQPACKET socket pair the local pipes are built on; the pipe
// benchmarks are reported as ratios to it.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "bench/common/ratio.h"
#include "platform/pipe.h"
#include "platform/testing/temp_host.h"
#include "round_trip.h"

namespace {

// Both the baseline and the held-open pipe run exactly this many exchanges.
constexpr int kRoundTrips = 10000;
const char* const kPipe = "\\\\.\\pipe\\RemoteAdminCheckVersionPipe";

void BM_SocketPairBaseline(benchmark::State& state) {
  int fds[2];
  // SOCK_SEQPACKET keeps record boundaries, so each recv returns one whole request and the echo
  // thread sends exactly one reply for it.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread echo([fd = fds[1]] {
    char buf[1024];
    char reply[vxbench::kRecordSize] = "Same Versions";
    while (recv(fd, buf, sizeof buf, 0) > 0) send(fd, reply, sizeof reply, MSG_NOSIGNAL);
  });
  char request[vxbench::kRecordSize] = "5.1";
  char reply[vxbench::kRecordSize];
  for (auto _ : state) {
    send(fds[0], request, sizeof request, MSG_NOSIGNAL);
    // Any reply that is not exactly kRecordSize bytes marks the run as failed.
    if (recv(fds[0], reply, sizeof reply, 0) != sizeof reply) state.SkipWithError("short reply");
  }
  // Shutdown comes before join so the echo thread's blocked recv returns and join can finish. Both
  // descriptors are closed only after join, while the thread no longer uses fds[1].
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketPairBaseline)->Iterations(kRoundTrips)->UseRealTime();

void BM_LocalPipeRoundTrip(benchmark::State& state) {
  // The host is declared first, so it is destroyed after the server and the client.
  platform::testing::TempHost host;
  vxbench::EchoServer server(kPipe);
  platform::PipeClient client;
  // The client opens the pipe only once; every timed exchange then reuses that connection.
  if (!server.ok() || !platform::WaitNamedPipe(kPipe, 5000) || !client.Open(kPipe)) {
    state.SkipWithError("pipe");
    return;
  }
  for (auto _ : state) {
    if (!vxbench::RoundTrip(client)) state.SkipWithError("round trip");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalPipeRoundTrip)->Iterations(kRoundTrips)->UseRealTime();

// The console's pattern: wait, open, one exchange, close; the server
// disconnects and listens again each time.
void BM_LocalPipeOpenPerExchange(benchmark::State& state) {
  platform::testing::TempHost host;
  vxbench::EchoServer server(kPipe);
  if (!server.ok()) {
    state.SkipWithError("pipe");
    return;
  }
  for (auto _ : state) {
    // A new client is made in each iteration, so every exchange pays for the wait, the open and
    // the close.
    platform::PipeClient client;
    if (!platform::WaitNamedPipe(kPipe, 5000) || !client.Open(kPipe) || !vxbench::RoundTrip(client)) {
      state.SkipWithError("exchange");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
// Uses 1000 iterations, fewer than the others, since each one also opens and closes the pipe.
BENCHMARK(BM_LocalPipeOpenPerExchange)->Iterations(1000)->UseRealTime();

// Prints each benchmark's time per round trip as a ratio to the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Each benchmark's time per exchange is kept under its full generated name. With no Unit set,
    // that time is in nanoseconds.
    for (const auto& r : runs) per_op_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // The key must match the generated name exactly. If the baseline did not run or its time is
    // not positive, no ratios are printed.
    auto base = per_op_.find("BM_SocketPairBaseline/iterations:10000/real_time");
    if (base == per_op_.end() || base->second <= 0) return;
    std::printf("\nRatios to the socket-pair baseline (time per exchange):\n");
    for (const auto& [name, t] : per_op_) {
      // For example, t = 20,000 ns over a 10,000 ns baseline prints 2.00x and 50,000 exchanges/s
      // (1e9 / t).
      std::printf("  %-55s %8.2fx  (%.0f exchanges/s)\n", name.c_str(), t / base->second,
                  1e9 / t);
      // Compares the map key's address with the baseline entry's address, so the baseline is not
      // reported against itself.
      if (&name != &base->first)
        vxbench::PrintResult("named pipe exchange: " + name, "BM_SocketPairBaseline",
                             t / base->second, 0);
    }
  }

 private:
  std::map<std::string, double> per_op_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
