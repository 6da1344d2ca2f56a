// The remote access server against real clients: logons and rights, the
// share's confinement, damaged or vanishing clients, session limits, the
// certificate pin, and file operations through \\HOST\ADMIN$.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "hostd/tests/support/remote_daemon.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/remote_session.h"
#include "platform/service.h"
#include "platform/share.h"
#include "platform/testing/temp_host.h"

namespace {
namespace fs = std::filesystem;
namespace pr = platform::remote;
using hostd::testing::Daemon;
using hostd::testing::RawSession;

// Runs a real daemon for host PC1 with the two accounts below, an administrator and a plain member
// of Users, and drives it from a console host in two ways. One way goes through the platform calls
// (ConnectShare, file and service functions) via the pr::Client object; the other is RawSession,
// which sends wire frames built with WireWriter straight to the daemon. The fixture builds the
// daemon first, then a console whose host map points PC1 at the daemon's port, makes that console
// current, and resets the client. Subclasses only fill extra_ in their constructors, which run
// before SetUp starts the daemon with those arguments. Checks read the daemon's log and its real
// files under root() to see what the server actually did.
const std::vector<hostd::testing::DaemonUser> kUsers = {
    {"Administrator", "Administrators", "adm1n-pw"},
    {"bob", "Users", "bob-pw"},
};

class RemoteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_ = std::make_unique<Daemon>(dir_.path() + "/pc1", "PC1", kUsers, extra_);
    console_ = hostd::testing::MakeConsoleHost(dir_.path() + "/console", {{"PC1", daemon_->port()}});
    scope_ = std::make_unique<platform::ScopedHost>(console_.get());
    // The client reached through Get() is not rebuilt per test, so it is reset here and in
    // TearDown to keep one test's sessions away from the next.
    pr::Client::Get().Reset();
    platform::InstallRemoteAccess();
  }
  // Only the scope ends here; console_ and daemon_ go later with the fixture, in reverse order of
  // declaration.
  void TearDown() override {
    pr::Client::Get().Reset();
    scope_.reset();
  }
  // The pair is saved for PC1 in the console's store and the client is reset, so the next
  // connection logs on with it instead of reusing a session made with the previous pair. The
  // ASSERT_TRUE only returns from this helper, not from the calling test.
  void UseCredentials(const std::string& user, const std::string& password) {
    ASSERT_TRUE(pr::SaveCredentials(*console_, "PC1", {user, password}));
    pr::Client::Get().Reset();
  }
  // Maps a share-relative path to the real file on PC1's disk, where ADMIN$ is the WINDOWS folder
  // of drive C. rel uses '/' and, in this file, lower-case system32, while share paths say
  // System32.
  std::string Pc1Windows(const std::string& rel) const {
    return daemon_->root() + "/C/WINDOWS/" + rel;
  }
  // EXPECT rather than ASSERT on ok() lets the logon still run. The caller checks the returned
  // status, which is 0 on success.
  uint32_t AdminSession(RawSession& s) {
    EXPECT_TRUE(s.ok());
    return s.Logon("Administrator", "adm1n-pw");
  }

  // Declared first so it is destroyed last, after the daemon and console whose files live under
  // it.
  platform::testing::TempDir dir_;
  // Extra command-line arguments for the daemon; empty in this fixture, set by subclass
  // constructors before SetUp reads them.
  std::vector<std::string> extra_;
  std::unique_ptr<Daemon> daemon_;
  std::unique_ptr<platform::Host> console_;
  std::unique_ptr<platform::ScopedHost> scope_;
};

TEST_F(RemoteServerTest, ShareConnectionChecksAccountAndRights) {
  struct Case {
    const char* user;
    const char* password;
    const char* share;
    uint32_t expected;
  };
  // Each row saves one credential pair and connects to one share. A bad password, an empty one and
  // an unknown user all give the same logon failure. A valid user without rights gets access
  // denied. C$, a share the daemon does not offer, gets bad net name.
  const Case cases[] = {
      {"Administrator", "adm1n-pw", "ADMIN$", 0},
      {"administrator", "adm1n-pw", "admin$", 0},  // names compare without case
      {"Administrator", "wrong", "ADMIN$", platform::kErrorLogonFailure},
      {"Administrator", "", "ADMIN$", platform::kErrorLogonFailure},
      {"nobody", "adm1n-pw", "ADMIN$", platform::kErrorLogonFailure},
      {"bob", "bob-pw", "ADMIN$", platform::kErrorAccessDenied},
      {"bob", "bob-pw", "IPC$", 0},
      {"Administrator", "adm1n-pw", "C$", platform::kErrorBadNetName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password + " " + c.share);
    // Because UseCredentials resets the client, every row is a fresh logon instead of a reuse of
    // the previous row's session.
    UseCredentials(c.user, c.password);
    EXPECT_EQ(platform::ConnectShare(std::string("\\\\PC1\\") + c.share, platform::kConnectUpdateProfile),
              c.expected);
  }
  // The client sees the same logon failure for a wrong password and for an unknown account; only
  // the log says which one it was.
  EXPECT_TRUE(daemon_->WaitForLog("logon failure for user 'nobody' (no such account)"));
  EXPECT_TRUE(daemon_->WaitForLog("user bob refused ADMIN$"));
}

TEST_F(RemoteServerTest, UnknownHostAndNoCredentials) {
  // NOSUCHHOST is not in the console's host map. Flags 1 here lack the interactive bit that 9
  // carries elsewhere.
  EXPECT_EQ(platform::ConnectShare("\\\\NOSUCHHOST\\ADMIN$", 1), platform::kErrorBadNetPath);
  // No saved credentials and no prompt allowed.
  EXPECT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", platform::kConnectUpdateProfile),
            platform::kErrorLogonFailure);
}

