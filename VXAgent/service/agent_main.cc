// VXAgent.exe: the agent service.
#include <cstdio>
#include <cstdlib>

#include "VXAgent/service/agent_service.h"

int main() {
  int rc = vxagent::AgentMain();
  // The pipe threads (and a scan one of them runs) are detached and still
  // at work when the service stops. As a Windows process whose main returns
  // ends its other threads first, this one ends without running static
  // destructors and exit handlers (OpenSSL's among them) under their feet.
  std::fflush(nullptr);
  std::_Exit(rc);
}
