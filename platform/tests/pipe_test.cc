/*
 * Exercises the named-pipe layer end to end. A PipeServer creates one instance under a Windows
 * pipe name, clients find it with WaitNamedPipe and attach with PipeClient::Open, and the server
 * accepts with Connect. The two ends then exchange whole messages with Write, Read and Flush, and
 * Disconnect frees the instance for the next client. Failures are read back as Windows codes
 * through GetLastError. Most tests run inside a TempHost, whose pipe folder holds the socket file
 * each server creates. That is where the tests check file modes and leftovers of a dead owner.
 */
#include "platform/pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/testing/temp_host.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::TempHost;

// Pipe name used by most tests. Other tests look for its last component as a socket file in the
// host's pipe folder, and spell it in other letter case to reach the same instance.
constexpr const char* kPipe = "\\\\.\\pipe\\RemoteAdminScanPipe";

// Succeeds only when Write reports true and the count written equals the string length, so a
// partial write counts as a failure; the PipeServer overload below does the same.
bool WriteText(PipeClient& c, const std::string& text) {
  uint32_t n = 0;
  return c.Write(text.data(), static_cast<uint32_t>(text.size()), &n) && n == text.size();
}
bool WriteText(PipeServer& s, const std::string& text) {
  uint32_t n = 0;
  return s.Write(text.data(), static_cast<uint32_t>(text.size()), &n) && n == text.size();
}

// Reads one message of up to `capacity` bytes; "!<code>" on failure.
template <typename End>
std::string ReadText(End& end, uint32_t capacity = 1024) {
  // The buffer is sized to capacity so Read can fill it in place; only the first n bytes are
  // returned.
  std::string buf(capacity, '\0');
  uint32_t n = 0;
  // Read also returns false for a message longer than capacity, as the boundaries test shows, so
  // that case too comes back as "!" plus a code and the partial data is dropped.
  if (!end.Read(buf.data(), capacity, &n)) return "!" + std::to_string(GetLastError());
  return buf.substr(0, n);
}

// Runs `body` in a child process and returns its exit code.
template <typename F>
int RunChild(F body) {
  pid_t pid = fork();
  // The child leaves through _exit, so the parent's atexit handlers and static destructors,
  // gtest's included, do not run a second time in it.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no body here returns, so a crash fails the
  // comparison with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PipeTest, ServesClientsOneAfterAnotherOnTheSameInstance) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  // Three rounds on one Create show that Disconnect returns the instance to listening, so the same
  // server object accepts a fresh client each time.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The wait succeeds at once because the instance is free at the start of every round.
    ASSERT_TRUE(WaitNamedPipe(kPipe, 1000));
    PipeClient client;
    ASSERT_TRUE(client.Open(kPipe)) << GetLastError();
    // Connect comes after the client opened, so it finds a pending client rather than waiting for
    // one.
    ASSERT_TRUE(server.Connect());
    ASSERT_TRUE(WriteText(client, "request " + std::to_string(round)));
    EXPECT_EQ(ReadText(server), "request " + std::to_string(round));
    ASSERT_TRUE(client.Flush());  // everything was read: returns at once
    ASSERT_TRUE(WriteText(server, "reply"));
    EXPECT_EQ(ReadText(client), "reply");
    ASSERT_TRUE(server.Flush());
    // The client still holds its handle after Disconnect; the next checks use that stale client.
    ASSERT_TRUE(server.Disconnect());
    // The dropped client finds the connection ended both ways.
    EXPECT_EQ(ReadText(client), "!109");
    EXPECT_FALSE(WriteText(client, "late"));
    EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  }
}

TEST(PipeTest, ClientThatCameBeforeConnectIsServed) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  PipeClient client;
  ASSERT_TRUE(client.Open(kPipe));
  // The message is written before the server accepted; it is held and read after Connect.
  ASSERT_TRUE(WriteText(client, "early"));
  // While it waits for Connect the instance is taken.
  PipeClient other;
  EXPECT_FALSE(other.Open(kPipe));
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
  ASSERT_TRUE(server.Connect());
  EXPECT_EQ(ReadText(server), "early");
}