// Flags 9 let the prompt callback be asked and 1 does not. The callback returns false to cancel,
// or fills the credentials and returns true.
TEST_F(RemoteServerTest, InteractivePromptCancelRetryAndSave) {
  int asked = 0;
  auto cancel = [&](const std::string& host, pr::Credentials*) {
    EXPECT_EQ(host, "PC1");
    ++asked;
    return false;
  };
  // Cancelling gives kErrorCancelled rather than a logon failure, and the prompt was asked exactly
  // once.
  EXPECT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 9, cancel), platform::kErrorCancelled);
  EXPECT_EQ(asked, 1);
  // Without the interactive flag the prompt is never asked.
  EXPECT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 1, cancel), platform::kErrorLogonFailure);
  EXPECT_EQ(asked, 1);

  // A wrong answer first, then the right one: connected and remembered.
  std::vector<pr::Credentials> answers = {{"Administrator", "bad"}, {"Administrator", "adm1n-pw"}};
  // next counts the answers the connect consumed. The first answer fails to log on, so the prompt
  // is asked again; the second succeeds, so next ends at 2.
  size_t next = 0;
  auto answer = [&](const std::string&, pr::Credentials* c) {
    if (next >= answers.size()) return false;
    *c = answers[next++];
    return true;
  };
  EXPECT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 9, answer), 0u);
  EXPECT_EQ(next, 2u);
  pr::Credentials saved;
  // Loading with lower-case "pc1" finds the entry saved for PC1, so the store matches host names
  // without case.
  ASSERT_TRUE(pr::LoadSavedCredentials(*console_, "pc1", &saved));
  EXPECT_EQ(saved.user, "Administrator");
  EXPECT_EQ(saved.password, "adm1n-pw");
}

// A session that was only greeted, with no logon, is refused every request kind, from tree connect
// and file calls to pipes and the service manager.
TEST_F(RemoteServerTest, NothingWithoutSession) {
  RawSession s(daemon_->port());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.greeting_status(), 0u);
  std::vector<std::string> requests;
  requests.push_back(pr::WireWriter().U8(pr::kOpTreeConnect).Str("ADMIN$").Take());
  requests.push_back(pr::WireWriter().U8(pr::kOpOpen).Str("win.ini").U32(platform::kGenericRead).U32(7).U32(3).U32(0x80).Take());
  requests.push_back(pr::WireWriter().U8(pr::kOpGetAttr).Str("System32").Take());
  requests.push_back(pr::WireWriter().U8(pr::kOpFind).Str("*").Take());
  requests.push_back(pr::WireWriter().U8(pr::kOpPipeOpen).Str("AnyPipe").Take());
  requests.push_back(pr::WireWriter().U8(pr::kOpScmOpen).Take());
  // r[0] is the opcode byte, printed on failure to show which request got through.
  for (const auto& r : requests) EXPECT_EQ(s.Call(r), platform::kErrorAccessDenied) << int(r[0]);
  // A failed logon ends the session's rights as well.
  EXPECT_EQ(s.Logon("Administrator", "adm1n-pw"), 0u);
  // After a good logon the same GetAttr body succeeds, so the earlier refusal came from the
  // missing logon.
  EXPECT_EQ(s.Call(requests[2]), 0u);
  // A second, failed logon on the same session withdraws the rights of the first, and GetAttr is
  // refused again.
  EXPECT_EQ(s.Logon("Administrator", "nope"), platform::kErrorLogonFailure);
  EXPECT_EQ(s.Call(requests[2]), platform::kErrorAccessDenied);
}

TEST_F(RemoteServerTest, NonAdministratorReachesNeitherShareNorServiceManager) {
  RawSession s(daemon_->port());
  ASSERT_EQ(s.Logon("bob", "bob-pw"), 0u);
  // bob logs on fine, but as a member of Users he gets neither file access on the share nor the
  // service manager.
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpGetAttr).Str("System32").Take()), platform::kErrorAccessDenied);
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpScmOpen).Take()), platform::kErrorAccessDenied);
  // Nor, by default, any named pipe.
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpPipeOpen).Str("NoSuchPipe").Take()),
            platform::kErrorAccessDenied);
}

