// The daemon around its SCM: boot from the registry, bounded starts, bad
// requests on the socket, the vxhost service commands and --daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "hostd/testing/running_daemon.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/internal/service_wire.h"
#include "platform/testing/temp_host.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using hostd::testing::BinPath;
using hostd::testing::RunningDaemon;
using hostd::testing::RunProgram;
using hostd::testing::WaitUntil;
using testing::TempHost;

// The prefix of every service key; a service name is appended to it.
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

void InstallTestService(const TempHost& host) {
  // The test service program is linked at the host's real path for C:\WINDOWS\system32\svc.exe,
  // which is the image path that the tests register.
  fs::create_symlink(fs::absolute(BinPath("vx_test_service")), host.Real("C:\\WINDOWS\\system32\\svc.exe"));
}

// Writes a service key straight into the registry, with no daemon running. ASSERT_EQ returns from
// this function only, so a failed Create leaves the caller to go on.
void Register(const std::string& name, const std::string& image, bool delete_flag) {
  RegKey k;
  ASSERT_EQ(k.Create(RootKey::kLocalMachine, kServicesKey + name, kKeyAllAccess), 0u);
  k.WriteDword("Type", SERVICE_WIN32_OWN_PROCESS);
  k.WriteDword("Start", SERVICE_DEMAND_START);
  k.WriteDword("ErrorControl", SERVICE_ERROR_NORMAL);
  k.WriteString("ImagePath", image, kRegExpandSz);
  if (delete_flag) k.WriteDword("DeleteFlag", 1);
}

bool Registered(const std::string& name) {
  RegKey k;
  return k.Open(RootKey::kLocalMachine, kServicesKey + name, kKeyRead) == 0;
}

