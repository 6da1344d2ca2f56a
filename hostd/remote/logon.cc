/*
 * Check runs the slow VerifyPassword against the stored hash, or against the dummy record. Once a
 * password is proven, it stores a keyed SHA-256 digest of name and password with the stored hash,
 * so a later logon with the same password and an unchanged stored hash skips the slow hash.
 * LogonThrottle keeps per-peer and per-account failure tracks under its mutex. Admit is called
 * before an attempt is checked, to reserve its turn, and Record after it, to count the outcome. A
 * successful logon makes the (peer, account) pair trusted, and Admit then ignores the account's
 * track for that peer.
 */
#include "hostd/remote/logon.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "platform/strings.h"

namespace hostd::remote {
namespace {

// Bounds the memory a flood of made-up names or addresses can take.
constexpr size_t kMaxTracked = 4096;

// Returns 2 * bytes hex digits, so 16 random bytes give 32 characters.
std::string RandomHex(size_t bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace

LogonChecker::LogonChecker() {
  // A fresh key for each LogonChecker, so its cached digests match nothing computed by another
  // instance.
  RAND_bytes(key_, sizeof key_);
  // Shaped like a real record so that checking it costs what a real one
  // does; no password can match its random hash.
  dummy_hash_ = "pbkdf2-sha256$" + std::to_string(kDefaultHashIterations) + "$" + RandomHex(16) +
                "$" + RandomHex(32);
}

std::string LogonChecker::KeyedDigest(const std::string& account, const std::string& password) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  // The NUL separates the lower-case name from the password in the hashed material.
  std::string material = platform::ToLowerAscii(account) + '\0' + password;
  EVP_Digest(material.data(), material.size(), digest, &dlen, EVP_sha256(), nullptr);
  std::string keyed(reinterpret_cast<const char*>(key_), sizeof key_);
  keyed.append(reinterpret_cast<char*>(digest), dlen);
  // The second SHA-256 covers key_ followed by the first digest, so the result cannot be
  // reproduced without the key.
  EVP_Digest(keyed.data(), keyed.size(), digest, &dlen, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), dlen);
}

std::optional<Account> LogonChecker::Check(const AccountsFile& accounts, const std::string& name,
                                           const std::string& password) {
  const Account* account = accounts.Find(name);
  // An account with an empty hash is refused like an unknown name, after one slow hash whose
  // result is ignored.
  if (!account || account->password_hash.empty()) {
    ++slow_hashes_;
    VerifyPassword(password, dummy_hash_);
    return std::nullopt;
  }
  std::string key = platform::ToLowerAscii(account->name);
  std::string digest = KeyedDigest(account->name, password);
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = cache_.find(key);
    // A hit needs the stored hash to be unchanged, so a new password in the accounts file makes
    // old entries useless. The digests are compared in constant time. A hit returns without a slow
    // hash and is not counted.
    if (it != cache_.end() && it->second.first == account->password_hash &&
        it->second.second.size() == digest.size() &&
        CRYPTO_memcmp(it->second.second.data(), digest.data(), digest.size()) == 0) {
      return *account;
    }
  }
  // The mutex is not held here, so slow checks of different logons run in parallel.
  ++slow_hashes_;
  if (!VerifyPassword(password, account->password_hash)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mu_);
  // Only a proven password updates the cache; a wrong guess leaves an earlier entry in place.
  cache_[key] = {account->password_hash, digest};
  return *account;
}

LogonThrottle::LogonThrottle(uint32_t base_ms, uint32_t max_ms, uint32_t free_failures,
                             std::chrono::milliseconds forget_after)
    : base_ms_(base_ms), max_ms_(std::max(base_ms, max_ms)), free_failures_(free_failures),
      forget_after_(forget_after) {}

LogonThrottle::Clock::duration LogonThrottle::Backoff(uint32_t failures) const {
  // Below free_failures, or with a zero base, there is no delay.
  if (failures < free_failures_ || base_ms_ == 0) return Clock::duration::zero();
  uint32_t doublings = std::min<uint32_t>(failures - free_failures_, 20);
  // With base 500 ms and 3 free failures, failure counts 3, 4 and 5 give 500, 1000 and 2000 ms, up
  // to max_ms_. At most 20 doublings keep the shift within 64 bits.
  uint64_t ms = std::min<uint64_t>(static_cast<uint64_t>(base_ms_) << doublings, max_ms_);
  return std::chrono::milliseconds(ms);
}

LogonThrottle::Track& LogonThrottle::Get(std::map<std::string, Track>& m, const std::string& key,
                                         Clock::time_point now) {
  // Only a new key in a full map triggers a sweep. An entry is stale when it delays nothing now
  // and its last failure is older than forget_after_.
  if (m.size() >= kMaxTracked && m.find(key) == m.end()) {
    // Drop what no longer holds anyone back.
    for (auto it = m.begin(); it != m.end();) {
      bool stale = it->second.next <= now && now - it->second.last_failure > forget_after_;
      it = stale ? m.erase(it) : std::next(it);
    }
    // If nothing was stale, the entry first in key order is evicted.
    if (m.size() >= kMaxTracked) m.erase(m.begin());
  }
  Track& t = m[key];
  // A quiet spell longer than forget_after_ clears the count of failures.
  if (t.failures > 0 && now - t.last_failure > forget_after_) t.failures = 0;
  return t;
}

LogonThrottle::Clock::time_point LogonThrottle::Admit(const std::string& peer, const std::string& account,
                                                      Clock::time_point now) {
  std::string lower = platform::ToLowerAscii(account);
  std::lock_guard<std::mutex> lock(mu_);
  // Every returned turn lies between now and now + max_ms_.
  const Clock::time_point cap = now + std::chrono::milliseconds(max_ms_);
  bool trusted = trusted_.count({peer, lower}) != 0;
  Track& p = Get(peers_, peer, now);
  Clock::time_point start = std::max(now, p.next);
  Track* a = nullptr;
  // For a trusted pair the account's track is neither consulted nor advanced.
  if (!trusted) {
    a = &Get(accounts_, lower, now);
    start = std::max(start, a->next);
  }
  start = std::min(start, cap);
  // The next attempt waits behind this one as if it failed too.
  p.next = std::min(start + Backoff(p.failures), cap);
  if (a) a->next = std::min(start + Backoff(a->failures), cap);
  return start;
}

void LogonThrottle::Record(const std::string& peer, const std::string& account, bool ok,
                           Clock::time_point now) {
  std::string lower = platform::ToLowerAscii(account);
  std::lock_guard<std::mutex> lock(mu_);
  Track& p = Get(peers_, peer, now);
  if (ok) {
    // Success resets only the peer's track; the failures counted against the account stay.
    p.failures = 0;
    p.next = now;
    // When the trusted set is full it is emptied whole.
    if (trusted_.size() >= kMaxTracked) trusted_.clear();
    trusted_.insert({peer, lower});
    return;
  }
  // A failure counts against both the peer and the account, even for a trusted pair.
  ++p.failures;
  p.last_failure = now;
  Track& a = Get(accounts_, lower, now);
  ++a.failures;
  a.last_failure = now;
}

}  // namespace hostd::remote