TEST_F(RemoteServerTest, ShareStaysInsideWindowsFolder) {
  // Three links are laid inside the share: a folder link and a file link that both point outside,
  // and a link to a path that does not exist. boot.ini sits on drive C one level above the share.
  fs::create_directories(dir_.path() + "/outside");
  std::ofstream(dir_.path() + "/outside/secret.txt") << "secret";
  std::ofstream(daemon_->root() + "/C/boot.ini") << "boot";
  fs::create_directory_symlink(dir_.path() + "/outside", Pc1Windows("escape"));
  fs::create_symlink(dir_.path() + "/outside/secret.txt", Pc1Windows("secret-link.txt"));
  fs::create_symlink("/nonexistent-target", Pc1Windows("dangling"));

  RawSession s(daemon_->port());
  ASSERT_EQ(AdminSession(s), 0u);
  struct Case {
    const char* path;
    uint32_t expected;
  };
  // Parent steps in either separator, odd dot names (three dots, dots with a space, a lone dot)
  // and every link give access denied. A drive letter or a colon stream suffix is a malformed
  // name. ESCAPE reaches the same link as escape, so case does not get past the check.
  const Case cases[] = {
      {"..\\boot.ini", platform::kErrorAccessDenied},
      {"System32\\..\\..\\boot.ini", platform::kErrorAccessDenied},
      {"../boot.ini", platform::kErrorAccessDenied},
      {"...\\boot.ini", platform::kErrorAccessDenied},
      {".. \\boot.ini", platform::kErrorAccessDenied},
      {".\\win.ini", platform::kErrorAccessDenied},
      {"C:\\boot.ini", platform::kErrorInvalidName},
      {"win.ini:stream", platform::kErrorInvalidName},
      {"escape\\secret.txt", platform::kErrorAccessDenied},
      {"escape", platform::kErrorAccessDenied},
      {"ESCAPE\\new.txt", platform::kErrorAccessDenied},
      {"secret-link.txt", platform::kErrorAccessDenied},
      {"dangling", platform::kErrorAccessDenied},
      {"System32", 0},
      {"\\System32", 0},  // a leading separator is still inside the share
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpGetAttr).Str(c.path).Take()), c.expected);
    // Only refused paths are tried again with create and delete, and each must fail with the same
    // code GetAttr gave.
    if (c.expected != 0) {
      // kCreateAlways would make the file if the path were let through, so a wrong success here
      // would leave a file outside the share.
      EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpOpen).Str(c.path).U32(platform::kGenericWrite)
                           .U32(0).U32(platform::kCreateAlways).U32(0x80).Take()),
                c.expected);
      EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpDelete).Str(c.path).Take()), c.expected);
    }
  }
  // Wildcards only in the last component, and never in a folder outside.
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpFind).Str("escape\\*").Take()), platform::kErrorAccessDenied);
  // A wildcard in a folder component is a malformed name, not a search.
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpFind).Str("Sys*\\x").Take()), platform::kErrorInvalidName);
  // Move and copy check both ends: a target above the share or a source reached through a link is
  // refused.
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpMove).Str("win.ini").Str("..\\stolen").U8(0).Take()),
            platform::kErrorAccessDenied);
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpCopy).Str("escape\\secret.txt").Str("copy.txt").U8(0).Take()),
            platform::kErrorAccessDenied);
  // Afterwards the files outside and above the share are unchanged, and the refused copy left
  // nothing behind.
  std::ifstream secret(dir_.path() + "/outside/secret.txt");
  std::string content((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "secret");
  EXPECT_TRUE(fs::exists(daemon_->root() + "/C/boot.ini"));
  EXPECT_FALSE(fs::exists(Pc1Windows("copy.txt")));
}

TEST_F(RemoteServerTest, DamagedClientsLoseOnlyTheirSession) {
  struct Case {
    const char* what;
    std::function<void(RawSession&)> act;
    const char* logged;
  };
  // Each case damages one connection's framing: a declared length over the limit, a frame whose
  // body ends early, and a length prefix that ends early. In the last two cases the connection is
  // shut down after the partial bytes, and the server logs a truncated frame.
  const Case cases[] = {
      {"oversized frame", [](RawSession& s) { s.WriteRaw(std::string("\xff\xff\xff\x7f", 4)); },
       "frame too large"},
      {"frame cut short", [](RawSession& s) {
         s.WriteRaw(std::string("\x40\x00\x00\x00\x19", 5));
         s.conn().Shutdown();
       }, "truncated frame"},
      {"length cut short", [](RawSession& s) {
         s.WriteRaw(std::string("\x40\x00", 2));
         s.conn().Shutdown();
       }, "truncated frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bystander logs on before the damage, so the case shows that a session already open
    // survives another session's failure.
    RawSession bystander(daemon_->port());
    ASSERT_EQ(AdminSession(bystander), 0u);
    // Earlier cases already wrote the same message, so the count is taken first and WaitForLog
    // waits for one line more than that.
    int before = daemon_->CountLog(c.logged);
    {
      // The damaged session closes when it leaves this block.
      RawSession s(daemon_->port());
      ASSERT_TRUE(s.ok());
      c.act(s);
    }
    EXPECT_TRUE(daemon_->WaitForLog(c.logged, before + 1));
    // The session that was already open and a new one both go on.
    EXPECT_EQ(bystander.Call(pr::WireWriter().U8(pr::kOpGetAttr).Str("System32").Take()), 0u);
    RawSession after(daemon_->port());
    EXPECT_EQ(AdminSession(after), 0u);
  }

  // Bytes that are no TLS at all, and a client that leaves mid-handshake.
  int fd = hostd::testing::ConnectPlain(daemon_->port());
  ASSERT_GE(fd, 0);
  // An HTTP-style line followed by filler is no TLS. The read loop drains until the server closes,
  // so the test waits for the server's own reaction.
  std::string garbage = "GET / HTTP/1.0\r\n\r\n" + std::string(300, '\x17');
  ASSERT_EQ(::write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
  ::close(fd);
  fd = hostd::testing::ConnectPlain(daemon_->port());
  // A few bytes and then an immediate close. Together with the connection above, this gives the
  // two handshake failures waited for below.
  ASSERT_EQ(::write(fd, "\x16\x03\x01", 3), 3);
  ::close(fd);
  EXPECT_TRUE(daemon_->WaitForLog("TLS handshake failed", 2));

  // Malformed bodies inside well-formed frames are answered, not fatal.
  RawSession s(daemon_->port());
  ASSERT_EQ(AdminSession(s), 0u);
  // Inside well-formed frames, each of these gets an error reply: an empty body, an unknown
  // opcode, a length of 1000 followed by only three bytes, and a handle never issued. Then a
  // normal request still succeeds on the same session.
  EXPECT_EQ(s.Call(""), platform::kErrorInvalidParameter);
  EXPECT_EQ(s.Call(std::string(1, '\xEE')), platform::kErrorInvalidFunction);
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpGetAttr).U32(1000).Raw("abc").Take()),
            platform::kErrorInvalidParameter);
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpRead).U32(77).U32(10).Take()), platform::kErrorInvalidHandle);
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpGetAttr).Str("System32").Take()), 0u);
  // The daemon process is still up after all the damaged clients.
  EXPECT_TRUE(daemon_->running());
}

// The session limit and the frame limit, without an idle time-out: under
// load the sessions that fill the limit must not time out before the one
// over it is refused.
class RemoteLimitsTest : public RemoteServerTest {
 protected:
  RemoteLimitsTest() { extra_ = {"--max-sessions-per-peer", "2", "--max-frame", "4096"}; }
};

