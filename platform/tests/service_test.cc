// The service layer without a daemon: wire encoding, framing, the token
// test and the program-side calls outside the SCM.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/error.h"
#include "platform/service.h"
#include "platform/service_program.h"
#include "platform/internal/service_wire.h"
#include "platform/testing/temp_host.h"

namespace platform {
namespace {

using service_wire::Reader;
using service_wire::Writer;

// Tests the service layer's pieces that need no running daemon. The wire Writer and Reader encode
// integers, length-prefixed texts, status records and service configs, low byte first. The Reader
// refuses a short or oversized field as a whole, leaving both the target and its own position
// unchanged. ReadFrame and WriteFrame put a checked length around each message on a socket.
// TokenTest sets the account and service-channel variables per case to check how the token's
// groups decide IsService. The remaining tests show program-side and client calls failing with
// specific errors when no service manager answers.
TEST(ServiceWireTest, FieldsRoundTripLittleEndian) {
  Writer w;
  w.U32(0x04030201);
  w.Text("VXAgent");
  // Fields in order: type, state, accepted controls, two exit codes, check point and wait hint.
  SERVICE_STATUS st{0x30, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 5, 2000};
  w.Status(st);
  ServiceConfig c{"VXAgent", "VX Agent", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                  "%SystemRoot%\\system32\\VXAgent.exe", "LocalSystem"};
  w.Config(c);
  // 01 02 03 04 is 0x04030201 low byte first, and 07 00 00 00 is the 4-byte length prefix of the
  // seven-character text.
  EXPECT_EQ(w.data().substr(0, 8), std::string("\x01\x02\x03\x04\x07\x00\x00\x00", 8));

  Reader r(w.data());
  uint32_t v = 0;
  std::string text;
  SERVICE_STATUS st2;
  ServiceConfig c2;
  ASSERT_TRUE(r.U32(&v));
  ASSERT_TRUE(r.Text(&text));
  ASSERT_TRUE(r.Status(&st2));
  ASSERT_TRUE(r.Config(&c2));
  // The config delimits itself: reading it back consumes exactly what was written.
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(v, 0x04030201u);
  EXPECT_EQ(text, "VXAgent");
  EXPECT_EQ(st2.dwServiceType, 0x30u);
  EXPECT_EQ(st2.dwCheckPoint, 5u);
  EXPECT_EQ(st2.dwWaitHint, 2000u);
  EXPECT_EQ(c2.display_name, "VX Agent");
  EXPECT_EQ(c2.start_type, SERVICE_AUTO_START);
  EXPECT_EQ(c2.image_path, c.image_path);
  EXPECT_EQ(c2.account, "LocalSystem");
}

TEST(ServiceWireTest, ShortOrOversizedFieldsAreRefusedWithoutConsuming) {
  // The text-limit case prefixes 0x00010000, which is refused even though 70000 bytes follow.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length beyond the data", std::string("\x05\x00\x00\x00" "abc", 7)},
      {"length above the text limit", std::string("\x00\x00\x01\x00", 4) + std::string(70000, 'x')},
      {"length prefix cut", std::string("\x03\x00", 2)},
  };
  for (const auto& c : cases) {
    Reader r(c.bytes);
    std::string s = "unchanged";
    EXPECT_FALSE(r.Text(&s)) << c.what;
    EXPECT_EQ(s, "unchanged") << c.what;
    // Nothing was consumed: the bytes are still there as integers.
    uint32_t v = 0;
    // With a whole prefix present, reading it as an integer succeeds only from the unchanged
    // position.
    if (c.bytes.size() >= 4) {
      EXPECT_TRUE(r.U32(&v)) << c.what;
    }
  }
  // 27 bytes cannot hold seven 32-bit status fields.
  Reader short_status(std::string(27, '\0'));
  SERVICE_STATUS st;
  st.dwCheckPoint = 42;
  EXPECT_FALSE(short_status.Status(&st));
  EXPECT_EQ(st.dwCheckPoint, 42u);
  // A config whose last text is cut leaves the target and position alone.
  Writer w;
  w.Config(ServiceConfig{"A", "B", 0x10, 3, 1, "C:\\x.exe", "LocalSystem"});
  // Dropping the last byte cuts the account, the final text.
  std::string cut = w.data().substr(0, w.data().size() - 1);
  Reader rc(cut);
  ServiceConfig target;
  target.name = "keep";
  EXPECT_FALSE(rc.Config(&target));
  EXPECT_EQ(target.name, "keep");
  std::string first;
  // The first text still reads as A, so the failed Config moved nothing.
  EXPECT_TRUE(rc.Text(&first));
  EXPECT_EQ(first, "A");
}

TEST(ServiceWireTest, FramesCheckTheirLength) {
  // A frame is a 4-byte little-endian length and then the body. Zero and 0x00010001 are refused as
  // invalid data, while a body or prefix cut off by the peer's close is a broken pipe.
  struct Case {
    const char* what;
    std::string sent;  // raw bytes the peer writes, then it closes
    bool ok;
    uint32_t error;
  } cases[] = {
      {"a whole frame", std::string("\x03\x00\x00\x00" "abc", 7), true, 0},
      {"zero length", std::string("\x00\x00\x00\x00", 4), false, kErrorInvalidData},
      {"above the limit", std::string("\x01\x00\x01\x00", 4), false, kErrorInvalidData},
      {"body cut short", std::string("\x08\x00\x00\x00" "abc", 7), false, kErrorBrokenPipe},
      {"nothing", std::string(), false, kErrorBrokenPipe},
  };
  for (const auto& c : cases) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The peer closes right after writing, so a short read ends at end of stream instead of
    // blocking.
    ASSERT_EQ(::write(sv[0], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    ::close(sv[0]);
    std::string body = "before";
    // Cleared so that a stale error cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(service_wire::ReadFrame(sv[1], &body), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(body, "abc") << c.what;
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
      EXPECT_EQ(body, "before") << c.what;
    }
    ::close(sv[1]);
  }
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Writing refuses a body one byte over kMaxFrame with the same error that reading gives.
  EXPECT_FALSE(service_wire::WriteFrame(sv[0], std::string(service_wire::kMaxFrame + 1, 'x')));
  EXPECT_EQ(GetLastError(), kErrorInvalidData);
  ::close(sv[0]);
  ::close(sv[1]);
}

// The process's environment for one token case, restored afterwards.
class TokenTest : public ::testing::Test {
 protected:
  static HostOptions Options() {
    HostOptions opt;
    // Puts alice in the Users group, which the last check of the group test relies on.
    opt.users = {"Administrator", "alice:Users"};
    return opt;
  }
  TokenTest() : host_(Options()) {
    // The variables are process-wide, so they are cleared on entry and exit to keep cases and
    // other tests apart.
    unsetenv("VX_SERVICE_CHANNEL");
    unsetenv("VX_ACCOUNT");
  }
  ~TokenTest() override {
    unsetenv("VX_SERVICE_CHANNEL");
    unsetenv("VX_ACCOUNT");
  }
  testing::TempHost host_;
};

TEST_F(TokenTest, GroupsDecideWhetherTheProcessIsAService) {
  struct Case {
    const char* channel;
    const char* account;
    bool service;
    const char* sid_present;
    const char* sid_absent;
  } cases[] = {
      {nullptr, "alice", false, kSidInteractive, kSidService},
      {nullptr, "Administrator", false, kSidAdministrators, kSidService},
      {"3", "SYSTEM", true, kSidService, kSidInteractive},
      // LocalSystem started some other way is neither, which counts as a service.
      {nullptr, "SYSTEM", true, kSidAdministrators, kSidInteractive},
  };
  for (const auto& c : cases) {
    if (c.channel)
      setenv("VX_SERVICE_CHANNEL", c.channel, 1);
    else
      unsetenv("VX_SERVICE_CHANNEL");
    setenv("VX_ACCOUNT", c.account, 1);
    // Preset to the opposite of the expected answer, so a call that never writes it fails.
    bool is_service = !c.service;
    EXPECT_EQ(IsService(&is_service), 0u);
    EXPECT_EQ(is_service, c.service) << c.account;
    bool present = false, absent = false;
    // Each case needs one group present and one absent.
    for (const auto& g : GetTokenGroups()) {
      present = present || g.sid == c.sid_present;
      absent = absent || g.sid == c.sid_absent;
    }
    EXPECT_TRUE(present) << c.account << " lacks " << c.sid_present;
    EXPECT_FALSE(absent) << c.account << " has " << c.sid_absent;
  }
  // alice keeps the Users group given in Options.
  setenv("VX_ACCOUNT", "alice", 1);
  bool alice_is_user = false;
  for (const auto& g : GetTokenGroups()) alice_is_user = alice_is_user || g.sid == kSidUsers;
  EXPECT_TRUE(alice_is_user);
}

// Empty entry points that fill the dispatcher table and the handler argument.
void NoMain(uint32_t, char**) {}
void NoHandler(uint32_t) {}

TEST_F(TokenTest, ProgramSideCallsOutsideTheScmFail) {
  SERVICE_TABLE_ENTRYA table[] = {{"X", NoMain}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
  EXPECT_EQ(GetLastError(), kErrorFailedServiceControllerConnect);
  // A channel variable naming something that is not the SCM's socket.
  setenv("VX_SERVICE_CHANNEL", "0", 1);
  EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
  EXPECT_EQ(GetLastError(), kErrorFailedServiceControllerConnect);
  // An empty table is reported as an invalid parameter even with the channel variable still set,
  // so the table check wins over the connection failure.
  SERVICE_TABLE_ENTRYA empty[] = {{nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherA(empty));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);

  // Outside a running dispatcher registration returns 0, and SetServiceStatus refuses handle 1.
  EXPECT_EQ(RegisterServiceCtrlHandlerA("Service", NoHandler), 0u);
  EXPECT_EQ(GetLastError(), kErrorServiceNotInExe);
  SERVICE_STATUS st;
  st.dwCurrentState = SERVICE_RUNNING;
  EXPECT_FALSE(SetServiceStatus(1, &st));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST_F(TokenTest, ClientHandlesAreCheckedBeforeAnyExchange) {
  // A default ScHandle refers to no service, so each call fails with the handle error.
  ScHandle none;
  SERVICE_STATUS st;
  EXPECT_FALSE(QueryServiceStatus(none, &st));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_FALSE(CloseServiceHandle(none));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  // The database name OtherDatabase is refused with error 1065.
  EXPECT_FALSE(OpenSCManagerA("", "OtherDatabase", SC_MANAGER_ALL_ACCESS));
  EXPECT_EQ(GetLastError(), 1065u);
}

}  // namespace
}  // namespace platform