TEST(PipeTest, DisconnectDropsAClientNeverTaken) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  PipeClient dropped;
  ASSERT_TRUE(dropped.Open(kPipe));
  ASSERT_TRUE(WriteText(dropped, "lost"));
  // The pending client was never accepted through Connect; Disconnect drops it together with its
  // unread "lost".
  ASSERT_TRUE(server.Disconnect());
  EXPECT_EQ(ReadText(dropped), "!109");
  PipeClient next;
  // The freed instance takes a new Open before Connect, and the server then reads only the new
  // client's data.
  ASSERT_TRUE(next.Open(kPipe)) << GetLastError();
  ASSERT_TRUE(WriteText(next, "kept"));
  ASSERT_TRUE(server.Connect());
  EXPECT_EQ(ReadText(server), "kept");
}

// Clients racing for the one instance: every client that opens the pipe
// is served; the others are told it is busy and wait again.
TEST(PipeTest, RacingClientsAreEachServedOrToldBusy) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  // Single server thread: accept, read one request, echo it with a "re:" prefix, then block on a
  // second read that ends only when the client closes. Disconnect is called only after that, so no
  // reply is cut off.
  std::thread serve([&] {
    while (server.Connect()) {
      std::string request = ReadText(server);
      // A failed read yields text starting with '!'; no reply is sent then, and the client counts
      // the exchange as broken.
      if (request[0] != '!') WriteText(server, "re:" + request);
      ReadText(server);  // the client's close
      // The loop ends when Connect or Disconnect fails, which the Cancel after all clients joined
      // brings about.
      if (!server.Disconnect()) break;
    }
  });
  constexpr int kThreads = 4, kEach = 15;
  std::atomic<int> served{0}, broken{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      // i advances only after a successful Open, so each thread makes exactly kEach exchanges,
      // however many busy refusals it meets.
      for (int i = 0; i < kEach;) {
        // A failed wait ends the thread early, leaving served short of the total so the final
        // check fails.
        if (!WaitNamedPipe(kPipe, 10000)) return;
        PipeClient c;
        if (!c.Open(kPipe)) {
          // Busy means another thread took the instance between this thread's wait and its Open,
          // so the loop waits again; any other error ends the thread.
          if (GetLastError() != kErrorPipeBusy) return;
          continue;
        }
        std::string id = std::to_string(t) + "/" + std::to_string(i);
        if (WriteText(c, id) && ReadText(c) == "re:" + id) {
          ++served;
        } else {
          ++broken;
        }
        ++i;
      }
    });
  }
  for (auto& c : clients) c.join();
  // Every client has joined, so the server is blocked in Connect with nobody left, and Cancel
  // makes that Connect fail.
  server.Cancel();
  serve.join();
  EXPECT_EQ(broken.load(), 0);
  // 4 threads times 15 exchanges each gives 60 served.
  EXPECT_EQ(served.load(), kThreads * kEach);
}

TEST(PipeTest, ReadsKeepMessageBoundariesAndReturnLongOnesInParts) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  PipeClient client;
  ASSERT_TRUE(client.Open(kPipe));
  ASSERT_TRUE(server.Connect());
  // message is the length written, buffer the size passed to every Read, and reads the expected
  // outcome of each Read call in order.
  struct Case {
    uint32_t message;
    uint32_t buffer;
    std::vector<std::string> reads;  // each read's outcome, "234:" marks more data
  } cases[] = {
      {4, 260, {"ok:4"}},
      {260, 260, {"ok:260"}},
      {522, 260, {"234:260", "234:260", "ok:2"}},
      {300, 100, {"234:100", "234:100", "ok:100"}},
      {1, 1, {"ok:1"}},
  };
  // All messages are written first: reads must not join them.
  for (const auto& c : cases) {
    std::string msg(c.message, '\0');
    // The pattern is offset by the message length, so the five messages start at different letters
    // and a read that merged two of them fails the content check.
    for (uint32_t i = 0; i < c.message; ++i) msg[i] = static_cast<char>('a' + (i + c.message) % 26);
    ASSERT_TRUE(WriteText(client, msg));
  }
  // Worked case: the 522-byte message read with a 260-byte buffer arrives as 260, 260 and 2 bytes.
  // The first two Reads return false with more-data, and only the last returns true.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string expected(c.message, '\0');
    for (uint32_t i = 0; i < c.message; ++i) expected[i] = static_cast<char>('a' + (i + c.message) % 26);
    std::string got;
    for (const auto& want : c.reads) {
      std::string buf(c.buffer, '\0');
      uint32_t n = 0;
      bool ok = server.Read(buf.data(), c.buffer, &n);
      // A false Read with more-data still fills the buffer; n counts those bytes, and the rest
      // stays queued for the next Read.
      std::string outcome = ok ? "ok:" : (GetLastError() == kErrorMoreData ? "234:" : "fail:");
      EXPECT_EQ(outcome + std::to_string(n), want);
      got += buf.substr(0, n);
    }
    // The parts joined must equal the whole message, so no bytes were lost or taken from the next
    // message.
    EXPECT_EQ(got, expected);
  }
}