class RemoteIdleTest : public RemoteServerTest {
 protected:
  // Only the idle time-out is set, so the session and frame limits keep the daemon's defaults.
  RemoteIdleTest() { extra_ = {"--idle-timeout", "300"}; }
};

TEST_F(RemoteLimitsTest, SessionsPerPeerAndFrameLimit) {
  {
    // The limit counts sessions that have logged on.
    RawSession a(daemon_->port()), b(daemon_->port()), pending(daemon_->port());
    EXPECT_EQ(AdminSession(a), 0u);
    EXPECT_EQ(AdminSession(b), 0u);
    // The third session is greeted, but its logon gets status 71 because two logged-on sessions
    // already fill the limit of two.
    EXPECT_EQ(pending.Logon("Administrator", "adm1n-pw"), 71u);
    // A connection made now is refused at the greeting itself, with request-not-accepted, and the
    // server logs too many sessions.
    RawSession c(daemon_->port());
    EXPECT_EQ(c.greeting_status(), platform::kErrorRequestNotAccepted);
    EXPECT_TRUE(daemon_->WaitForLog("too many sessions"));
  }
  // Freed places are given again (the server notices the closes at once).
  for (int i = 0; i < 100; ++i) {
    RawSession again(daemon_->port());
    if (again.greeting_status() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_LT(i, 99);
  }

  RawSession big(daemon_->port());
  ASSERT_EQ(AdminSession(big), 0u);
  // A 5000-character path pushes the frame past the 4096 limit. Call returns 0xFFFFFFFF for it,
  // and the daemon logs frame too large.
  std::string body = pr::WireWriter().U8(pr::kOpGetAttr).Str(std::string(5000, 'a')).Take();
  EXPECT_EQ(big.Call(body), 0xFFFFFFFFu);
  EXPECT_TRUE(daemon_->WaitForLog("frame too large"));
}

TEST_F(RemoteIdleTest, IdleSessionsAreClosedAndASharedOneIsReplacedUnseen) {
  // A shared session that the host closed for idleness is replaced unseen.
  UseCredentials("Administrator", "adm1n-pw");
  // Flags 1 allow no prompt, so the saved credentials must be enough.
  ASSERT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 1), 0u);
  EXPECT_NE(platform::GetFileAttributes("\\\\PC1\\ADMIN$\\System32"), platform::kInvalidFileAttributes);
  // The client's session is then left unused until the daemon closes it for idleness.
  ASSERT_TRUE(daemon_->WaitForLog("idle time-out"));
  // The next call through the same client still succeeds, so the client opened a new session
  // without surfacing an error.
  EXPECT_NE(platform::GetFileAttributes("\\\\PC1\\ADMIN$\\System32"), platform::kInvalidFileAttributes)
      << platform::GetLastError();
  pr::Client::Get().Reset();

  RawSession idle(daemon_->port());
  ASSERT_EQ(idle.greeting_status(), 0u);
  // The count is taken first, so the wait below asks for one idle close beyond those already
  // logged.
  int idle_before = daemon_->CountLog("idle time-out");
  // This raw session sends nothing after the greeting and waits for the server to end it.
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_TRUE(daemon_->WaitForLog("idle time-out", idle_before + 1));
}

TEST_F(RemoteServerTest, ChangedCertificateIsRefused) {
  UseCredentials("Administrator", "adm1n-pw");
  ASSERT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 1), 0u);
  // The first successful connect has written the console's pin file.
  std::string known = dir_.path() + "/console/tls/known_hosts";
  ASSERT_TRUE(fs::exists(known));

  // Another host answers under the same name: a new certificate.
  Daemon impostor(dir_.path() + "/impostor", "PC1", kUsers);
  auto console2 = hostd::testing::MakeConsoleHost(dir_.path() + "/console", {});
  // Appending a second PC1 line to host.ini points the name at the impostor's port. The expected
  // trust failure below depends on this later line being the one used after the reload.
  std::ofstream(dir_.path() + "/console/host.ini", std::ios::app) << "PC1 = 127.0.0.1:" << impostor.port() << "\n";
  std::string error;
  auto moved = platform::Host::Load(dir_.path() + "/console", &error);
  ASSERT_TRUE(moved) << error;
  // The reloaded host is current for the rest of the test, in place of the fixture's console.
  platform::ScopedHost scope(moved.get());
  // The reset keeps the client from reusing the session it already has with the real PC1.
  pr::Client::Get().Reset();
  // The callback fails the test if it is called: the certificate mismatch must end the connect
  // before any credentials are asked for.
  EXPECT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 9, [](const std::string&, pr::Credentials*) {
              ADD_FAILURE() << "a changed certificate is no reason to ask for a password";
              return false;
            }),
            platform::kErrorTrustFailure);
  // LastRemoteDetail holds the readable reason behind the error code.
  EXPECT_NE(pr::LastRemoteDetail().find("different certificate"), std::string::npos);
  // The impostor never saw a logon.
  EXPECT_EQ(impostor.Log().find("logon"), std::string::npos);
}

