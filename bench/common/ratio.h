// Benchmarks that compare our code with a baseline in the same run: the
// console reporter also remembers each benchmark's time per iteration, and
// PrintRatio prints candidate/baseline at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace vxbench {

// One line per measured ratio, the same in every benchmark program, which
// scripts/performance_table.sh gathers into docs/performance.md:
//   RESULT|<what is measured>|<baseline>|<ratio>|<target>
// `target` <= 0 means none; the ratio is the one the target is judged by.
inline void PrintResult(const std::string& what, const std::string& baseline, double ratio,
                        double target) {
  char target_text[32] = "none";
  if (target > 0) std::snprintf(target_text, sizeof target_text, "<= %.2f", target);
  std::printf("RESULT|%s|%s|%.2f|%s\n", what.c_str(), baseline.c_str(), ratio, target_text);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions, each time is the smallest of the repetitions: on a
  // shared machine the other load only ever adds time, to either side.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      Times now{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      auto [it, added] = times_.try_emplace(run.benchmark_name(), now);
      if (!added)
        it->second = {std::min(it->second.real, now.real), std::min(it->second.cpu, now.cpu)};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // CPU time per iteration in milliseconds of the benchmark named by
  // `prefix` as reported (its unit); 0 when it did not run.
  double CpuMs(const std::string& prefix) const {
    const Times* t = Find(prefix);
    return t ? t->cpu : 0;
  }

  // Prints "ratio <candidate> / <baseline> = R (target <= T)" for the wall
  // clock and for CPU time (steadier on a shared machine); names are
  // matched by prefix (Google Benchmark appends "/min_time:..." and such).
  // `what` describes the candidate in the results table (its name when
  // empty).
  void PrintRatio(const std::string& candidate, const std::string& baseline, double target,
                  const std::string& what = "") {
    const Times* c = Find(candidate);
    const Times* b = Find(baseline);
    if (!c || !b || b->real <= 0 || b->cpu <= 0) {
      std::printf("ratio %s / %s: not measured\n", candidate.c_str(), baseline.c_str());
      return;
    }
    double real = c->real / b->real, cpu = c->cpu / b->cpu;
    std::printf("ratio %s / %s = %.2f real, %.2f cpu (target <= %.2f)%s\n", candidate.c_str(),
                baseline.c_str(), real, cpu, target,
                std::min(real, cpu) <= target ? "" : "  ** MISSED **");
    PrintResult(what.empty() ? candidate : what, baseline, std::min(real, cpu), target);
  }

 private:
  struct Times {
    double real = 0, cpu = 0;
  };
  const Times* Find(const std::string& prefix) const {
    for (const auto& [name, times] : times_)
      if (name == prefix || name.rfind(prefix + "/", 0) == 0) return &times;
    return nullptr;
  }

  std::map<std::string, Times> times_;
};

}  // namespace vxbench
