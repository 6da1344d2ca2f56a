// Registry speed against bare SQLite on the same file, in the same run.
//
// Lookups: 100k random value reads through RegKey, against a loop of one
// prepared statement doing the same read. Creation: 100k keys created one
// RegKey::Create each (nothing batched), against one bare INSERT
// transaction per key. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace {

using platform::RegKey;
using platform::RootKey;

// 1000 keys × 20 values gives 20,000 stored values, and each iteration reads 100,000 of them.
constexpr int kKeys = 1000;
constexpr int kValuesPerKey = 20;
constexpr int kLookups = 100000;

struct Fixture {
  std::unique_ptr<platform::testing::TempHost> host;
  std::vector<RegKey> handles;
  std::vector<int64_t> key_ids;  // the same keys, for the bare loops
  std::vector<std::string> key_names, value_names;
  // Random (key index, value index) pairs are drawn once in F(). Every lookup benchmark walks the
  // same list in the same order.
  std::vector<std::pair<int, int>> picks;  // (key, value) per lookup
};

Fixture& F() {
  // Built once and never freed. main builds it before any timing, and it holds open every handle
  // that BM_LookupLayer reads through.
  static Fixture* f = [] {
    auto* f = new Fixture;
    f->host = std::make_unique<platform::testing::TempHost>();
    for (int v = 0; v < kValuesPerKey; ++v) f->value_names.push_back("Value" + std::to_string(v));
    f->handles.resize(kKeys);
    for (int k = 0; k < kKeys; ++k) {
      f->key_names.push_back("Key" + std::to_string(k));
      f->handles[k].Create(RootKey::kLocalMachine, "SOFTWARE\\Bench\\" + f->key_names.back(),
                           platform::kKeyAllAccess);
      for (int v = 0; v < kValuesPerKey; ++v)
        f->handles[k].WriteDword(f->value_names[v], k * 100 + v);
    }
    // The fixed seed gives the same picks in every run. Each pick draws the key index first, then
    // the value index.
    std::mt19937 rng(42);
    for (int i = 0; i < kLookups; ++i)
      f->picks.push_back(
          {static_cast<int>(rng() % kKeys), static_cast<int>(rng() % kValuesPerKey)});
    return f;
  }();
  return *f;
}

// Opens the registry file the layer itself uses, read-write. SQLite's own locking is off
// (NOMUTEX), so each caller opens a connection of its own. A locked database waits up to 10 s
// instead of failing at once.
sqlite3* OpenBare() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(F().host->host().RegistryFile().c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 10000);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  // Aborts the process when a statement cannot be prepared, for example when the file has no such
  // table.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  return st;
}