// The diagnostic probe: it tells the stages apart and changes nothing (no
// pin is written, no logon is tried).
TEST_F(RemoteServerTest, ProbeTellsResolutionAnswerAndPinWithoutPinningOrLoggingOn) {
  std::string known = dir_.path() + "/console/tls/known_hosts";
  pr::HostProbe probe;
  // Lower-case pc1 still finds the map entry, and probe.name reports the name the daemon gives for
  // itself.
  ASSERT_TRUE(pr::ProbeHost("pc1", &probe));
  EXPECT_TRUE(probe.in_host_map);
  EXPECT_TRUE(probe.resolved);
  EXPECT_EQ(probe.port, daemon_->port());
  EXPECT_TRUE(probe.answered);
  // kFirstUse means no pin exists yet for this host.
  EXPECT_EQ(probe.pin, pr::PinResult::kFirstUse);
  EXPECT_TRUE(probe.greeted);
  EXPECT_EQ(probe.refusal, 0u);
  EXPECT_EQ(probe.name, "PC1");
  EXPECT_FALSE(fs::exists(known)) << "a probe pins nothing";

  UseCredentials("Administrator", "adm1n-pw");
  // A real connect writes the pin, so the second probe finds its fingerprint matched.
  ASSERT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 1), 0u);
  ASSERT_TRUE(pr::ProbeHost("PC1", &probe));
  EXPECT_EQ(probe.pin, pr::PinResult::kMatched);
  EXPECT_EQ(probe.pinned_fingerprint, probe.fingerprint);

  // Another daemon behind the same name: its own certificate and name.
  Daemon impostor(dir_.path() + "/impostor", "PC9", kUsers);
  // As in the previous test, a later PC1 line in host.ini sends the name to the impostor.
  std::ofstream(dir_.path() + "/console/host.ini", std::ios::app) << "PC1 = 127.0.0.1:" << impostor.port() << "\n";
  std::string error;
  auto moved = platform::Host::Load(dir_.path() + "/console", &error);
  ASSERT_TRUE(moved) << error;
  platform::ScopedHost scope(moved.get());
  ASSERT_TRUE(pr::ProbeHost("PC1", &probe));
  EXPECT_TRUE(probe.answered);
  EXPECT_EQ(probe.pin, pr::PinResult::kChanged);
  EXPECT_NE(probe.pinned_fingerprint, probe.fingerprint);
  // The name is the impostor's own PC9, not the map's PC1.
  EXPECT_EQ(probe.name, "PC9");
  EXPECT_EQ(impostor.Log().find("logon"), std::string::npos);

  // Nothing listens any more where the map points; an unknown name.
  uint16_t port = impostor.port();
  // After Stop, the map points at a port where nothing listens: the name resolves and the port is
  // known, but nothing answers.
  impostor.Stop();
  ASSERT_TRUE(pr::ProbeHost("PC1", &probe));
  EXPECT_TRUE(probe.resolved);
  EXPECT_EQ(probe.port, port);
  EXPECT_FALSE(probe.answered);
  EXPECT_EQ(probe.error, platform::kErrorBadNetPath);
  EXPECT_NE(probe.detail.find("cannot be reached"), std::string::npos);
  // ProbeHost returns true here too; the outcome is in the probe's fields, and this name fails at
  // the first stage.
  ASSERT_TRUE(pr::ProbeHost("NO-SUCH-HOST.invalid", &probe));
  EXPECT_FALSE(probe.in_host_map);
  EXPECT_FALSE(probe.resolved);
  EXPECT_EQ(probe.error, platform::kErrorBadNetPath);
}

