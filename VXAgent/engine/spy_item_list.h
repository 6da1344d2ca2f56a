// Collections of traces of one type: they turn definition strings into
// traces (AddDefinitions) and run the detection loop over them (Scan).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VXAgent/engine/path_expander.h"
#include "VXAgent/engine/spy_item.h"

namespace engine {

class RestartDeleteMap;

// Status words of a detection.
inline constexpr char kStatusDetected[] = "Detected";
inline constexpr char kStatusDeleted[] = "Deleted";
inline constexpr char kStatusQuarantined[] = "Quarantined";

// What the detection loop needs of the scan driver: where found traces go,
// its counters and flags, and the first-detection announcement.
class SpyScannerInterface {
 public:
  virtual ~SpyScannerInterface() = default;
  // Takes ownership of a found trace with its status text.
  virtual void RecordDetection(std::unique_ptr<CSpyItem> trace, const std::string& status) = 0;
  // Sends `text` (or the standard text when empty) to the console when the
  // scan has a pipe; false when it has none.
  virtual bool AnnounceDetection(const std::string& text) = 0;
  virtual void CountFound() = 0;
  virtual void CountDeleted() = 0;
  virtual void CountQuarantined() = 0;
  virtual void SetRestartRequired() = 0;
  // True once per scan: the first call after construction; later false.
  virtual bool TakeFirstDetectionPending() = 0;
  // The scan's on-detection action (ScanAction).
  virtual int action() const = 0;
};

class CSpyItemList {
 public:
  CSpyItemList();
  virtual ~CSpyItemList();
  CSpyItemList(const CSpyItemList&) = delete;
  CSpyItemList& operator=(const CSpyItemList&) = delete;

  // Adds the traces of one spy's list of definition strings.
  virtual void AddDefinitions(const SpyName& spy_name,
                              const std::vector<std::string>& definitions) = 0;

  // The detection loop: every present trace is acted on as `action` says,
  // counted, recorded with the scanner (which takes it out of this list)
  // and announced if it is the scan's first. A trace already pending in the
  // restart-delete map only raises the scanner's restart flag.
  virtual void Scan(SpyScannerInterface& scanner, int action);

  // Deep scan: when a template is held under `driveless`, a trace of its
  // spy carrying `full_path` (NewTrace) is acted on and recorded like a
  // detection of Scan; the template stays for further finds.
  void CheckDeepMatch(const std::string& driveless, const std::string& full_path,
                      SpyScannerInterface& scanner);

  // Whether a template is held under `driveless` (the deep scan's quick
  // question before CheckDeepMatch).
  bool HoldsTemplate(std::string_view driveless) const;

  const std::vector<std::unique_ptr<CSpyItem>>& items() const { return items_; }
  // The deep scan's templates, in the order they were added: the path of
  // each (held under its drive-less part) and its spy.
  size_t template_count() const { return templates_.size(); }
  std::string_view template_path(size_t i) const { return templates_[i].path; }
  const std::string& template_spy_name(size_t i) const { return templates_[i].spy_name.str(); }
  const CPathExpander& expander() const { return expander_; }

  // The map consulted and filled by Scan; the agent's own by default.
  void set_restart_map(RestartDeleteMap* map) { restart_map_ = map; }

 protected:
  void Append(std::unique_ptr<CSpyItem> item) { items_.push_back(std::move(item)); }
  // The presence test of the detection loop; collections may answer the
  // common "absent" more cheaply than the trace's own test.
  virtual bool TestPresence(CSpyItem& item) { return item.IsPresent(); }
  // Called by Scan before its first test and after each acted-on detection
  // (something on disk or in the registry may have changed).
  virtual void OnScanChange() {}
  // A trace of this collection's type, as the deep scan builds it from a
  // template; collections that add templates override it (null here).
  virtual std::unique_ptr<CSpyItem> NewTrace(std::string path, const SpyName& spy_name) const;
  // Adds a template for `path` of `spy_name` under the drive-less part of
  // the path (DrivelessView) unless one is held there already (the first
  // one stays); a path without a drive is dropped.
  void AddTemplate(std::string_view path, const SpyName& spy_name);
  // Steps shared by Scan and CheckDeepMatch: acts on a found trace, counts
  // it and hands it to the scanner.
  void ActOnDetection(std::unique_ptr<CSpyItem> item, SpyScannerInterface& scanner, int action,
                      bool announce);

  std::vector<std::unique_ptr<CSpyItem>> items_;

 private:
  static constexpr size_t kNoTemplate = static_cast<size_t>(-1);
  // Position in templates_ of the template held under `driveless`, or
  // kNoTemplate; `hash` is HashOf(driveless).
  size_t FindTemplate(std::string_view driveless, size_t hash) const;
  void PlaceTemplate(uint32_t index, size_t hash);

  // The deep scan's index. A database holds some 200,000 templates, and
  // only a full scan asks for them: a template is its path, kept in large
  // shared blocks of text, and its spy; the table is flat (open addressing
  // over positions) and keyed by views into those paths. Adding one costs
  // no allocation of its own, and a trace is built only for a find.
  struct Template {
    std::string_view path;
    SpyName spy_name;
  };
  struct TemplateSlot {
    uint32_t index_plus_one = 0;  // 0: empty
    uint32_t hash_tag = 0;        // high bits of the key's hash
  };
  std::string_view KeepTemplatePath(std::string_view path);
  std::vector<Template> templates_;
  std::vector<std::unique_ptr<char[]>> template_text_;  // blocks of paths
  char* text_next_ = nullptr;  // free space at the end of the last block
  size_t text_left_ = 0;
  std::vector<size_t> template_hashes_;  // per template, for regrowing
  std::vector<TemplateSlot> template_slots_;
  // One bit per hash slot of the template keys, small enough to stay in
  // cache: the deep scan asks for every file of a drive, and nearly every
  // answer is "no", which the bits give without touching the table.
  std::vector<uint64_t> template_bits_;

 protected:
  CPathExpander expander_;
  RestartDeleteMap* restart_map_;
};

}  // namespace engine
