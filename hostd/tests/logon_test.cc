// Logon checks: the cost of a refusal does not depend on whether the name
// exists, and repeated failures slow the next guesses of that peer or for
// that account without locking out the account's real owner.
#include <gtest/gtest.h>

#include "hostd/remote/accounts.h"
#include "hostd/remote/logon.h"

namespace {
using hostd::remote::LogonChecker;
using hostd::remote::LogonThrottle;
using Clock = LogonThrottle::Clock;
using std::chrono::milliseconds;

TEST(LogonCheckerTest, UnknownNamesCostTheSameSlowHash) {
  hostd::AccountsFile accounts;
  accounts.Put({"Administrator", {"Administrators"}, hostd::HashPassword("pw", 1000)});
  accounts.Put({"Guest", {"Guests"}, ""});
  LogonChecker checker;
  struct Case {
    const char* name;
    const char* password;
    bool ok;
    uint64_t slow_hashes;
  };
  const Case cases[] = {
      {"nobody", "pw", false, 1},        // no such account: a made-up record is checked
      {"Guest", "", false, 1},           // no password: the same
      {"Administrator", "bad", false, 1},
      {"administrator", "pw", true, 1},  // proven once with the slow hash...
      {"ADMINISTRATOR", "pw", true, 0},  // ...then remembered
      {"Administrator", "bad", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    uint64_t before = checker.slow_hashes();
    auto account = checker.Check(accounts, c.name, c.password);
    EXPECT_EQ(account.has_value(), c.ok);
    if (account) {
      EXPECT_EQ(account->name, "Administrator");
    }
    EXPECT_EQ(checker.slow_hashes() - before, c.slow_hashes);
  }
}

TEST(LogonThrottleTest, FailuresSlowTheNextGuessesUpToTheCap) {
  LogonThrottle throttle(100, 1000, 2);
  Clock::time_point t0 = Clock::now();
  auto wait = [&](const char* peer, const char* account) {
    return std::chrono::duration_cast<milliseconds>(throttle.Admit(peer, account, t0) - t0).count();
  };
  // The first guesses go at once, however many sessions make them.
  EXPECT_EQ(wait("10.0.0.5", "Administrator"), 0);
  throttle.Record("10.0.0.5", "Administrator", false, t0);
  EXPECT_EQ(wait("10.0.0.5", "Administrator"), 0);
  throttle.Record("10.0.0.5", "Administrator", false, t0);
  // Then each attempt waits its turn behind the one before: 100, 200, 400...
  EXPECT_EQ(wait("10.0.0.5", "Administrator"), 0);
  EXPECT_EQ(wait("10.0.0.5", "Administrator"), 100);
  EXPECT_EQ(wait("10.0.0.5", "Administrator"), 200);
  for (int i = 0; i < 6; ++i) throttle.Record("10.0.0.5", "Administrator", false, t0);
  // ...never beyond the cap, also for many sessions at once.
  for (int i = 0; i < 20; ++i) EXPECT_LE(wait("10.0.0.5", "Administrator"), 1000);
  EXPECT_EQ(wait("10.0.0.5", "Administrator"), 1000);
  // Another account from the same peer waits too (the peer is guessing).
  EXPECT_GT(wait("10.0.0.5", "bob"), 0);
  // Another peer guessing the same account is held back by the account.
  EXPECT_GT(wait("10.0.0.6", "Administrator"), 0);
  // Failures are forgotten after a while.
  Clock::time_point later = t0 + std::chrono::minutes(11);
  EXPECT_EQ(throttle.Admit("10.0.0.5", "bob", later), later);
}

TEST(LogonThrottleTest, StrangerCannotHoldBackTheRealAdministrator) {
  LogonThrottle throttle(100, 30000, 1);
  Clock::time_point t0 = Clock::now();
  // The administrator has logged on from the console before.
  EXPECT_EQ(throttle.Admit("10.0.0.1", "Administrator", t0), t0);
  throttle.Record("10.0.0.1", "Administrator", true, t0);
  // A stranger guesses that account many times.
  for (int i = 0; i < 50; ++i) {
    throttle.Admit("10.6.6.6", "Administrator", t0);
    throttle.Record("10.6.6.6", "Administrator", false, t0);
  }
  EXPECT_GT(throttle.Admit("10.6.6.6", "Administrator", t0), t0);
  // The console's logon is not delayed; one from a new place is, but only
  // up to the cap.
  EXPECT_EQ(throttle.Admit("10.0.0.1", "administrator", t0), t0);
  EXPECT_LE(throttle.Admit("10.0.0.2", "Administrator", t0), t0 + milliseconds(30000));
  // A peer's own success ends its back-off.
  throttle.Record("10.6.6.6", "Guest", true, t0);
  EXPECT_EQ(throttle.Admit("10.6.6.6", "Guest", t0), t0);
}

}  // namespace