TEST_F(RemoteServerTest, FilesThroughAdminShare) {
  UseCredentials("Administrator", "adm1n-pw");
  ASSERT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 1), 0u);
  const std::string sys = "\\\\PC1\\ADMIN$\\System32\\";

  // Upload from the console's own disk, larger than one transfer.
  std::string payload;
  // Each run of 97 numbers with their commas takes 281 bytes, so the 70000 numbers come to about
  // 200 KB.
  for (int i = 0; i < 70000; ++i) payload += std::to_string(i % 97) + ",";
  // C:\\agent.bin is on the console's own disk. It is made hidden so the check below can see that
  // the attribute travels with the copy.
  ASSERT_TRUE(platform::WriteStringToFile("C:\\agent.bin", payload));
  ASSERT_TRUE(platform::SetFileAttributes("C:\\agent.bin", platform::kAttrHidden));
  ASSERT_TRUE(platform::CopyFile("C:\\agent.bin", sys + "VXAgent.exe", false));
  // The share path said System32 and the disk holds system32, so the server matches folder names
  // without case.
  std::ifstream real(Pc1Windows("system32/VXAgent.exe"), std::ios::binary);
  std::string on_disk((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
  EXPECT_EQ(on_disk, payload);
  // Looked up as vxagent.EXE, the copy is still found and carries the hidden attribute.
  EXPECT_TRUE(platform::GetFileAttributes(sys + "vxagent.EXE") & platform::kAttrHidden);
  // With fail-if-exists set to true, copying onto the existing file fails with file exists.
  EXPECT_EQ(platform::CopyFile("C:\\agent.bin", sys + "VXAgent.exe", true), false);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileExists);

  std::string back;
  ASSERT_TRUE(platform::ReadFileToString(sys + "VXAgent.exe", &back));
  EXPECT_EQ(back, payload);

  // Handle operations.
  platform::File f;
  // Share mode 0 lets no other opener in while f is open.
  ASSERT_TRUE(f.Open(sys + "data.db", platform::kGenericRead | platform::kGenericWrite, 0,
                     platform::kCreateAlways));
  uint32_t n = 0;
  ASSERT_TRUE(f.Write("hello world", 11, &n));
  EXPECT_EQ(n, 11u);
  uint64_t pos = 0;
  // Seeking to 5 and then setting the end of file cuts "hello world" down to "hello", so the size
  // is 5.
  ASSERT_TRUE(f.Seek(5, platform::kSeekBegin, &pos));
  EXPECT_EQ(pos, 5u);
  ASSERT_TRUE(f.SetEndOfFile());
  uint64_t size = 0;
  ASSERT_TRUE(f.GetSize(&size));
  EXPECT_EQ(size, 5u);
  // The open handle refuses a second opener that shares nothing.
  platform::File g;
  // g offers to share everything itself, yet it is refused because f shares nothing.
  EXPECT_FALSE(g.Open(sys + "data.db", platform::kGenericRead, platform::kShareAll, platform::kOpenExisting));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
  f.Close();

  // Search with wildcards.
  platform::FindFile find;
  platform::FindData d;
  std::vector<std::string> names;
  // *.* lists every entry, including . and ..; config is a folder already present in the daemon's
  // system32.
  ASSERT_TRUE(find.First(sys + "*.*", &d));
  do names.push_back(d.name);
  while (find.Next(&d));
  // The loop ends when Next fails, and the last error says the list ran out.
  EXPECT_EQ(platform::GetLastError(), platform::kErrorNoMoreFiles);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "VXAgent.exe", "config", "data.db"}));
  // A pattern that matches nothing makes First fail with file not found.
  EXPECT_FALSE(find.First(sys + "*.zzz", &d));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);

  // Folders, renames, deletion and the errors of each.
  EXPECT_TRUE(platform::CreateDirectory(sys + "LogFolder"));
  // Creating the folder again fails with already exists, and the lower-case check after it finds
  // the folder regardless of case.
  EXPECT_FALSE(platform::CreateDirectory(sys + "LogFolder"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);
  EXPECT_TRUE(platform::PathIsDirectory(sys + "logfolder"));
  EXPECT_TRUE(platform::MoveFile(sys + "data.db", sys + "LogFolder\\moved.db"));
  // The folder now holds moved.db, so removing it fails as not empty.
  EXPECT_FALSE(platform::RemoveDirectory(sys + "LogFolder"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorDirNotEmpty);
  EXPECT_TRUE(platform::CopyFile(sys + "LogFolder\\moved.db", sys + "copy.db", false));
  EXPECT_TRUE(platform::PathFileExists(sys + "copy.db"));
  ASSERT_TRUE(platform::SetFileAttributes(sys + "copy.db", platform::kAttrReadOnly));
  // A read-only file cannot be deleted through the share until the attribute is cleared.
  EXPECT_FALSE(platform::DeleteFile(sys + "copy.db"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
  ASSERT_TRUE(platform::SetFileAttributes(sys + "copy.db", platform::kAttrNormal));
  EXPECT_TRUE(platform::DeleteFile(sys + "copy.db"));
  // A second delete of the same file fails with file not found.
  EXPECT_FALSE(platform::DeleteFile(sys + "copy.db"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
  // A missing folder in the path gives path not found, unlike a missing file. C$ is not a share
  // the daemon offers.
  EXPECT_EQ(platform::GetFileAttributes("\\\\PC1\\ADMIN$\\nofolder\\x.txt"), platform::kInvalidFileAttributes);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
  EXPECT_EQ(platform::GetFileAttributes("\\\\PC1\\C$\\x.txt"), platform::kInvalidFileAttributes);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorBadNetName);
}

TEST_F(RemoteServerTest, ServiceManagerOfAnotherHost) {
  // Only administrators reach it.
  UseCredentials("bob", "bob-pw");
  // bob's logon itself is valid, but the service manager refuses him.
  EXPECT_FALSE(platform::OpenSCManagerA("PC1", "", platform::SC_MANAGER_ALL_ACCESS));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);

  UseCredentials("Administrator", "adm1n-pw");
  ASSERT_EQ(platform::ConnectShare("\\\\PC1\\ADMIN$", 1), 0u);
  // The program travels over the share and stays runnable.
  fs::copy_file(fs::path(std::getenv("VX_BIN_DIR")) / "vx_test_service", console_->root() + "/C/svc.exe");
  // The test service program comes from the folder named by VX_BIN_DIR. It is placed on the
  // console's C drive and then copied over the share into PC1's system32.
  ASSERT_TRUE(platform::CopyFile("C:\\svc.exe", "\\\\PC1\\ADMIN$\\System32\\svc.exe", false))
      << platform::GetLastError();

  platform::ScHandle scm = platform::OpenSCManagerA("PC1", "", platform::SC_MANAGER_ALL_ACCESS);
  ASSERT_TRUE(scm) << platform::GetLastError();
  // The binary path is given as PC1 sees it, so it names the file the copy above wrote, with the
  // argument "normal".
  platform::ScHandle svc = platform::CreateServiceA(
      scm, "VXAgent", "VXAgent", platform::SERVICE_ALL_ACCESS, platform::SERVICE_WIN32_OWN_PROCESS,
      platform::SERVICE_AUTO_START, platform::SERVICE_ERROR_NORMAL, "C:\\WINDOWS\\system32\\svc.exe normal");
  ASSERT_TRUE(svc) << platform::GetLastError();
  ASSERT_TRUE(platform::StartServiceA(svc)) << platform::GetLastError();
  // A second start of the running service fails with already running.
  EXPECT_FALSE(platform::StartServiceA(svc));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorServiceAlreadyRunning);
  platform::SERVICE_STATUS st;
  // Polls up to 500 times at 10 ms, about five seconds, for the running state; the EXPECT after
  // the loop reports a timeout.
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(platform::QueryServiceStatus(svc, &st));
    if (st.dwCurrentState == platform::SERVICE_RUNNING) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(st.dwCurrentState, platform::SERVICE_RUNNING);
  // ControlService fills st with the state right after the stop request, and the loop then polls
  // until the service is stopped.
  ASSERT_TRUE(platform::ControlService(svc, platform::SERVICE_CONTROL_STOP, &st));
  for (int i = 0; i < 500 && st.dwCurrentState != platform::SERVICE_STOPPED; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(platform::QueryServiceStatus(svc, &st));
  }
  EXPECT_EQ(st.dwCurrentState, platform::SERVICE_STOPPED);
  EXPECT_TRUE(platform::DeleteService(svc));
  platform::CloseServiceHandle(svc);
  // After deletion and closing the handle, opening the service by name fails with service does not
  // exist.
  EXPECT_FALSE(platform::OpenServiceA(scm, "VXAgent", platform::SERVICE_ALL_ACCESS));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorServiceDoesNotExist);
}

TEST_F(RemoteServerTest, FolderSwappedForALinkNeverLetsAShareWriteOut) {
  // A local process of PC1 exchanges a folder of the share with a link to
  // outside in a loop while an administrator creates files in it.
  std::string outside = dir_.path() + "/outside";
  fs::create_directories(outside);
  fs::create_directories(Pc1Windows("box"));
  // box is a real folder inside the share and swap is a link to outside. The thread below
  // exchanges the two names in one atomic step with RENAME_EXCHANGE, so box is alternately the
  // folder and the link.
  fs::create_directory_symlink(outside, Pc1Windows("swap"));
  std::string box = Pc1Windows("box"), swap = Pc1Windows("swap");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      ::renameat2(AT_FDCWD, box.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  RawSession s(daemon_->port());
  ASSERT_EQ(AdminSession(s), 0u);
  int created = 0;
  // Until some creates went through too, so that both states were met.
  for (int i = 0; i < 3000 && (i < 300 || created == 0); ++i) {
    std::string name = "box\\f" + std::to_string(i) + ".txt";
    std::string payload;
    uint32_t st = s.Call(pr::WireWriter().U8(pr::kOpOpen).Str(name).U32(platform::kGenericWrite).U32(0)
                             .U32(platform::kCreateAlways).U32(0x80).Take(), &payload);
    // A refused create is expected whenever box is the link at that moment.
    if (st != 0) continue;
    ++created;
    // A successful open's reply starts with the handle, which is closed at once.
    pr::WireReader r(payload);
    uint32_t h = 0;
    ASSERT_TRUE(r.U32(&h));
    s.Call(pr::WireWriter().U8(pr::kOpClose).U32(h).Take());
  }
  stop = true;
  swapper.join();
  EXPECT_GT(created, 0);
  // Whatever the timing, nothing may have been written into outside. On failure, the message shows
  // the first stray entry.
  EXPECT_TRUE(fs::is_empty(outside)) << fs::directory_iterator(outside)->path();
}

TEST_F(RemoteServerTest, FileSharedWithAnotherNameIsNotWrittenThroughTheShare) {
  // What the lab once did: a host's program hard-linked to the build's.
  std::string build_copy = dir_.path() + "/build-explorer.exe";
  std::ofstream(build_copy) << "build program";
  // explorer.exe in PC1's WINDOWS folder becomes a second name for a file outside the share, so
  // any write through it would change build_copy.
  ASSERT_EQ(::link(build_copy.c_str(), Pc1Windows("explorer.exe").c_str()), 0);
  RawSession s(daemon_->port());
  ASSERT_EQ(AdminSession(s), 0u);
  // Every open for write is refused, whether it creates, opens or truncates, and so is the request
  // to make the file executable.
  for (uint32_t disposition : {platform::kCreateAlways, platform::kOpenExisting, platform::kTruncateExisting}) {
    SCOPED_TRACE(disposition);
    EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpOpen).Str("explorer.exe").U32(platform::kGenericWrite).U32(0)
                         .U32(disposition).U32(0x80).Take()),
              platform::kErrorAccessDenied);
  }
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpSetExecutable).Str("explorer.exe").U8(1).Take()),
            platform::kErrorAccessDenied);
  std::ifstream in(build_copy);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "build program");
  // build_copy's owner execute bit is still clear, so the refused SetExecutable changed nothing.
  EXPECT_EQ(fs::status(build_copy).permissions() & fs::perms::owner_exec, fs::perms::none);
  // Replacing the name (not the file) is fine: the build's copy stays.
  EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpDelete).Str("explorer.exe").Take()), 0u);
  EXPECT_TRUE(fs::exists(build_copy));
}

