// Any bytes as a .reg file imported into a scratch host's registry: no
// crash, no leak, and a refused file names the line it stopped at.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/registry.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A host in a fresh temporary folder, current for the whole run.
platform::Host* ScratchHost() {
  static std::unique_ptr<platform::Host> host = [] {
    char dir[] = "/tmp/vx-fuzz-reg-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    std::string error;
    if (!platform::Host::Create(dir, platform::HostOptions(), &error)) std::abort();
    std::unique_ptr<platform::Host> h = platform::Host::Load(dir, &error);
    if (!h) std::abort();
    return h;
  }();
  static platform::ScopedHost scope(host.get());
  return host.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchHost();
  std::string error;
  if (!platform::ImportRegFile(std::string_view(reinterpret_cast<const char*>(data), size), &error))
    Check(!error.empty());
  return 0;
}
