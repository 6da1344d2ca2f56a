// The log page showing 50,000 rows (30 days of stored scans, status "All")
// against reading the same scan logs with the plain string map reader.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VXAdmin/pages/log_page.h"
#include "VXAdmin/shell/app_settings.h"
#include "VXAdmin/shell/console.h"
#include "VXAdmin/shell/locale_date.h"
#include "VXAdmin/store/scan_log_key.h"
#include "VXAdmin/store/store_layout.h"
#include "bench/common/ratio.h"
#include "common/config.h"
#include "common/string_map_file.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/testing/temp_host.h"

namespace {

constexpr const char* kRoot = "C:\\Program Files\\Veltrix";
constexpr int kDays = 30;
constexpr int kScansPerDay = 5;
// 30 days × 5 scans × 334 pairs gives 150 scan log files, and that is the file count each pass of
// the plain reader walks.
constexpr int kPairsPerScan = 334;  // 30 x 5 x 334 = 50,100 rows

// Discards every status line and message, so the console writes no output while the page is being
// timed.
class Quiet : public vxadmin::StatusSink {
 public:
  void AddStatusLine(const std::string&) override {}
  void ShowMessage(const std::string&) override {}
};

// Holds everything both benchmarks share: the temporary host, the discarding sink, the console
// built over them, and the path of each scan log file, in the order the files were written.
struct Store {
  platform::testing::TempHost host;
  Quiet quiet;
  std::unique_ptr<vxadmin::Console> console;
  std::vector<std::string> files;
};

Store& TheStore() {
  // The lambda runs once, on the first call. The Store it makes is never deleted, so the host and
  // its files stay in place for the whole run.
  static Store* store = [] {
    auto* s = new Store;
    platform::RegKey key;
    key.Create(platform::RootKey::kLocalMachine, vxadmin::kSettingsKey, platform::kKeyAllAccess);
    key.WriteString("InstalledPath", kRoot);
    key.WriteDword("PauseScale", 0);
    platform::CreateDirectory("C:\\Program Files");
    platform::CreateDirectory(kRoot);
    const vxadmin::store::StoreLayout layout(kRoot);
    platform::CreateDirectory(layout.ScanHistoryFolder());
    platform::CreateDirectory(layout.LogFolder());
    platform::CreateDirectory(layout.ClientLogFolder("PC1"));
    common::CConfig history;
    // Both the encrypt step on save and the decrypt step on load are turned off for the history
    // file.
    history.SetEncryptOnSave(false);
    history.SetDecryptOnLoad(false);
    history.SetFileName(layout.ScanHistoryFile("PC1"));
    // Days are counted back from today's date, so day 0 is today and day 29 is the oldest. All 30
    // days therefore fall in the page's 30-day period.
    const vxadmin::OleDate today = vxadmin::OleDate::Now().DateOnly();
    const char* types[] = {"File", "Folder", "Registry Key", "Registry Value", "Registry Data", "Process", "Cookie"};
    for (int d = 0; d < kDays; ++d) {
      const std::string day = vxadmin::StoreDayText(today.AddDays(-d));
      // Each day's own section records that day's scan count, 5.
      history.SetInt("noofscans", kScansPerDay, "", day);
      for (int n = 1; n <= kScansPerDay; ++n) {
        const std::string section = day + "#" + std::to_string(n);
        history.SetValue("TIME", "09:00:00", "", section);
        // LASTSCAN is overwritten on every scan. After the loops it holds the last section
        // written, which is scan 5 of the oldest day.
        history.SetValue("Date", section, "", "LASTSCAN");
        common::StringMap log;
        for (int i = 0; i < kPairsPerScan; ++i) {
          const char* type = types[i % 7];
          std::string item = "C:\\Program Files\\Spy" + std::to_string(i) + "\\part" + std::to_string(n) + ".dll";
          if (i % 7 == 6) item = "site" + std::to_string(i) + ".com$Administrator,user1,";
          // Scan n gets the time 09:0n:00; for example, scan 3 gives "09:03:00". Names repeat
          // every 50 rows. The item contains i, so each of the 334 keys in one scan is distinct
          // and no row collapses into another.
          log[vxadmin::store::BuildScanLogKey(day + " 09:0" + std::to_string(n) + ":00", type,
                                              "Spy Number " + std::to_string(i % 50), item)] = "Detected";
        }
        const std::string file = layout.ScanLogFile("PC1", section);
        common::WriteStringMapFile(file, log, true);
        // The plain-reader benchmark reads back exactly these files.
        s->files.push_back(file);
      }
    }
    // The history file is saved once, after every day and scan section has been set.
    history.Save();
    // The console is made only after the whole store is on disk.
    s->console = std::make_unique<vxadmin::Console>(&s->quiet, vxadmin::AppSettings{});
    return s;
  }();
  return *store;
}

void BM_LogPageShow30Days(benchmark::State& state) {
  Store& s = TheStore();
  vxadmin::pages::LogPage page(*s.console);
  // The tree gets two entries, and PC1 is clicked to select it. PC1 is the machine whose history
  // and logs were written above.
  page.tree().Fill({{0, "Office", 0}, {0, "PC1", 0}});
  page.tree().Click(page.tree().FindMachine("PC1"), vxadmin::TreeClickPart::kElsewhere);
  page.SetPeriod(vxadmin::pages::LogPeriod::k30Days);
  page.SetStatusFilter("All");
  for (auto _ : state) {
    page.ShowLog();
    // DoNotOptimize keeps the loaded row count from being discarded.
    benchmark::DoNotOptimize(page.RowCount());
  }
  // Reports the row count of the last pass, which should be the 50,100 written rows.
  state.counters["rows"] = static_cast<double>(page.RowCount());
}
BENCHMARK(BM_LogPageShow30Days)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainStringMapRead(benchmark::State& state) {
  Store& s = TheStore();
  size_t pairs = 0;
  for (auto _ : state) {
    pairs = 0;
    for (const std::string& file : s.files) {
      // Each file gets a fresh map, and that file's size is added to the running total.
      common::StringMap map;
      common::ReadStringMapFile(file, &map);
      pairs += map.size();
    }
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["rows"] = static_cast<double>(pairs);
}
BENCHMARK(BM_PlainStringMapRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Builds the store before the benchmark library starts, so the setup is never part of a timed
  // iteration.
  TheStore();
  benchmark::Initialize(&argc, argv);
  vxbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_LogPageShow30Days", "BM_PlainStringMapRead", 2.0,
                      "log page: showing 50,000 stored log rows (30 days)");
  benchmark::Shutdown();
  return 0;
}