// Returns the id of the child key with this name under parent, or 0 when there is none. Root keys
// sit under parent 0. The name is bound SQLITE_STATIC, so the string must live until the reset,
// which it does.
int64_t ChildId(sqlite3_stmt* child, int64_t parent, const std::string& name) {
  sqlite3_bind_int64(child, 1, parent);
  sqlite3_bind_text(child, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  int64_t id = sqlite3_step(child) == SQLITE_ROW ? sqlite3_column_int64(child, 0) : 0;
  sqlite3_reset(child);
  return id;
}

const char kChildSql[] = "SELECT id FROM keys WHERE parent = ?1 AND name = ?2";
const char kValueSql[] = "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2";

// One value read of the bare loop: bind, step, copy, reset.
uint32_t BareRead(sqlite3_stmt* st, int64_t key, const std::string& name, uint8_t* buf) {
  sqlite3_bind_int64(st, 1, key);
  sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  uint32_t n = 0;
  if (sqlite3_step(st) == SQLITE_ROW) {
    // Returns the data's byte count. A missing value returns 0, which the callers treat as failure
    // because they require 4.
    n = static_cast<uint32_t>(sqlite3_column_bytes(st, 1));
    std::memcpy(buf, sqlite3_column_blob(st, 1), n);
  }
  sqlite3_reset(st);
  return n;
}

// Walks HKEY_LOCAL_MACHINE, SOFTWARE, Bench and then Key<k> from the root, one child lookup at
// each level. The db argument is not used.
int64_t BenchKeyId(sqlite3* db, sqlite3_stmt* child, int k) {
  int64_t hklm = ChildId(child, 0, "HKEY_LOCAL_MACHINE");
  int64_t bench = ChildId(child, ChildId(child, hklm, "SOFTWARE"), "Bench");
  (void)db;
  return ChildId(child, bench, F().key_names[k]);
}

// --- lookups on open handles ---

void BM_LookupBare(benchmark::State& state) {
  Fixture& f = F();
  sqlite3* db = OpenBare();
  sqlite3_stmt* child = Prepare(db, kChildSql);
  std::vector<int64_t> ids(kKeys);
  // All 1000 key ids are resolved before the timed loop. The bare side then reads by id, as the
  // layer reads through already-open handles.
  for (int k = 0; k < kKeys; ++k) ids[k] = BenchKeyId(db, child, k);
  sqlite3_stmt* st = Prepare(db, kValueSql);
  uint8_t buf[16];
  for (auto _ : state) {
    for (const auto& [k, v] : f.picks)
      if (BareRead(st, ids[k], f.value_names[v], buf) != 4) state.SkipWithError("value missing");
  }
  // Each iteration does all 100,000 picks, so items count single value reads.
  state.SetItemsProcessed(state.iterations() * kLookups);
  sqlite3_finalize(st);
  sqlite3_finalize(child);
  sqlite3_close(db);
}

void BM_LookupLayer(benchmark::State& state) {
  Fixture& f = F();
  uint8_t buf[16];
  for (auto _ : state) {
    for (const auto& [k, v] : f.picks) {
      uint32_t type = 0, size = sizeof buf;
      // size carries the buffer's capacity in and the data's length out. Anything other than 4
      // bytes counts as missing.
      if (f.handles[k].QueryValue(f.value_names[v], &type, buf, &size) != 0 || size != 4)
        state.SkipWithError("value missing");
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

// --- lookups by path: open the key from the root, then read ---

void BM_PathLookupBare(benchmark::State& state) {
  Fixture& f = F();
  sqlite3* db = OpenBare();
  sqlite3_stmt* child = Prepare(db, kChildSql);
  sqlite3_stmt* st = Prepare(db, kValueSql);
  int64_t hklm = ChildId(child, 0, "HKEY_LOCAL_MACHINE");
  const std::string software = "SOFTWARE", bench = "Bench";
  uint8_t buf[16];
  for (auto _ : state) {
    for (const auto& [k, v] : f.picks) {
      // Each read resolves SOFTWARE, Bench and the key again, three child lookups in total. Only
      // HKEY_LOCAL_MACHINE is resolved once, before the loop.
      int64_t id =
          ChildId(child, ChildId(child, ChildId(child, hklm, software), bench), f.key_names[k]);
      if (BareRead(st, id, f.value_names[v], buf) != 4) state.SkipWithError("value missing");
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  sqlite3_finalize(st);
  sqlite3_finalize(child);
  sqlite3_close(db);
}

void BM_PathLookupLayer(benchmark::State& state) {
  Fixture& f = F();
  std::vector<std::string> paths;
  for (int k = 0; k < kKeys; ++k) paths.push_back("SOFTWARE\\Bench\\" + f.key_names[k]);
  uint8_t buf[16];
  for (auto _ : state) {
    for (const auto& [k, v] : f.picks) {
      // A fresh RegKey is used for each pick, so the layer's open and close are timed together
      // with the read.
      RegKey key;
      uint32_t type = 0, size = sizeof buf;
      if (key.Open(RootKey::kLocalMachine, paths[k], platform::kKeyQueryValue) != 0 ||
          key.QueryValue(f.value_names[v], &type, buf, &size) != 0)
        state.SkipWithError("value missing");
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

// --- the same lookups from two threads: one shared connection behind a
// mutex (the layer) against one bare connection per thread ---

void BM_LookupBareThreads(benchmark::State& state) { BM_LookupBare(state); }
// With Threads(2) the runner calls this on two threads at once, each with its own State. The bare
// version opens a connection per thread inside BM_LookupBare; the layer version shares the
// fixture's handles.
void BM_LookupLayerThreads(benchmark::State& state) { BM_LookupLayer(state); }

// --- enumerating the 1000 subkeys of one key by index ---

void BM_EnumKeysBare(benchmark::State& state) {
  sqlite3* db = OpenBare();
  sqlite3_stmt* child = Prepare(db, kChildSql);
  int64_t hklm = ChildId(child, 0, "HKEY_LOCAL_MACHINE");
  int64_t bench = ChildId(child, ChildId(child, hklm, "SOFTWARE"), "Bench");
  // Lists Bench's children in id order, which is the order they were inserted. Bench holds only
  // Key0 to Key999, so n must be exactly kKeys.
  sqlite3_stmt* st = Prepare(db, "SELECT name FROM keys WHERE parent = ?1 ORDER BY id");
  for (auto _ : state) {
    int n = 0;
    sqlite3_bind_int64(st, 1, bench);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // The text is copied into a std::string, as the layer hands back a name.
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      benchmark::DoNotOptimize(name);
      ++n;
    }
    sqlite3_reset(st);
    if (n != kKeys) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  sqlite3_finalize(st);
  sqlite3_finalize(child);
  sqlite3_close(db);
}

void BM_EnumKeysLayer(benchmark::State& state) {
  RegKey parent;
  // The parent is opened once, outside the timed loop.
  parent.Open(RootKey::kLocalMachine, "SOFTWARE\\Bench", platform::kKeyRead);
  for (auto _ : state) {
    std::string name;
    uint32_t n = 0;
    while (parent.EnumKey(n, &name) == 0) ++n;
    if (n != kKeys) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// --- creating 100k keys, one change each ---

constexpr int kCreates = 100000;

void BM_CreateBare(benchmark::State& state) {
  // round is static, so each run gets a new parent (BareCreate0, BareCreate1, ...). Every K<i>
  // under it is then missing and gets inserted.
  static int round = 0;
  sqlite3* db = OpenBare();
  sqlite3_stmt* child = Prepare(db, kChildSql);
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
  // BEGIN IMMEDIATE takes the write lock when the transaction starts, not at its first write.
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  // Resets after each step, so the four prepared statements can be stepped again. Returns the
  // step's result code.
  auto step = [&](sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc;
  };
  for (auto _ : state) {
    // The parent is made outside the timed loop's subject but inside an
    // iteration, as the layer's run does.
    std::string parent_name = "BareCreate" + std::to_string(round++);
    int64_t soft = ChildId(child, ChildId(child, 0, "HKEY_LOCAL_MACHINE"), "SOFTWARE");
    step(begin);
    sqlite3_bind_int64(ins, 1, soft);
    // SQLITE_TRANSIENT makes SQLite copy the parent name.
    sqlite3_bind_text(ins, 2, parent_name.c_str(), -1, SQLITE_TRANSIENT);
    step(ins);
    // The new parent's id is the row id of the insert just made.
    int64_t parent = sqlite3_last_insert_rowid(db);
    step(commit);
    for (int i = 0; i < kCreates; ++i) {
      std::string name = "K" + std::to_string(i);
      step(begin);
      // Like a create: look for the key, insert it when missing.
      if (ChildId(child, parent, name) == 0) {
        sqlite3_bind_int64(ins, 1, parent);
        sqlite3_bind_text(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (step(ins) != SQLITE_DONE) state.SkipWithError("insert failed");
      }
      // Each key gets its own transaction, so one iteration commits 100,000 times.
      if (step(commit) != SQLITE_DONE) state.SkipWithError("commit failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCreates);
  for (auto* st : {child, ins, begin, commit}) sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_CreateLayer(benchmark::State& state) {
  static int round = 0;
  for (auto _ : state) {
    // The path is "SOFTWARE\LayerCreateN\K" with i appended, for example "...\LayerCreate0\K42".
    // All keys are children of LayerCreateN named K0 to K99999, the same names as the bare side.
    // The first Create also makes LayerCreateN.
    std::string parent = "SOFTWARE\\LayerCreate" + std::to_string(round++) + "\\K";
    for (int i = 0; i < kCreates; ++i) {
      RegKey key;
      if (key.Create(RootKey::kLocalMachine, parent + std::to_string(i), platform::kKeyAllAccess) !=
          0)
        state.SkipWithError("create failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCreates);
}

BENCHMARK(BM_LookupBare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LookupLayer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PathLookupBare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PathLookupLayer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LookupBareThreads)
    ->Unit(benchmark::kMillisecond)
    ->Threads(2)
    ->UseRealTime()
    ->Repetitions(3);
BENCHMARK(BM_LookupLayerThreads)
    ->Unit(benchmark::kMillisecond)
    ->Threads(2)
    ->UseRealTime()
    ->Repetitions(3);
BENCHMARK(BM_EnumKeysBare)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_EnumKeysLayer)->Unit(benchmark::kMillisecond)->Repetitions(3);
// A single iteration: one full pass of 100,000 creations, reported in milliseconds.
BENCHMARK(BM_CreateBare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CreateLayer)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps each benchmark's time per iteration to print the ratios: CPU time
// (user and system, so the file writes count) for one thread, which stays
// steady on a shared machine; wall time where two threads run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      std::string name = r.benchmark_name();
      // Benchmarks with "Threads" in the name are compared by wall time; all others by CPU time.
      bool wall = name.find("Threads") != std::string::npos;
      // The key is the name up to its first '/'; for example, "BM_CreateBare/iterations:1" gives
      // "BM_CreateBare", so main can look it up by the plain name.
      std::string key = name.substr(0, name.find('/'));
      // Skips aggregate rows such as mean and median, keeping only real iterations.
      if (r.run_type != Run::RT_Iteration) continue;
      // With repetitions, the smallest: other load only ever adds time.
      double t = wall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      times[key] = times.count(key) ? std::min(times[key], t) : t;
      // Wall times are kept for every benchmark, also as a minimum, for the creation rate printed
      // by main.
      wall_times[key] = wall_times.count(key) ? std::min(wall_times[key], r.GetAdjustedRealTime())
                                              : r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Left public so main can read both maps after the run.
  std::map<std::string, double> times, wall_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  F();  // build the data set before anything is timed
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints layer time over bare time for one pair and passes target on to PrintResult. A pair is
  // skipped when either one is missing or the bare time is not positive.
  auto ratio = [&](const char* what, const char* layer, const char* bare, double target) {
    auto l = reporter.times.find(layer), b = reporter.times.find(bare);
    if (l != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
      std::printf("ratio %-42s layer/bare = %.2f\n", what, l->second / b->second);
      vxbench::PrintResult(std::string("registry: ") + what, bare, l->second / b->second, target);
    }
  };
  ratio("100k lookups on open keys", "BM_LookupLayer", "BM_LookupBare", 0);
  ratio("100k lookups by path (open + read)", "BM_PathLookupLayer", "BM_PathLookupBare", 0);
  ratio("100k lookups, 2 threads", "BM_LookupLayerThreads", "BM_LookupBareThreads", 1.5);
  ratio("enumerating 1000 subkeys by index", "BM_EnumKeysLayer", "BM_EnumKeysBare", 2.0);
  ratio("100k key creations", "BM_CreateLayer", "BM_CreateBare", 0);
  auto c = reporter.times.find("BM_CreateLayer");
  auto w = reporter.wall_times.find("BM_CreateLayer");
  // Times are in milliseconds, so dividing by 1e3 gives seconds. For example, 2000 ms of CPU time
  // gives 100,000 / 2 = 50,000 keys/s.
  if (c != reporter.times.end() && c->second > 0 && w->second > 0)
    std::printf(
        "key creation rate through the layer: %.0f keys/s of CPU time, %.0f keys/s of wall time\n",
        kCreates / (c->second / 1e3), kCreates / (w->second / 1e3));
  benchmark::Shutdown();
  return 0;
}
