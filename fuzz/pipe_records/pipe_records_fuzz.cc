// Any bytes as each record a client may send on the agent's pipes: no
// crash, and what decodes encodes back to a record that decodes the same
// (a text that fills its whole field, with no NUL, comes back one byte
// shorter: the encoder always ends a field with a NUL).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VXAgent/pipes/records.h"

namespace {
namespace rec = vxagent::records;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// What an encoder can write of `text` in a field of `field` bytes.
std::string Fit(const std::string& text, size_t field) { return text.substr(0, field - 1); }

template <typename Record, typename Same>
void RoundTrip(const uint8_t* data, size_t size, Same same) {
  Record first;
  if (!rec::Decode(data, size, &first)) return;
  rec::Bytes bytes = rec::Encode(first);
  Record again;
  Check(rec::Decode(bytes.data(), bytes.size(), &again));
  Check(same(first, again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<rec::SCommand>(data, size, [](const auto& a, const auto& b) { return a.bThreadExit == b.bThreadExit; });
  RoundTrip<rec::VersionCheckRequest>(data, size, [](const auto& a, const auto& b) {
    return a.mode == b.mode && Fit(a.product, rec::kVersionTextSize) == b.product &&
           Fit(a.database, rec::kVersionTextSize) == b.database && a.check == b.check;
  });
  RoundTrip<rec::ScanParameters>(data, size, [](const auto& a, const auto& b) {
    return a.scan_kind == b.scan_kind && a.on_detection == b.on_detection;
  });
  RoundTrip<rec::ScheduleInfo>(data, size, [](const auto& a, const auto& b) {
    return a.scan_kind == b.scan_kind && a.on_detection == b.on_detection && a.day == b.day && a.time == b.time;
  });
  RoundTrip<rec::OptionsRequest>(data, size, [](const auto& a, const auto& b) {
    return a.operation == b.operation && Fit(a.host, rec::kOptionsHostSize) == b.host;
  });
  std::string text = rec::LineText(data, size);
  Check(text.size() <= size);
  rec::SpyOperation op = rec::SplitSpyOperation(std::string_view(reinterpret_cast<const char*>(data), size));
  // The pieces are cut from the text (they may overlap when delimiters
  // come out of order).
  for (const std::string* piece : {&op.type, &op.spy, &op.item, &op.operation}) Check(piece->size() <= size);
  return 0;
}
