/*
 * Scans a list of traces and acts on each one found: it deletes or quarantines it, or only logs
 * it, and records it with the scanner. Removals that fail go to the restart-delete map. A second
 * index holds template paths keyed by their driveless form. A bit filter sits in front of an
 * open-addressed table with linear probing. CheckDeepMatch turns a full path found elsewhere into
 * a trace of the template's spy. AddTemplate fills the index, and HoldsTemplate and CheckDeepMatch
 * only read it.
 */
#include "VXAgent/engine/spy_item_list.h"

#include <algorithm>

#include "VXAgent/engine/restart_delete_map.h"
#include "VXAgent/engine/trace_syntax.h"
#include "platform/pause.h"

namespace engine {
namespace {

// Every 50 traces Scan pauses 2 ms, and after each detection it pauses 50 ms.
constexpr int kTracesPerPause = 50;
constexpr uint32_t kLoopPauseMs = 2;
constexpr uint32_t kDetectionPauseMs = 50;

}  // namespace

// Points at the process-wide map and does not own it.
CSpyItemList::CSpyItemList() : restart_map_(&RestartDeleteMap::Global()) {}
CSpyItemList::~CSpyItemList() = default;

namespace {

size_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Sixteen bits per template at least, so that few misses pass the bits.
constexpr size_t kBitsPerTemplate = 16;
constexpr size_t kMinTemplateBits = 4096;

bool BitSet(const std::vector<uint64_t>& bits, size_t hash) {
  // The bit count is 4096 doubled, a power of two, so the mask acts as a modulo; hash 0x12345
  // gives slot 837, word 13, bit 5.
  size_t slot = hash & (bits.size() * 64 - 1);
  return (bits[slot / 64] >> (slot % 64)) & 1;
}

void SetBit(std::vector<uint64_t>* bits, size_t hash) {
  size_t slot = hash & (bits->size() * 64 - 1);
  (*bits)[slot / 64] |= uint64_t{1} << (slot % 64);
}

// Template paths are kept in blocks of this size (a longer path gets a
// block of its own).
constexpr size_t kTemplateTextBlock = 64 * 1024;

// The high half of the hash; the slot position comes from the low bits, so the tag rejects most
// other entries without a text compare.
uint32_t TagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }

}  // namespace

// This form builds nothing, so CheckDeepMatch acts only where NewTrace returns a trace.
std::unique_ptr<CSpyItem> CSpyItemList::NewTrace(std::string, const SpyName&) const {
  return nullptr;
}

size_t CSpyItemList::FindTemplate(std::string_view driveless, size_t hash) const {
  if (template_slots_.empty()) return kNoTemplate;
  const size_t mask = template_slots_.size() - 1;
  const uint32_t tag = TagOf(hash);
  // This ends because AddTemplate keeps at most half the slots in use, so an empty slot always
  // follows.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const TemplateSlot& s = template_slots_[slot];
    if (s.index_plus_one == 0) return kNoTemplate;
    const size_t index = s.index_plus_one - 1;
    if (s.hash_tag == tag && template_hashes_[index] == hash &&
        DrivelessView(templates_[index].path) == driveless)
      return index;
  }
}

void CSpyItemList::PlaceTemplate(uint32_t index, size_t hash) {
  const size_t mask = template_slots_.size() - 1;
  size_t slot = hash & mask;
  while (template_slots_[slot].index_plus_one != 0) slot = (slot + 1) & mask;
  // Index plus one, so zero marks an empty slot.
  template_slots_[slot] = {index + 1, TagOf(hash)};
}

// Bump allocation into blocks that never move, so views in templates_ stay valid as it grows; a
// path that doesn't fit abandons the rest of the block.
std::string_view CSpyItemList::KeepTemplatePath(std::string_view path) {
  if (path.size() > text_left_) {
    const size_t size = std::max(kTemplateTextBlock, path.size());
    template_text_.push_back(std::make_unique<char[]>(size));
    text_next_ = template_text_.back().get();
    text_left_ = size;
  }
  char* at = text_next_;
  std::copy(path.begin(), path.end(), at);
  text_next_ += path.size();
  text_left_ -= path.size();
  return std::string_view(at, path.size());
}

