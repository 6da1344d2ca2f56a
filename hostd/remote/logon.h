// Checking remote logons against the host's accounts.
//
// LogonChecker answers "is this the password of this account", keeping the
// cost of the answer the same whoever asks: an unknown name, or an account
// without a password, is checked against a made-up record with the same
// slow hash, so the time of a refusal does not tell which names exist. A
// logon that has once been proven with the slow hash is remembered (a keyed
// digest of the password, never the password) so that repeated logons of
// the same user skip it.
//
// LogonThrottle slows guessing: every peer address and every account
// collects failures, and after a few of them each further attempt for that
// peer or account waits its turn, longer the more failures there were (up to
// a cap). A peer that has logged on as an account before is not held back
// by the failures others cause on that account, so a stranger can delay but
// never lock out the real administrator.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "hostd/remote/accounts.h"

namespace hostd::remote {

class LogonChecker {
 public:
  LogonChecker();

  // The account named `name` (without regard to case) when `password` is
  // its password; nothing otherwise.
  std::optional<Account> Check(const AccountsFile& accounts, const std::string& name,
                               const std::string& password);
  // How many slow hashes were computed so far.
  uint64_t slow_hashes() const { return slow_hashes_.load(); }

 private:
  std::string KeyedDigest(const std::string& account, const std::string& password) const;

  unsigned char key_[32];
  std::string dummy_hash_;
  std::atomic<uint64_t> slow_hashes_{0};
  std::mutex mu_;
  // By lower-case user: the stored hash the logon was proven against and
  // the keyed digest of its password.
  std::map<std::string, std::pair<std::string, std::string>> cache_;
};

class LogonThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Failures beyond `free_failures` (per peer or account, within
  // `forget_after` of each other) make the next attempt wait `base_ms`,
  // doubled for each further failure, never more than `max_ms`.
  LogonThrottle(uint32_t base_ms, uint32_t max_ms, uint32_t free_failures = 3,
                std::chrono::milliseconds forget_after = std::chrono::minutes(10));

  // Reserves the turn of an attempt for `account` from `peer` and returns
  // when it may be checked (never before `now`, never later than the cap
  // after it).
  Clock::time_point Admit(const std::string& peer, const std::string& account, Clock::time_point now);
  // Records the outcome of an attempt.
  void Record(const std::string& peer, const std::string& account, bool ok, Clock::time_point now);

 private:
  struct Track {
    uint32_t failures = 0;
    Clock::time_point last_failure;
    Clock::time_point next;
  };
  Clock::duration Backoff(uint32_t failures) const;
  Track& Get(std::map<std::string, Track>& m, const std::string& key, Clock::time_point now);

  const uint32_t base_ms_, max_ms_, free_failures_;
  const std::chrono::milliseconds forget_after_;
  std::mutex mu_;
  std::map<std::string, Track> peers_, accounts_;
  std::set<std::pair<std::string, std::string>> trusted_;  // (peer, lower-case account)
};

}  // namespace hostd::remote
