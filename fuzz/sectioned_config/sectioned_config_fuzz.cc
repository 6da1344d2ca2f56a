// Any bytes as a sectioned config file, plain and sealed: no crash, and
// what it reads writes out to text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    common::SetReportSink([](int, const std::string&) {});
    return true;
  }();
  (void)quiet;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool sealed : {false, true}) {
    common::CConfig config;
    config.SetDecryptOnLoad(sealed);
    config.SetEncryptOnSave(sealed);
    config.ParseContent(bytes);
    std::string written = config.BuildContent();
    common::CConfig again;
    again.SetDecryptOnLoad(sealed);
    again.SetEncryptOnSave(sealed);
    again.ParseContent(written);
    Check(again.BuildContent() == written);
  }
  return 0;
}
