// A quick scan's tests of 50,000 definitions of mixed types (the sample
// database's files, folders, registry keys, values and data of 2,460 made-up
// spies) against a host where 20 of those spies are present.
//
// Path tests: the file and folder collections' detection loops, against a
// plain stat() loop over the same expanded paths (resolved to real paths
// beforehand). Registry tests: the three registry collections' loops,
// against bare SQLite lookups with prepared statements on the same
// registry database (one row per key name on the way, one per value).
// The sample has about 20 definitions per spy.
// Courtesy pauses are off; the scan only logs (action 0).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VXAgent/engine/file_items.h"
#include "VXAgent/engine/registry_items.h"
#include "VXAgent/engine/spy_item_list.h"
#include "bench/common/ratio.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/testing/temp_host.h"
#include "tools/lab/plant.h"
#include "tools/vxdbtool/sample_database.h"

namespace {

constexpr uint32_t kSpies = 2460;  // about 50,000 definitions
constexpr size_t kPresentSpies = 20;

// Set by main before any benchmark runs; the constructors of PathLists and RegistryLists and the
// setup of BM_StatLoop and BM_SqliteLookups all read the map through it.
engine::SpyMap* g_map = nullptr;

// Counts detections; nothing else.
class CountingScanner : public engine::SpyScannerInterface {
 public:
  // The detected item is dropped here, so the timed scans pay nothing for keeping detections.
  void RecordDetection(std::unique_ptr<engine::CSpyItem>, const std::string&) override {}
  bool AnnounceDetection(const std::string&) override { return false; }
  // The only tally the scanner keeps; the benchmarks copy it out after the last Scan of each
  // iteration.
  void CountFound() override { ++found; }
  void CountDeleted() override {}
  void CountQuarantined() override {}
  void SetRestartRequired() override {}
  bool TakeFirstDetectionPending() override { return false; }
  // Matches the kActionLogOnly passed to every Scan call below.
  int action() const override { return engine::kActionLogOnly; }
  int found = 0;
};

// The file and folder collections filled with every spy's definitions from g_map.
struct PathLists {
  engine::CFileList files;
  engine::CFolderList folders;
  PathLists() {
    for (const auto& [name, spy] : *g_map) {
      files.AddDefinitions(name, spy->files);
      folders.AddDefinitions(name, spy->folders);
    }
  }
};

// The three registry collections, filled from every spy in g_map the same way as PathLists.
struct RegistryLists {
  engine::CRegKeyList keys;
  engine::CRegValueList values;
  engine::CRegDataList data;
  RegistryLists() {
    for (const auto& [name, spy] : *g_map) {
      keys.AddDefinitions(name, spy->regKeys);
      values.AddDefinitions(name, spy->regValues);
      data.AddDefinitions(name, spy->regData);
    }
  }
};

void BM_PathTests(benchmark::State& state) {
  int found = 0;
  size_t traces = 0;
  for (auto _ : state) {
    // Building the collections is excluded from the time, so only the two Scan calls are measured.
    state.PauseTiming();
    auto lists = std::make_unique<PathLists>();
    // The same on every iteration, since each iteration rebuilds the lists from the same map.
    traces = lists->files.items().size() + lists->folders.items().size();
    CountingScanner scanner;
    state.ResumeTiming();
    lists->files.Scan(scanner, engine::kActionLogOnly);
    lists->folders.Scan(scanner, engine::kActionLogOnly);
    // Only the last iteration's count reaches the counter.
    found = scanner.found;
    // Freeing the collections is also kept out of the time.
    state.PauseTiming();
    lists.reset();
    state.ResumeTiming();
  }
  state.counters["traces"] = static_cast<double>(traces);
  state.counters["found"] = found;
}
BENCHMARK(BM_PathTests)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The baseline for the path tests: each trace is resolved to a real path once, before timing.
// Traces that do not resolve are dropped, so its traces counter can be lower than that of
// BM_PathTests.
void BM_StatLoop(benchmark::State& state) {
  std::vector<std::string> real;
  {
    PathLists lists;
    for (const auto* list : {static_cast<engine::CSpyItemList*>(&lists.files),
                             static_cast<engine::CSpyItemList*>(&lists.folders)})
      for (const auto& item : list->items()) {
        std::string r;
        if (platform::ResolvePath(item->trace(), &r)) real.push_back(r);
      }
  }
  int found = 0;
  for (auto _ : state) {
    found = 0;
    struct stat st;
    // A path counts as found when stat succeeds, whether it is a file or a folder.
    for (const auto& path : real) found += ::stat(path.c_str(), &st) == 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["traces"] = static_cast<double>(real.size());
  state.counters["found"] = found;
}
BENCHMARK(BM_StatLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Built and timed like BM_PathTests, with the three registry scans in the order data, values,
// keys.
void BM_RegistryTests(benchmark::State& state) {
  int found = 0;
  size_t traces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto lists = std::make_unique<RegistryLists>();
    traces = lists->keys.items().size() + lists->values.items().size() + lists->data.items().size();
    CountingScanner scanner;
    state.ResumeTiming();
    lists->data.Scan(scanner, engine::kActionLogOnly);
    lists->values.Scan(scanner, engine::kActionLogOnly);
    lists->keys.Scan(scanner, engine::kActionLogOnly);
    found = scanner.found;
    state.PauseTiming();
    lists.reset();
    state.ResumeTiming();
  }
  state.counters["traces"] = static_cast<double>(traces);
  state.counters["found"] = found;
}
BENCHMARK(BM_RegistryTests)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One lookup of the baseline: the key's names from its stored hive on, and
// the value name and expected data when there are any.
struct Lookup {
  // Starts the walk at HKEY_USERS instead of HKEY_LOCAL_MACHINE.
  bool users = false;
  // Key names walked one level at a time from that root.
  std::vector<std::string> names;
  // Also look up a value under the key that was reached.
  bool value = false;
  std::string value_name;
  // Also compare that value's data with `expected`.
  bool data = false;
  std::string expected;
};

// Maps a hive to a root and a name prefix, then appends the subkey's parts. For example,
// kCurrentUser with "Software\\Foo" gives users = true and names {sid, "Software", "Foo"}, while
// kClassesRoot with "Foo" gives names {"SOFTWARE", "Classes", "Foo"} under the machine root. Hives
// in the default case get no prefix and start at HKEY_LOCAL_MACHINE.
void AddKeyPath(platform::RootKey hive, std::string_view subkey, Lookup* l) {
  const platform::UserAccount& account = platform::Host::Current()->CurrentAccount();
  switch (hive) {
    case platform::RootKey::kUsers: l->users = true; break;
    case platform::RootKey::kCurrentUser: l->users = true; l->names.push_back(account.sid); break;
    case platform::RootKey::kClassesRoot: l->names = {"SOFTWARE", "Classes"}; break;
    case platform::RootKey::kCurrentConfig:
      l->names = {"SYSTEM", "CurrentControlSet", "Hardware Profiles", "Current"};
      break;
    default: break;
  }
  // Empty parts are skipped, so leading, trailing or doubled backslashes add no level.
  for (const auto& part : platform::Split(subkey, '\\'))
    if (!part.empty()) l->names.push_back(part);
}

std::vector<Lookup> RegistryLookups() {
  RegistryLists lists;
  std::vector<Lookup> out;
  for (const auto& item : lists.data.items()) {
    auto* d = static_cast<engine::CRegDataItem*>(item.get());
    // Items without a hive have no lookup, so the baseline's traces counter can be lower than that
    // of BM_RegistryTests.
    if (!d->hive()) continue;
    Lookup l;
    AddKeyPath(*d->hive(), d->key_path(), &l);
    l.value = l.data = true;
    // "(Default)" is looked up as the value with the empty name.
    l.value_name = d->value_name() == "(Default)" ? "" : d->value_name();
    l.expected = d->data();
    out.push_back(l);
  }
  for (const auto& item : lists.values.items()) {
    auto* v = static_cast<engine::CRegValueItem*>(item.get());
    if (!v->hive()) continue;
    Lookup l;
    AddKeyPath(*v->hive(), v->key_path(), &l);
    l.value = true;
    l.value_name = v->value_name();
    out.push_back(l);
  }
  for (const auto& item : lists.keys.items()) {
    auto* k = static_cast<engine::CRegKeyItem*>(item.get());
    if (!k->hive()) continue;
    Lookup l;
    AddKeyPath(*k->hive(), k->subkey(), &l);
    out.push_back(l);
  }
  return out;
}

// The baseline for the registry tests: plain prepared SQLite queries on the same registry file,
// opened read-only.
void BM_SqliteLookups(benchmark::State& state) {
  std::vector<Lookup> lookups = RegistryLookups();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(platform::Host::Current()->RegistryFile().c_str(), &db, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK) {
    state.SkipWithError("cannot open the registry");
    return;
  }
  // Both statements are prepared once, then rebound and reset on every lookup.
  sqlite3_stmt *child = nullptr, *value = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2", -1, &child, nullptr);
  sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2", -1, &value, nullptr);
  // Finds one child key by parent id and name, and writes its id only when a row is found. The
  // name is bound without a copy, and it stays alive in `lookups` until the reset.
  auto find_child = [&](int64_t parent, const std::string& name, int64_t* id) {
    sqlite3_bind_int64(child, 1, parent);
    sqlite3_bind_text(child, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    bool ok = sqlite3_step(child) == SQLITE_ROW;
    if (ok) *id = sqlite3_column_int64(child, 0);
    sqlite3_reset(child);
    return ok;
  };
  // The root keys have parent 0; their ids are found once, outside the timed loop.
  int64_t machine = 0, users = 0;
  find_child(0, "HKEY_LOCAL_MACHINE", &machine);
  find_child(0, "HKEY_USERS", &users);
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (const auto& l : lookups) {
      int64_t id = l.users ? users : machine;
      bool ok = true;
      for (const auto& name : l.names)
        if (!(ok = find_child(id, name, &id))) break;
      if (ok && l.value) {
        sqlite3_bind_int64(value, 1, id);
        sqlite3_bind_text(value, 2, l.value_name.data(), static_cast<int>(l.value_name.size()),
                          SQLITE_STATIC);
        ok = sqlite3_step(value) == SQLITE_ROW;
        if (ok && l.data) {
          // The data is read as a blob and cut at the first NUL. A stored "abc\0" of 4 bytes
          // becomes "abc" before it is compared.
          const char* text = static_cast<const char*>(sqlite3_column_blob(value, 1));
          std::string s(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(value, 1)));
          s = s.substr(0, s.find('\0'));
          // An empty `expected` accepts any non-empty data; otherwise the match ignores case.
          ok = l.expected.empty() ? !s.empty() : platform::EqualsIgnoreCase(s, l.expected);
        }
        sqlite3_reset(value);
      }
      // Counts lookups whose key, value and data all matched.
      found += ok;
    }
    benchmark::DoNotOptimize(found);
  }
  sqlite3_finalize(child);
  sqlite3_finalize(value);
  sqlite3_close(db);
  state.counters["traces"] = static_cast<double>(lookups.size());
  state.counters["found"] = found;
}
BENCHMARK(BM_SqliteLookups)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("VX_PAUSE_SCALE", "0", 1);
  ::setenv("VX_ACCOUNT", "SYSTEM", 1);  // the agent's account
  // Created before planting, so the planted traces and every later lookup use the same host.
  platform::testing::TempHost host;
  engine::SpyMap map = vxdbtool::GenerateSampleDatabase({kSpies, 11});
  g_map = &map;
  // A few of them present: files, folders and registry entries (no
  // processes are started: the quick scan's path and registry tests are
  // measured here).
  lab::PlantOptions plant;
  // Takes the first 20 spies in the map's iteration order.
  for (const auto& [name, spy] : map) {
    if (plant.spies.size() == kPresentSpies) break;
    plant.spies.push_back(name);
  }
  lab::PlantResult planted;
  std::string error;
  // On failure the run stops with status 1 before any benchmark runs.
  if (!lab::PlantSpies(map, plant, &planted, &error)) {
    std::fprintf(stderr, "planting failed: %s\n", error.c_str());
    return 1;
  }
  // The total also counts cookies and processes, which none of the benchmarks here test.
  size_t definitions = 0;
  for (const auto& [name, spy] : map)
    definitions += spy->files.size() + spy->folders.size() + spy->regKeys.size() +
                   spy->regValues.size() + spy->regData.size() + spy->cookies.size() +
                   spy->processes.size();
  std::printf("%zu definitions of %u spies, %zu traces of %zu spies planted\n", definitions, kSpies,
              planted.traces.size(), kPresentSpies);
  benchmark::Initialize(&argc, argv);
  vxbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each scan may take at most 1.5 times its baseline.
  reporter.PrintRatio("BM_PathTests", "BM_StatLoop", 1.5, "quick scan: file and folder tests");
  reporter.PrintRatio("BM_RegistryTests", "BM_SqliteLookups", 1.5,
                      "quick scan: registry tests");
  benchmark::Shutdown();
  return 0;
}