TEST(PipeTest, WaitAndOpenReportMissingAndBusyPipes) {
  TempHost th;
  // For a name no server created, both the wait and the Open report not found rather than busy.
  EXPECT_FALSE(WaitNamedPipe("\\\\.\\pipe\\Nobody", 1000));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  PipeClient client;
  EXPECT_FALSE(client.Open("\\\\.\\pipe\\Nobody"));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);

  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  ASSERT_TRUE(client.Open(kPipe));
  ASSERT_TRUE(server.Connect());
  auto start = std::chrono::steady_clock::now();
  // The only instance is connected, so the wait cannot succeed. It runs the full 80 ms before
  // reporting a timeout, and the elapsed-time check confirms it did not return early.
  EXPECT_FALSE(WaitNamedPipe(kPipe, 80));
  EXPECT_EQ(GetLastError(), kErrorSemTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
  PipeClient second;
  EXPECT_FALSE(second.Open(kPipe));
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
  // A failed Open leaves the client without a handle.
  EXPECT_FALSE(second.IsValid());
  // Names ignore case.
  EXPECT_FALSE(second.Open("\\\\.\\pipe\\remoteadminscanpipe"));
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
}

TEST(PipeTest, SecondClientWaitsUntilTheInstanceListensAgain) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  PipeClient first;
  ASSERT_TRUE(first.Open(kPipe));
  ASSERT_TRUE(server.Connect());

  std::atomic<bool> waited{false};
  std::string second_reply;
  // This thread blocks in WaitNamedPipe until the instance listens again; waited records that it
  // got past the wait.
  std::thread second([&] {
    PipeClient c;
    if (!WaitNamedPipe(kPipe, 10000)) return;
    waited = true;
    if (!c.Open(kPipe) || !WriteText(c, "second")) return;
    second_reply = ReadText(c);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // After 30 ms the first client still holds the instance, so the wait must not have returned yet.
  EXPECT_FALSE(waited.load());
  ASSERT_TRUE(WriteText(first, "first"));
  EXPECT_EQ(ReadText(server), "first");
  ASSERT_TRUE(server.Disconnect());
  // Disconnect frees the instance, which wakes the waiting thread; this Connect then accepts that
  // thread's client.
  ASSERT_TRUE(server.Connect());
  EXPECT_EQ(ReadText(server), "second");
  ASSERT_TRUE(WriteText(server, "served"));
  // Joined only after the reply was written, so second_reply is set by the time it is checked.
  second.join();
  EXPECT_TRUE(waited.load());
  EXPECT_EQ(second_reply, "served");
}

TEST(PipeTest, PeerCloseEndsTheConnectionWith109) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  {
    // A client that connects and closes without writing.
    PipeClient client;
    // The client's destructor closes it at the end of this block, before the server ever calls
    // Connect.
    ASSERT_TRUE(client.Open(kPipe));
  }
  // Connect still succeeds for a client that came and already left; the loss shows only on the
  // first read.
  ASSERT_TRUE(server.Connect());
  EXPECT_EQ(ReadText(server), "!109");
  EXPECT_FALSE(WriteText(server, "x"));
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  // Flush on the broken connection fails with the same code as Write.
  EXPECT_FALSE(server.Flush());
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  // Disconnect still succeeds after a lost client and readies the instance again.
  ASSERT_TRUE(server.Disconnect());

  // The server goes away after its last message: the client still reads it.
  PipeClient client;
  ASSERT_TRUE(client.Open(kPipe));
  ASSERT_TRUE(server.Connect());
  ASSERT_TRUE(WriteText(server, "Finished Uninstallation"));
  // Close removes the instance, yet the message written just before it stays readable by the
  // client.
  server.Close();
  EXPECT_EQ(ReadText(client), "Finished Uninstallation");
  EXPECT_EQ(ReadText(client), "!109");
  EXPECT_FALSE(WriteText(client, "x"));
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
  PipeClient after;
  // After Close the name no longer exists, so Open reports not found rather than busy.
  EXPECT_FALSE(after.Open(kPipe));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(PipeTest, UnreadRequestDoesNotHideTheServersReply) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  PipeClient client;
  ASSERT_TRUE(client.Open(kPipe));
  ASSERT_TRUE(server.Connect());
  // The server never reads this request. Its own reply and the close after it must still reach the
  // client, in that order.
  ASSERT_TRUE(WriteText(client, "never read"));
  ASSERT_TRUE(WriteText(server, "SUCCESS"));
  server.Close();
  EXPECT_EQ(ReadText(client), "SUCCESS");
  EXPECT_EQ(ReadText(client), "!109");
}