void CSpyItemList::AddTemplate(std::string_view path, const SpyName& spy_name) {
  std::optional<std::string_view> key = DrivelessView(path);
  if (!key) return;
  const size_t hash = HashOf(*key);
  // A duplicate driveless path keeps the first spy name.
  if (FindTemplate(*key, hash) != kNoTemplate) return;
  templates_.push_back({KeepTemplatePath(path), spy_name});
  template_hashes_.push_back(hash);
  const size_t count = templates_.size();
  // At most half the slots in use keeps the probes short.
  if (template_slots_.size() < 2 * count) {
    // With 64 slots the 33th template regrows the table to 128 and places every template again.
    template_slots_.assign(std::max<size_t>(64, template_slots_.size() * 2), TemplateSlot{});
    for (size_t i = 0; i < count; ++i)
      PlaceTemplate(static_cast<uint32_t>(i), template_hashes_[i]);
  } else {
    PlaceTemplate(static_cast<uint32_t>(count - 1), hash);
  }
  size_t want = kMinTemplateBits;
  while (want < count * kBitsPerTemplate) want *= 2;
  if (template_bits_.size() * 64 < want) {
    template_bits_.assign(want / 64, 0);
    for (size_t h : template_hashes_) SetBit(&template_bits_, h);
  } else {
    SetBit(&template_bits_, hash);
  }
}

void CSpyItemList::ActOnDetection(std::unique_ptr<CSpyItem> item, SpyScannerInterface& scanner,
                                  int action, bool announce) {
  std::string status = kStatusDetected;
  const std::string type = item->GetTypeName();
  if (action == kActionDelete) {
    // A file in use and the like: finished at the next start of the agent.
    if (item->Remove(item->spy_name(), item->trace(), type, kDeleteDetected) == kTraceFailed) {
      scanner.SetRestartRequired();
      restart_map_->SetPendingDelete(item->trace(), type);
    }
    // A delete still counts as deleted when it was only scheduled.
    scanner.CountDeleted();
    status = kStatusDeleted;
  } else if (action == kActionQuarantine) {
    if (item->Quarantine() == kTraceFailed) {
      scanner.SetRestartRequired();
      restart_map_->SetPendingQuarantine(item->trace(), type);
    }
    scanner.CountQuarantined();
    status = kStatusQuarantined;
  }
  if (announce && scanner.TakeFirstDetectionPending()) scanner.AnnounceDetection("");
  scanner.CountFound();
  // Ownership moves last, because item is used above.
  scanner.RecordDetection(std::move(item), status);
}

void CSpyItemList::Scan(SpyScannerInterface& scanner, int action) {
  int countdown = kTracesPerPause;
  size_t i = 0;
  OnScanChange();
  while (i < items_.size()) {
    if (countdown == 0) {
      platform::CourtesyPause(kLoopPauseMs);
      countdown = kTracesPerPause;
    }
    --countdown;
    CSpyItem* item = items_[i].get();
    // Null and absent traces stay in the list.
    if (!item || !TestPresence(*item)) {
      ++i;
      continue;
    }
    if (restart_map_->Contains(item->trace())) {
      // Already waiting for the next start; it stays in the list.
      scanner.SetRestartRequired();
      ++i;
      continue;
    }
    std::unique_ptr<CSpyItem> found = std::move(items_[i]);
    // The next trace moves into position i and is tested next.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    ActOnDetection(std::move(found), scanner, action, /*announce=*/true);
    // After a delete or quarantine the scan state is refreshed, as it is at the start.
    if (action != kActionLogOnly) OnScanChange();
    platform::CourtesyPause(kDetectionPauseMs);
  }
}

bool CSpyItemList::HoldsTemplate(std::string_view driveless) const {
  const size_t hash = HashOf(driveless);
  // A clear bit rules a path out; a set bit still needs the table.
  if (template_bits_.empty() || !BitSet(template_bits_, hash)) return false;
  return FindTemplate(driveless, hash) != kNoTemplate;
}

void CSpyItemList::CheckDeepMatch(const std::string& driveless, const std::string& full_path,
                                  SpyScannerInterface& scanner) {
  const size_t hash = HashOf(driveless);
  if (template_bits_.empty() || !BitSet(template_bits_, hash)) return;
  const size_t index = FindTemplate(driveless, hash);
  if (index == kNoTemplate) return;
  // The trace takes the full path with its drive and the template's spy; it isn't added to items_
  // and announces nothing.
  std::unique_ptr<CSpyItem> found = NewTrace(full_path, templates_[index].spy_name);
  if (found) ActOnDetection(std::move(found), scanner, scanner.action(), /*announce=*/false);
}

}  // namespace engine