TEST(VxhostdTest, BootReadsTheRegistryAndFinishesDeletions) {
  TempHost host;
  InstallTestService(host);
  Register("Kept", "C:\\WINDOWS\\system32\\svc.exe", false);
  Register("Leftover", "C:\\WINDOWS\\system32\\svc.exe", true);
  RegKey other;  // not a service: no Type, no ImagePath
  // Creating Tcpip\Parameters also creates a Tcpip key that has no Type and no ImagePath.
  ASSERT_EQ(other.Create(RootKey::kLocalMachine, std::string(kServicesKey) + "Tcpip\\Parameters", kKeyAllAccess), 0u);
  other.Close();

  RunningDaemon daemon(host.root());
  ASSERT_TRUE(daemon.ok());
  // After boot the key marked with DeleteFlag is gone, and the key that is no service is still
  // there but left out of the enumeration.
  EXPECT_FALSE(Registered("Leftover"));
  EXPECT_TRUE(Registered("Tcpip"));
  ScHandle scm = OpenSCManagerA("", "", SC_MANAGER_ALL_ACCESS);
  ASSERT_TRUE(scm);
  std::vector<ServiceEntry> all;
  ASSERT_TRUE(EnumServicesStatusA(scm, &all));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Kept");
  EXPECT_EQ(all[0].display_name, "Kept");
  // The service is looked up as "KEPT" although it was registered as "Kept".
  ScHandle kept = OpenServiceA(scm, "KEPT", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(StartServiceA(kept)) << GetLastError();
}

TEST(VxhostdTest, StartOfASilentProgramIsBounded) {
  TempHost host;
  InstallTestService(host);
  // With a 300 ms start timeout, the "hang" argument is expected to end in a failed start with
  // kErrorServiceRequestTimeout. The service is then stopped with that code as its exit code.
  RunningDaemon daemon(host.root(), {"--start-timeout", "300"});
  ASSERT_TRUE(daemon.ok());
  ScHandle scm = OpenSCManagerA("", "", SC_MANAGER_ALL_ACCESS);
  ScHandle s = CreateServiceA(scm, "Mute", "Mute", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "C:\\WINDOWS\\system32\\svc.exe hang");
  ASSERT_TRUE(s);
  EXPECT_FALSE(StartServiceA(s));
  EXPECT_EQ(GetLastError(), kErrorServiceRequestTimeout);
  SERVICE_STATUS st;
  ASSERT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(st.dwWin32ExitCode, kErrorServiceRequestTimeout);
}

// A raw connection to the SCM socket.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the path together with its terminating NUL; path plus terminator must fit in
    // sun_path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Closes the descriptor even when the connect failed.
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool SendRaw(const std::string& bytes) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. The call is
    // true only if every byte went out in one send.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The error code of the reply to `body`; 0xFFFFFFFF when the daemon
  // closed the connection instead.
  uint32_t Ask(const std::string& body) {
    if (!service_wire::WriteFrame(fd_, body)) return 0xFFFFFFFF;
    std::string reply;
    if (!service_wire::ReadFrame(fd_, &reply)) return 0xFFFFFFFF;
    uint32_t code = 0;
    // A reply under 4 bytes leaves the code at 0.
    service_wire::Reader(reply).U32(&code);
    return code;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(VxhostdTest, MalformedRequestsAreAnsweredOrDropped) {
  TempHost host;
  RunningDaemon daemon(host.root());
  ASSERT_TRUE(daemon.ok());
  std::string sock = host.root() + "/run/scm.sock";

  // Each request body is the given 32-bit words in order, followed by the raw tail bytes.
  auto body = [](std::initializer_list<uint32_t> words, const std::string& tail = "") {
    service_wire::Writer w;
    for (uint32_t v : words) w.U32(v);
    return w.data() + tail;
  };
  struct Case {
    const char* what;
    std::string request;
    uint32_t code;
  } cases[] = {
      {"unknown operation", body({77}), kErrorInvalidFunction},
      {"text longer than the request", body({service_wire::kOpOpenService, 500}, "abc"), kErrorInvalidData},
      {"trailing bytes", body({service_wire::kOpEnumServices, 1}), kErrorInvalidData},
      {"service call with an unknown handle", body({service_wire::kOpQueryStatus, 99}), kErrorInvalidHandle},
      {"start with a huge argument count", body({service_wire::kOpStartService, 99, 0x7FFFFFFF}), kErrorInvalidHandle},
      {"wrong protocol version", body({service_wire::kOpHello, 99}), kErrorNotSupported},
      {"operation cut short", std::string("\x06\x00", 2), kErrorInvalidData},
  };
  RawClient client(sock);
  ASSERT_TRUE(client.connected());
  // Every case goes over the same connection, so each error reply must leave it open for the next
  // case.
  for (const auto& c : cases) EXPECT_EQ(client.Ask(c.request), c.code) << c.what;

  // A frame length beyond the limit ends the connection, not the daemon.
  RawClient greedy(sock);
  ASSERT_TRUE(greedy.connected());
  // This header announces a frame beyond the daemon's limit. recv returning 0 shows the connection
  // was closed without a reply.
  ASSERT_TRUE(greedy.SendRaw(std::string("\xFF\xFF\xFF\x7F", 4)));
  char byte;
  EXPECT_EQ(::recv(greedy.fd(), &byte, 1, 0), 0);

  // A new connection still succeeding shows the daemon survived.
  ScHandle scm = OpenSCManagerA("", "", SC_MANAGER_ALL_ACCESS);
  EXPECT_TRUE(scm) << GetLastError();
}

// Address space of a process in kB (VmSize of /proc/PID/status).
long VirtualKb(pid_t pid) {
  // Reads whitespace-separated tokens until "VmSize:". The result is -1 when the file or the key
  // is missing.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = -1;
  while (in >> key) {
    if (key == "VmSize:") {
      in >> kb;
      break;
    }
  }
  return kb;
}

TEST(VxhostdTest, EndedConnectionsLeaveNoThreadsBehind) {
  TempHost host;
  // One malloc arena, so that the address space measures thread stacks.
  setenv("MALLOC_ARENA_MAX", "1", 1);
  RunningDaemon daemon(host.root());
  // The variable is set only while the daemon is spawned, so the daemon inherits it and later
  // children of the test do not.
  unsetenv("MALLOC_ARENA_MAX");
  ASSERT_TRUE(daemon.ok());
  long before = VirtualKb(daemon.pid());
  ASSERT_GT(before, 0);
  // Each connection is served by a thread of its own; one left unjoined
  // keeps its whole stack (megabytes) mapped.
  for (int i = 0; i < 40; ++i) {
    ScHandle scm = OpenSCManagerA("", "", SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(scm) << GetLastError();
  }
  ScHandle last = OpenSCManagerA("", "", SC_MANAGER_ALL_ACCESS);
  ASSERT_TRUE(last);
  // A thread ends a little after its client: under load a few may still
  // be on their way out, but every one goes (40 kept would be 320 MB).
  long grown = 0;
  EXPECT_TRUE(WaitUntil([&] {
    grown = VirtualKb(daemon.pid()) - before;
    // The bound is 64 MB (65536 kB), well below the 320 MB that 40 unjoined stacks would keep.
    return grown < 64 * 1024;
  })) << grown << " kB more";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  // A missing file yields an empty string.
  ss << in.rdbuf();
  return ss.str();
}

TEST(VxhostdTest, ServiceCommandsOfTheHostTool) {
  TempHost host;
  InstallTestService(host);
  RunningDaemon daemon(host.root());
  ASSERT_TRUE(daemon.ok());
  auto vxhost = [&](std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), {BinPath("vxhost"), "--root", host.root(), "service"});
    out->clear();
    // Each call runs "vxhost --root ROOT service" with the given arguments. It returns the exit
    // code, or -1 when the tool was killed by a signal.
    int status = RunProgram(args, {}, out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(vxhost({"create", "Tool", "%SystemRoot%\\system32\\svc.exe", "--display", "Tool Service", "--start", "auto"}, &out), 0);
  EXPECT_EQ(vxhost({"start", "Tool"}, &out), 0);
  // A second start of a service that is already started must fail with exit code 2.
  EXPECT_EQ(vxhost({"start", "Tool"}, &out), 2);
  // A start returns once the service has reported its first status
  // (START_PENDING); it takes a stop only once it reports RUNNING.
  EXPECT_TRUE(WaitUntil([&] {
    return vxhost({"query", "Tool"}, &out) == 0 && out.find("STATE: 4 RUNNING") != std::string::npos;
  })) << out;
  EXPECT_NE(out.find("DISPLAY_NAME: Tool Service"), std::string::npos) << out;
  EXPECT_NE(out.find("START_TYPE: auto"), std::string::npos) << out;
  EXPECT_NE(out.find("BINARY_PATH_NAME: %SystemRoot%\\system32\\svc.exe"), std::string::npos) << out;
  EXPECT_EQ(vxhost({"list"}, &out), 0);
  EXPECT_NE(out.find("Tool"), std::string::npos) << out;
  EXPECT_EQ(vxhost({"stop", "Tool"}, &out), 0);
  EXPECT_EQ(out, "Tool: STOPPED\n");
  EXPECT_EQ(vxhost({"delete", "Tool"}, &out), 0);
  EXPECT_EQ(vxhost({"query", "Tool"}, &out), 2);
  // An unknown start type is rejected with exit code 2.
  EXPECT_EQ(vxhost({"create", "X", "C:\\x.exe", "--start", "sometimes"}, &out), 2);

  std::string log = ReadFile(host.root() + "/run/vxhostd.log");
  EXPECT_NE(log.find("scm: service Tool created"), std::string::npos) << log;
  EXPECT_NE(log.find("scm: service Tool deleted"), std::string::npos) << log;
}

TEST(VxhostdTest, DaemonModeReturnsOnceServing) {
  TempHost host;
  std::string out;
  int status = RunProgram({BinPath("vxhostd"), "--daemon", "--root", host.root()}, {}, &out);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  pid_t pid = 0;
  // The daemon records its pid in run/vxhostd.pid.
  std::ifstream(host.root() + "/run/vxhostd.pid") >> pid;
  ASSERT_GT(pid, 0);
  ScHandle scm = OpenSCManagerA("", "", SC_MANAGER_ALL_ACCESS);
  EXPECT_TRUE(scm) << GetLastError();
  scm.Close();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Detached, it is reaped by whoever adopted it; a zombie has ended too.
  auto ended = [&] {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The state field follows the last ')', because the command name in parentheses may itself
    // contain ')' or spaces.
    size_t paren = stat.rfind(')');
    // An empty file means the process is gone entirely; " Z " means it has ended and waits to be
    // reaped.
    return stat.empty() || (paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0);
  };
  EXPECT_TRUE(WaitUntil(ended));
  // On SIGTERM the daemon must remove both its pid file and its socket.
  EXPECT_FALSE(fs::exists(host.root() + "/run/vxhostd.pid"));
  EXPECT_FALSE(fs::exists(host.root() + "/run/scm.sock"));
}

}  // namespace
}  // namespace platform