TEST(PipeTest, FlushWaitsUntilThePeerHasRead) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  PipeClient client;
  ASSERT_TRUE(client.Open(kPipe));
  ASSERT_TRUE(server.Connect());
  ASSERT_TRUE(WriteText(client, "request"));
  std::atomic<bool> flushed{false};
  // Flush blocks the writing side until the server has read the pending message.
  std::thread t([&] { flushed = client.Flush(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // 50 ms with nothing read on the server, so the Flush must still be blocked.
  EXPECT_FALSE(flushed.load());
  EXPECT_EQ(ReadText(server), "request");
  // The read above let Flush return; the join makes its result visible here.
  t.join();
  EXPECT_TRUE(flushed.load());
}

TEST(PipeTest, OneInstancePerNameAndLeftoversOfADeadOwnerDoNotCount) {
  TempHost th;
  PipeServer a, b;
  ASSERT_TRUE(a.Create(kPipe));
  // The same name in capitals is refused with busy, so instances are counted per name regardless
  // of letter case.
  EXPECT_FALSE(b.Create("\\\\.\\pipe\\REMOTEADMINSCANPIPE"));
  EXPECT_EQ(GetLastError(), kErrorPipeBusy);
  // Another process of the host is refused too.
  EXPECT_EQ(RunChild([] {
              PipeServer s;
              return !s.Create(kPipe) && GetLastError() == kErrorPipeBusy ? 0 : 1;
            }),
            0);
  a.Close();
  // After a's Close the name is free again, so b can create it.
  ASSERT_TRUE(b.Create(kPipe));
  b.Close();

  // An owner that dies without closing leaves its socket file behind.
  ASSERT_EQ(RunChild([] {
              // The object is never deleted, so no destructor runs; the child ends through _exit
              // in RunChild and the socket file stays behind.
              PipeServer* s = new PipeServer;  // never closed: the process just ends
              return s->Create(kPipe) ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(fs::exists(th.host().PipeDir() + "/RemoteAdminScanPipe"));
  // The file exists but has no live owner, so the name counts as missing for both the wait and
  // Open.
  EXPECT_FALSE(WaitNamedPipe(kPipe, 50));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  PipeClient client;
  EXPECT_FALSE(client.Open(kPipe));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // A new server may create the name over the leftover file, and clients reach it again.
  ASSERT_TRUE(a.Create(kPipe));
  ASSERT_TRUE(client.Open(kPipe));
}

TEST(PipeTest, ServesAClientInAnotherProcess) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  // The forked child connects as a client from another process. Its exit status reports whether it
  // got the expected reply.
  pid_t pid = fork();
  if (pid == 0) {
    PipeClient c;
    bool ok = WaitNamedPipe(kPipe, 5000) && c.Open(kPipe) && WriteText(c, "from child") &&
              ReadText(c) == "to child";
    _exit(ok ? 0 : 1);
  }
  ASSERT_TRUE(server.Connect());
  EXPECT_EQ(ReadText(server), "from child");
  EXPECT_TRUE(WriteText(server, "to child"));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PipeTest, SocketFilesAreForTheHostsOwnProgramsOnly) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  struct stat st {};
  ASSERT_EQ(stat((th.host().PipeDir() + "/RemoteAdminScanPipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The socket file is open to its owner only (0600), and the pipe folder is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(th.host().PipeDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Listening again after a client keeps the modes.
  PipeClient c;
  ASSERT_TRUE(c.Open(kPipe));
  ASSERT_TRUE(server.Connect());
  // Listening again after a client does not recreate the socket with different modes.
  ASSERT_TRUE(server.Disconnect());
  ASSERT_EQ(stat((th.host().PipeDir() + "/RemoteAdminScanPipe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PipeTest, RejectsNamesThatAreNoPipes) {
  TempHost th;
  struct Case {
    const char* name;
    uint32_t error;
  } cases[] = {
      {"C:\\WINDOWS\\x", kErrorInvalidName},
      {"\\\\.\\pipe\\a/b", kErrorInvalidName},
      {"\\\\.\\pipe\\..", kErrorInvalidName},
      {"\\\\PC2\\pipe\\X", kErrorInvalidName},  // servers create local pipes only
  };
  // Each name fails Create with invalid name: a path outside the pipe namespace, a slash in the
  // pipe name, ".." as the pipe name, and a server part other than ".".
  for (const auto& c : cases) {
    PipeServer s;
    EXPECT_FALSE(s.Create(c.name)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  PipeServer s;
  // A 300-character pipe name is refused with a range error rather than invalid name.
  EXPECT_FALSE(s.Create("\\\\.\\pipe\\" + std::string(300, 'x')));
  EXPECT_EQ(GetLastError(), kErrorFilenameExcedRange);
}

TEST(PipeTest, WorksUnderAHostRootLongerThanASocketPath) {
  testing::TempDir dir;
  // A 90-character folder in the root makes paths under it longer than a Linux socket path may be
  // (108 bytes in sun_path); Create, wait and Open must still work.
  std::string root = dir.path() + "/" + std::string(90, 'r') + "/host";
  std::string error;
  ASSERT_TRUE(Host::Create(root, HostOptions(), &error)) << error;
  auto host = Host::Load(root, &error);
  ASSERT_TRUE(host) << error;
  // ScopedHost makes this host current for the pipe calls that follow, in place of a TempHost.
  ScopedHost scope(host.get());
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe)) << GetLastError();
  ASSERT_TRUE(WaitNamedPipe(kPipe, 1000));
  PipeClient client;
  ASSERT_TRUE(client.Open(kPipe)) << GetLastError();
  ASSERT_TRUE(server.Connect());
  ASSERT_TRUE(WriteText(client, "long"));
  EXPECT_EQ(ReadText(server), "long");
}

TEST(PipeTest, CancelStopsABlockedServer) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  uint32_t error = 0;
  bool connected = true;
  // Connect blocks with no client; after 20 ms, Cancel from the main thread ends it with the
  // aborted code.
  std::thread t([&] {
    connected = server.Connect();
    error = GetLastError();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.Cancel();
  t.join();
  EXPECT_FALSE(connected);
  EXPECT_EQ(error, kErrorOperationAborted);

  // A read blocked on a connected client is stopped the same way.
  PipeServer busy;
  ASSERT_TRUE(busy.Create("\\\\.\\pipe\\Other"));
  PipeClient client;
  ASSERT_TRUE(client.Open("\\\\.\\pipe\\Other"));
  ASSERT_TRUE(busy.Connect());
  std::string result;
  // The read blocks because the client sends nothing. The same Cancel ends it, and ReadText turns
  // that failure into "!" plus the code.
  std::thread r([&] { result = ReadText(busy); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  busy.Cancel();
  r.join();
  EXPECT_EQ(result, "!995");
}

// A connector that reaches "\\HOST\pipe\X" through this host's own pipes,
// as a relay does on the far side.
class LoopbackConnector : public RemotePipeConnector {
 public:
  // Records the host part and waits on the local pipe of the same name, so a server on this host
  // answers for the remote name.
  bool Wait(const std::string& host, const std::string& pipe_name, uint32_t timeout_ms) override {
    last_host = host;
    return WaitNamedPipe("\\\\.\\pipe\\" + pipe_name, timeout_ms);
  }
  // Opens the local pipe and wraps the client in Forward; returns nullptr when the local Open
  // fails.
  std::unique_ptr<PipeConnection> Open(const std::string& host, const std::string& pipe_name) override {
    last_host = host;
    PipeClient local;
    if (!local.Open("\\\\.\\pipe\\" + pipe_name)) return nullptr;
    return std::make_unique<Forward>(std::move(local));
  }
  // Host part of the last remote name passed to Wait or Open, read back by the test.
  std::string last_host;

 private:
  // Passes each PipeConnection call straight on to the local PipeClient it owns.
  struct Forward : PipeConnection {
    explicit Forward(PipeClient c) : client(std::move(c)) {}
    bool Read(void* b, uint32_t s, uint32_t* r) override { return client.Read(b, s, r); }
    void Cancel() override { client.Cancel(); }
    bool Write(const void* d, uint32_t s, uint32_t* w) override { return client.Write(d, s, w); }
    bool Flush() override { return client.Flush(); }
    PipeClient client;
  };
};

TEST(PipeTest, ClientCancelEndsABlockedReadFromAnotherThread) {
  TempHost th;
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  PipeClient client;
  ASSERT_TRUE(client.Open(kPipe));
  ASSERT_TRUE(server.Connect());
  bool read_ok = true;
  uint32_t error = 0;
  // The read blocks because the server writes nothing; Cancel from the main thread ends it with
  // the aborted code.
  std::thread reader([&] {
    char buffer[16];
    uint32_t got = 0;
    read_ok = client.Read(buffer, sizeof buffer, &got);
    error = GetLastError();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  client.Cancel();
  reader.join();
  EXPECT_FALSE(read_ok);
  EXPECT_EQ(error, kErrorOperationAborted);
  // The connection stays unusable; the server sees the client gone.
  uint32_t written = 0;
  EXPECT_FALSE(client.Write("x", 1, &written));
  // The server's pending read ends with the broken-pipe code, so Cancel ended the whole
  // connection, not only the read.
  EXPECT_EQ(ReadText(server), "!" + std::to_string(kErrorBrokenPipe));
}

TEST(PipeTest, RemoteNamesGoThroughTheRegisteredConnector) {
  TempHost th;
  const char* remote = "\\\\PC2\\pipe\\RemoteAdminScanPipe";
  PipeClient client;
  // With no connector registered, a name with a server part other than "." fails with bad net path
  // for both wait and open.
  EXPECT_FALSE(WaitNamedPipe(remote, 10));
  EXPECT_EQ(GetLastError(), kErrorBadNetPath);
  EXPECT_FALSE(client.Open(remote));
  EXPECT_EQ(GetLastError(), kErrorBadNetPath);

  LoopbackConnector connector;
  // From now on remote names go through the connector, whose Wait and Open receive the host "PC2"
  // and the bare pipe name.
  RegisterRemotePipeConnector(&connector);
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  EXPECT_TRUE(WaitNamedPipe(remote, 1000));
  ASSERT_TRUE(client.Open(remote));
  EXPECT_EQ(connector.last_host, "PC2");
  ASSERT_TRUE(server.Connect());
  ASSERT_TRUE(WriteText(client, "over the relay"));
  EXPECT_EQ(ReadText(server), "over the relay");
  // Unregistered because the connector is a local that goes out of scope at the end of this test.
  RegisterRemotePipeConnector(nullptr);
}

TEST(PipeTest, FileOpenOnAPipeNameIsAPipeClient) {
  TempHost th;
  File file;
  // Before a server exists, File::Open on a pipe name fails with not found, as a PipeClient Open
  // would.
  EXPECT_FALSE(file.Open(kPipe, kGenericRead | kGenericWrite, kShareNone, kOpenExisting));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  ASSERT_TRUE(file.Open(kPipe, kGenericRead | kGenericWrite, kShareNone, kOpenExisting))
      << GetLastError();
  ASSERT_TRUE(server.Connect());
  uint32_t n = 0;
  // Four zero bytes arrive as one message of that length; zeros inside a message do not end it.
  ASSERT_TRUE(file.Write("\0\0\0\0", 4, &n));
  EXPECT_EQ(ReadText(server), std::string(4, '\0'));
  ASSERT_TRUE(WriteText(server, "Same Versions"));
  char reply[260];
  ASSERT_TRUE(file.Read(reply, sizeof reply, &n));
  EXPECT_EQ(std::string(reply, n), "Same Versions");
  // Seek is refused on a pipe handle.
  EXPECT_FALSE(file.Seek(0, kSeekBegin));
}

}  // namespace
}  // namespace platform