TEST_F(RemoteServerTest, PeerTextCannotForgeLogLines) {
  RawSession s(daemon_->port());
  ASSERT_TRUE(s.ok());
  // The user name carries a newline followed by text shaped like a log line. The logon fails, and
  // the server writes the name into its log.
  EXPECT_EQ(s.Logon("x'\n2026-01-01 00:00:00 remote: peer 10.0.0.9: forged", "pw"), platform::kErrorLogonFailure);
  ASSERT_TRUE(daemon_->WaitForLog("logon failure for user"));
  std::string log = daemon_->Log();
  // No line of the log starts with the forged text; the newline appears escaped as \\x0a instead,
  // both in Log() and in the log file under run/.
  EXPECT_EQ(log.find("\n2026-01-01 00:00:00 remote: peer 10.0.0.9"), std::string::npos) << log;
  EXPECT_NE(log.find("x'\\x0a2026-01-01"), std::string::npos) << log;
  std::ifstream file(daemon_->root() + "/run/vxhostd.log");
  std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept.find("\n2026-01-01 00:00:00 remote: peer 10.0.0.9"), std::string::npos);
}

class RemotePendingTest : public RemoteServerTest {
 protected:
  RemotePendingTest() {
    extra_ = {"--max-pending-per-peer", "4", "--handshake-timeout", "400", "--logon-timeout", "800"};
  }
};

