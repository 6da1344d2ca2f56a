// The console window's responsiveness while many workers report: 50 workers,
// each waiting on a slow agent (30 ms a reply) and then reporting as a scan
// worker does (a tree image, a status line, a progress step) through the
// window's page view, marshalled to the user-interface thread and waited
// for. A 5 ms timer on the user-interface thread measures how late the
// event loop answers. The figure is the 99th percentile of that lateness
// over the run against a budget of 100 ms (the window must never feel
// stuck); the idle loop's lateness, the machine's own, is printed beside it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <thread>
#include <vector>

#include "VXAdmin/shell/client_list_file.h"
#include "VXAdmin/shell/console.h"
#include "VXAdmin/shell/status_list.h"
#include "VXAdmin/ui/client_tree_view.h"
#include "VXAdmin/ui/page_widget.h"
#include "VXAdmin/ui/status_list_widget.h"
#include "VXAdmin/ui/ui_gate.h"
#include "bench/common/ratio.h"
#include "platform/testing/temp_host.h"

namespace {

constexpr int kWorkers = 50;
constexpr int kRepliesPerWorker = 40;
constexpr int kAgentReplyMs = 30;

// A page whose workers talk to slow agents and report each reply.
class SlowAgentsPage : public vxadmin::pages::PageModel {
 public:
  explicit SlowAgentsPage(vxadmin::Console& console) : PageModel(console, 1) {}
  ~SlowAgentsPage() override { StopWorkers(); }
  void Start() {
    SetProgressRange(0, kWorkers * kRepliesPerWorker);
    auto run = workers().Begin();
    for (int w = 0; w < kWorkers; ++w) {
      run->Start([this, w](vxadmin::pages::CancelToken& token) {
        const auto item = tree().FindMachine("PC" + std::to_string(w + 1));
        for (int r = 0; r < kRepliesPerWorker && !token.cancelled(); ++r) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kAgentReplyMs));
          SetImage(item, r % 2 ? vxadmin::kImageScanning : vxadmin::kImageBusy);
          Status("[PC" + std::to_string(w + 1) + "] Scanning: reply " + std::to_string(r));
          StepProgress();
        }
      });
    }
    run->Finish();
  }
};

class SlowAgentsWidget : public vxadmin::ui::PageWidget {
 public:
  SlowAgentsWidget(vxadmin::ui::UiGate* gate, SlowAgentsPage* page) : PageWidget(gate, page) {
    MakeTree()->resize(240, 600);
    MakeProgress();
  }
};

// How late a 5 ms timer fires, in milliseconds, each time over `ms`
// milliseconds of the loop (or until `done`).
struct Lateness {
  std::vector<double> samples;
  double Percentile(double p) const {
    if (samples.empty()) return 0;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1)))];
  }
};

Lateness MeasureLateness(int ms, const std::function<bool()>& done = nullptr) {
  QElapsedTimer clock;
  clock.start();
  Lateness out;
  qint64 last = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QEventLoop loop;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last) out.samples.push_back(std::max(0.0, (now - last) / 1e6 - 5.0));
    last = now;
    if (clock.elapsed() >= ms || (done && done())) loop.quit();
  });
  tick.start(5);
  loop.exec();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::testing::TempHost host;
  std::vector<vxadmin::ClientListEntry> entries = {{vxadmin::kClientListGroup, "Lab", 0}};
  for (int w = 0; w < kWorkers; ++w) entries.push_back({0, "PC" + std::to_string(w + 1), 0});
  if (!vxadmin::WriteClientList(entries)) {
    std::fprintf(stderr, "ui_responsiveness_bench: cannot write the client list\n");
    return 1;
  }

  vxadmin::StatusList status;
  vxadmin::Console console(&status, vxadmin::AppSettings{});
  SlowAgentsPage page(console);
  QWidget window;
  vxadmin::ui::UiGate gate(&window);
  auto* view = new SlowAgentsWidget(&gate, &page);
  view->setParent(&window);
  auto* list = new vxadmin::ui::StatusListWidget(&status, &gate, &window);
  list->move(250, 0);
  list->resize(600, 600);
  window.resize(860, 620);
  window.show();
  view->Attach();
  page.ReloadTree();

  const Lateness idle = MeasureLateness(2000);
  std::atomic<bool> ended{false};
  page.Start();
  std::thread watch([&] {
    page.WaitIdle();
    ended = true;
  });
  const Lateness busy = MeasureLateness(60000, [&] { return ended.load(); });
  watch.join();
  // Lines are posted; the last ones are drawn as the loop runs on.
  const int expected = kWorkers * kRepliesPerWorker;
  MeasureLateness(5000, [&] { return list->count() >= expected; });
  const int lines = list->count();
  gate.Close();
  view->Detach();

  std::printf("workers %d, replies %d, status lines drawn %d\n", kWorkers, kWorkers * kRepliesPerWorker, lines);
  std::printf("event-loop lateness (ms): idle p50 %.1f p99 %.1f max %.1f; with the workers p50 %.1f p99 %.1f max %.1f\n",
              idle.Percentile(0.5), idle.Percentile(0.99), idle.Percentile(1), busy.Percentile(0.5),
              busy.Percentile(0.99), busy.Percentile(1));
  // The idle loop's lateness is the machine's own (other load); the figure
  // judged is the busy loop's 99th percentile against the 100 ms budget.
  vxbench::PrintResult("event-loop lateness while 50 workers report, p99 (ms / 100 ms budget)", "budget of 100 ms",
                       busy.Percentile(0.99) / 100.0, 1.0);
  return lines >= expected ? 0 : 1;
}
