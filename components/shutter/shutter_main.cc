// Shutter.exe "#VXEE": ends the console's programs on this host (see
// shutter.h for which). One line per ended program on standard output.
//
// Exit codes: 0 every console program is gone (also when none ran), 1 one
// could not be ended, 2 bad usage (parameters other than "#VXEE", or no
// host: VX_HOST_ROOT unset).
#include <cstdio>
#include <string>

#include "components/shutter/shutter.h"
#include "platform/command_line.h"
#include "platform/host.h"
#include "platform/strings.h"

int main() {
  // The parameters are the text after the program name, as passed.
  std::string line = platform::GetCommandLine();
  std::vector<std::string> args = platform::CommandLineToArgv(line);
  std::string parameters;
  for (size_t i = 1; i < args.size(); ++i) parameters += (i > 1 ? " " : "") + args[i];
  if (!shutter::IsShutterParameters(parameters)) {
    std::fprintf(stderr, "Shutter: unknown parameters '%s'\nusage: Shutter.exe #VXEE\n", parameters.c_str());
    return 2;
  }
  if (!platform::Host::Current()) {
    std::fprintf(stderr, "Shutter: no host (VX_HOST_ROOT is not set)\n");
    return 2;
  }
  shutter::ShutterResult result;
  if (!shutter::EndConsolePrograms(10000, &result)) {
    std::fprintf(stderr, "Shutter: the process list cannot be read\n");
    return 1;
  }
  for (const auto& e : result.ended) std::printf("ended %s\n", e.c_str());
  for (const auto& f : result.failed) std::fprintf(stderr, "Shutter: not ended: %s\n", f.c_str());
  return result.failed.empty() ? 0 : 1;
}
