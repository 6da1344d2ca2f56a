/*
 * Detects spyware programs by their running processes and ends them. HostProcesses exposes the
 * platform process list and termination through ProcessEnumeration, which is created on first need
 * and shared by the collection and its traces. CProcessList::Scan lists the processes once, and
 * MatchProcess compares each image path, in long form and ignoring case, with the traces. A
 * matching trace is moved out of the collection into the scanner's detections. For delete or
 * quarantine, every process with that image is terminated first.
 */
#include "VXAgent/engine/process_items.h"

#include <algorithm>

#include "VXAgent/engine/trace_syntax.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace engine {
namespace {

constexpr char kUnknownImage[] = "unknown";
// Terminate waits up to one second for the process to exit.
constexpr int64_t kTerminateWaitMs = 1000;

class HostProcesses : public ProcessEnumeration {
 public:
  bool List(std::vector<Entry>* processes) override {
    std::vector<platform::ProcessEntry> list;
    // The caller's vector is cleared only after a successful read, so a failed read leaves it as
    // it was.
    if (!platform::ListProcesses(&list)) return false;
    processes->clear();
    for (const auto& p : list)
      processes->push_back({p.pid, p.image.empty() ? std::string(kUnknownImage) : p.image});
    return true;
  }
  bool Terminate(uint32_t pid) override {
    platform::Process process = platform::Process::Open(pid);
    // If the process cannot be opened or terminated, Terminate returns false and does not wait.
    if (!process.IsValid() || !process.Terminate(0)) return false;
    // Termination is asynchronous; the scan's next phases delete and rename
    // the program's file, which stays locked while its process runs. A
    // short wait lets it go first.
    process.WaitForExit(kTerminateWaitMs);
    return true;
  }
};

}  // namespace

std::shared_ptr<ProcessEnumeration> ProcessEnumeration::Load() {
  // Each call creates a new interface; sharing comes only from the shared pointers that callers
  // keep.
  return std::make_shared<HostProcesses>();
}

std::string NormalizeImagePath(const std::string& image) {
  std::string long_path;
  // If the long form cannot be resolved, the image path is compared as given.
  return platform::GetLongPathName(image, &long_path) ? long_path : image;
}

CProcessItem::CProcessItem(std::string trace, SpyName spy_name,
                           std::shared_ptr<ProcessEnumeration> processes)
    : CSpyItem(std::move(trace), std::move(spy_name)), processes_(std::move(processes)) {}

int CProcessItem::TerminateMatching() {
  // Each trace loads its own interface when it first terminates.
  if (!processes_) processes_ = ProcessEnumeration::Load();
  std::vector<ProcessEnumeration::Entry> list;
  if (!processes_->List(&list)) return kTraceFailed;
  for (const auto& p : list)
    if (platform::EqualsIgnoreCase(NormalizeImagePath(p.image), trace())) processes_->Terminate(p.pid);
  // Both return paths give kTraceFailed, whatever the terminations did.
  return kTraceFailed;
}

CProcessList::CProcessList(std::shared_ptr<ProcessEnumeration> processes)
    : processes_(std::move(processes)) {}

ProcessEnumeration* CProcessList::Processes() {
  // Traces added before this first load were given a null pointer and load their own interface
  // when needed.
  if (!processes_) processes_ = ProcessEnumeration::Load();
  return processes_.get();
}

void CProcessList::AddDefinitions(const SpyName& spy_name,
                                  const std::vector<std::string>& definitions) {
  for (const std::string& definition : definitions) {
    std::string path = definition;
    expander_.Expand(path);
    Append(std::make_unique<CProcessItem>(std::move(path), spy_name, processes_));
  }
}

void CProcessList::AddExecutableFiles(const SpyName& spy_name,
                                      const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::string path = file;
    expander_.Expand(path);
    // Files that IsProgramPath rejects get no process trace.
    if (IsProgramPath(path))
      Append(std::make_unique<CProcessItem>(std::move(path), spy_name, processes_));
  }
}

void CProcessList::Scan(SpyScannerInterface& scanner, int action) {
  std::vector<ProcessEnumeration::Entry> list;
  // If the list cannot be read, the scan records nothing and leaves the scanner's counts
  // unchanged.
  if (!Processes()->List(&list)) return;
  for (const auto& p : list) MatchProcess(p.image, scanner, action);
}

void CProcessList::MatchProcess(const std::string& image, SpyScannerInterface& scanner,
                                int action) {
  const std::string normalized = NormalizeImagePath(image);
  // Only the first matching trace is used. Null slots are skipped.
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) {
    return item && platform::EqualsIgnoreCase(item->trace(), normalized);
  });
  if (it == items_.end()) return;
  std::string status = kStatusDetected;
  if (action == kActionDelete || action == kActionQuarantine) {
    // A temporary trace terminates every process with this image, not only the one being matched.
    CProcessItem((*it)->trace(), (*it)->shared_spy_name(), processes_).TerminateMatching();
    // A process cannot be quarantined: it is terminated either way.
    status = kStatusDeleted;
    if (action == kActionDelete)
      scanner.CountDeleted();
    else
      scanner.CountQuarantined();
  }
  // Removing the trace means later processes with the same image find no match. Each trace is
  // recorded at most once per scan.
  std::unique_ptr<CSpyItem> found = std::move(*it);
  items_.erase(it);
  scanner.RecordDetection(std::move(found), status);
  scanner.CountFound();
}

}  // namespace engine