TEST_F(RemotePendingTest, ConnectionsThatNeverLogOnCannotKeepAnAdministratorOut) {
  // This administrator session is logged on before the flood of connections and must still work
  // after it.
  RawSession admin(daemon_->port());
  ASSERT_EQ(AdminSession(admin), 0u);
  // Bare TCP connections and TLS sessions that never log on, more than the
  // peer may hold pending.
  std::vector<int> bare;
  // 12 bare and 6 greeted-but-silent connections make 18 pending, far above the 4 allowed per
  // peer.
  for (int i = 0; i < 12; ++i) bare.push_back(hostd::testing::ConnectPlain(daemon_->port()));
  std::vector<std::unique_ptr<RawSession>> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<RawSession>(daemon_->port()));
  // A new console session logs on all the same...
  RawSession late(daemon_->port());
  // The newcomer is greeted and logs on although the pending places were full, because older
  // pending connections are dropped for it.
  EXPECT_EQ(late.greeting_status(), 0u);
  EXPECT_EQ(AdminSession(late), 0u);
  // ...the oldest pending ones made room, and the logged-on session goes on.
  EXPECT_TRUE(daemon_->WaitForLog("dropped for a newer connection"));
  EXPECT_EQ(admin.Call(pr::WireWriter().U8(pr::kOpGetAttr).Str("System32").Take()), 0u);
  EXPECT_TRUE(idle.front()->ClosedByServer());
  // The bare descriptors are closed only now, so they stayed open through the checks above.
  for (int fd : bare) ::close(fd);

  // A handshake sent one byte at a time ends at its deadline, however
  // often bytes come.
  int drip = hostd::testing::ConnectPlain(daemon_->port());
  ASSERT_GE(drip, 0);
  // A fixed byte sequence is sent one byte per round, and each round waits up to 100 ms for the
  // server to answer or close. 60 rounds give about six seconds, so the close has to come from the
  // handshake deadline.
  std::string hello = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03";
  bool closed = false;
  for (int i = 0; i < 60 && !closed; ++i) {
    // MSG_NOSIGNAL keeps a send on a socket the server closed from raising SIGPIPE; a failed send
    // counts as closed.
    if (::send(drip, &hello[i % hello.size()], 1, MSG_NOSIGNAL) != 1) closed = true;
    pollfd p{drip, POLLIN, 0};
    // Anything readable, including end of stream, is read, and a recv of 0 or less means the
    // server closed.
    if (::poll(&p, 1, 100) > 0) {
      char c;
      closed = ::recv(drip, &c, 1, 0) <= 0;
    }
  }
  ::close(drip);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(daemon_->WaitForLog("time limit reached during the TLS handshake"));

  // A session that shakes hands but never logs on ends at the logon deadline.
  RawSession silent(daemon_->port());
  ASSERT_EQ(silent.greeting_status(), 0u);
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(daemon_->WaitForLog("time limit reached during the logon"));
  // The first administrator session still answers after all of this.
  EXPECT_EQ(admin.Call(pr::WireWriter().U8(pr::kOpGetAttr).Str("System32").Take()), 0u);
}

TEST_F(RemoteServerTest, WriterThatDiesLeavesTheOldFileOrNone) {
  // old.exe is the file that an interrupted overwrite must leave as it was.
  std::ofstream(Pc1Windows("system32/old.exe")) << "old program";
  // Returns the first 32-bit field of a successful reply as the handle, and 0 when the open is
  // refused.
  auto open = [](RawSession& s, const std::string& path, uint32_t disposition) {
    std::string payload;
    uint32_t h = 0;
    if (s.Call(pr::WireWriter().U8(pr::kOpOpen).Str(path).U32(platform::kGenericWrite).U32(0)
                   .U32(disposition).U32(0x80).Take(), &payload) != 0)
      return h;
    pr::WireReader(payload).U32(&h);
    return h;
  };
  auto write = [](RawSession& s, uint32_t h, const std::string& data) {
    return s.Call(pr::WireWriter().U8(pr::kOpWrite).U32(h).Str(data).Take());
  };
  // Counts names in PC1's system32 that begin with ~vx; rfind from position 0 is a prefix test.
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(Pc1Windows("system32")))
      n += e.path().filename().string().rfind("~vx", 0) == 0;
    return n;
  };
  {
    // Complete: the new content under the name once the writer closes.
    RawSession s(daemon_->port());
    ASSERT_EQ(AdminSession(s), 0u);
    uint32_t h = open(s, "System32\\new.exe", platform::kCreateNew);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(write(s, h, "new program"), 0u);
    // While the handle is open, the written data is not yet under the name new.exe; it appears
    // there only once the handle is closed.
    EXPECT_FALSE(fs::exists(Pc1Windows("system32/new.exe")));
    EXPECT_EQ(s.Call(pr::WireWriter().U8(pr::kOpClose).U32(h).Take()), 0u);
    EXPECT_TRUE(fs::exists(Pc1Windows("system32/new.exe")));
    EXPECT_EQ(open(s, "System32\\new.exe", platform::kCreateNew), 0u);  // 80, as before
    // A session that ends without closing leaves nothing.
    uint32_t gone = open(s, "System32\\gone.exe", platform::kCreateAlways);
    ASSERT_NE(gone, 0u);
    EXPECT_EQ(write(s, gone, "half"), 0u);
  }
  // The daemon notices the end of the session on its own thread.
  for (int i = 0; i < 100 && temporaries() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(Pc1Windows("system32/gone.exe")));
  EXPECT_EQ(temporaries(), 0);
  // The daemon killed in the middle of two copies.
  RawSession s(daemon_->port());
  ASSERT_EQ(AdminSession(s), 0u);
  // Two writes are left open: one would create big.exe, the other would replace old.exe.
  uint32_t fresh = open(s, "System32\\big.exe", platform::kCreateAlways);
  uint32_t over = open(s, "System32\\old.exe", platform::kCreateAlways);
  ASSERT_NE(fresh, 0u);
  ASSERT_NE(over, 0u);
  EXPECT_EQ(write(s, fresh, std::string(100000, 'x')), 0u);
  EXPECT_EQ(write(s, over, std::string(100000, 'y')), 0u);
  // After Kill, neither open write has taken its name: big.exe does not exist, and old.exe keeps
  // its old content.
  daemon_->Kill();
  EXPECT_FALSE(fs::exists(Pc1Windows("system32/big.exe")));
  std::ifstream in(Pc1Windows("system32/old.exe"));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "old program");
}

}  // namespace
