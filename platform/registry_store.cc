/*
 * Keeps the registry in a SQLite file as two tables: keys, a tree of rows linked by parent id with
 * names compared without case, and vals, keyed by key id and name. RegistryConnection owns one
 * connection with its prepared statements and performs each operation as one statement or one
 * IMMEDIATE transaction. Because handles hold bare key ids, operations recheck that the key still
 * exists. RegistryStore is created once per host, pools connections, and lends one out for each
 * call through With; connections inherited across fork() are dropped. It also maps a change
 * counter shared by every process, which lets enumeration cursors read ahead in blocks and read
 * again after any commit. Open must succeed before a connection serves any other call.
 */
#include "platform/internal/registry_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/error.h"

namespace platform {
namespace {

constexpr int kSchemaVersion = 1;
// A connection waits up to this long for another's lock; a still-busy result then maps to
// kErrorRegistryIoFailed through Code's default case.
constexpr int kBusyTimeoutMs = 10000;
// Host extension key; GetOrCreateExtension under it yields one store per host.
constexpr char kExtensionKey[] = "platform.registry";
// Enumeration reads ahead this many items, or values up to this many bytes
// of data (at least one item).
constexpr int kEnumBlockItems = 256;
// The byte check comes before each read, so a block can exceed this by the data of its last value.
constexpr size_t kEnumBlockBytes = 256 * 1024;

// Bumped in every child after fork(), so that a store notices it was
// inherited and opens a connection of its own instead of sharing the
// parent's SQLite state.
std::atomic<uint64_t> g_fork_generation{0};
// Registered as the atfork child handler; the parent's count is unchanged.
void OnForkChild() { g_fork_generation.fetch_add(1); }
// Makes the handler register once per process however many stores are built.
std::once_flag g_atfork_once;

// Indexes into kSqlText and stmts_. The first three must stay first because Open prepares them
// before the schema exists.
enum Sql : int {
  kBegin,
  kCommit,
  kRollback,
  kKeyExists,
  kChild,
  kInsertKey,
  kGetValue,
  kUpsertValue,
  kDeleteValue,
  kHasChildren,
  kDeleteKeyRow,
  kDeleteKeyValues,
  kDeleteTreeValues,
  kDeleteTreeKeys,
  kDeleteSubtreeValues,
  kDeleteSubtreeKeys,
  kEnumValue,
  kEnumKey,
  kCountKeys,
  kCountValues,
  kEnumValueAfter,
  kEnumKeyAfter,
  kSqlCount,
};

// ?1 is always the key or parent id. In the offset enumerations ?2 is the offset and ?3 the limit;
// in the After forms ?2 is the last order id already read. The tree deletes gather the key and all
// its descendants through a recursive query, while the subtree forms start at the children and
// delete the key's own values as well.
const char* const kSqlText[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT id, name FROM keys WHERE parent = ?1 AND name = ?2",
    "INSERT INTO keys(parent, name) VALUES(?1, ?2)",
    "SELECT type, data, name FROM vals WHERE key = ?1 AND name = ?2",
    "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
    "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND name = ?2",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = "
    "t.id) "
    "DELETE FROM vals WHERE key IN (SELECT id FROM t)",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = "
    "t.id) "
    "DELETE FROM keys WHERE id IN (SELECT id FROM t)",
    "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1 "
    "UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
    "DELETE FROM vals WHERE key IN (SELECT id FROM t) OR key = ?1",
    "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1 "
    "UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
    "DELETE FROM keys WHERE id IN (SELECT id FROM t)",
    "SELECT name, type, data, rowid FROM vals WHERE key = ?1 ORDER BY rowid LIMIT ?3 OFFSET ?2",
    "SELECT name, id FROM keys WHERE parent = ?1 ORDER BY id LIMIT ?3 OFFSET ?2",
    "SELECT count(*) FROM keys WHERE parent = ?1",
    "SELECT count(*) FROM vals WHERE key = ?1",
    "SELECT name, type, data, rowid FROM vals WHERE key = ?1 AND rowid > ?2 ORDER BY rowid LIMIT ?3",
    "SELECT name, id FROM keys WHERE parent = ?1 AND id > ?2 ORDER BY id LIMIT ?3",
};
// Keeps the text table and the enum the same length.
static_assert(sizeof(kSqlText) / sizeof(kSqlText[0]) == kSqlCount);

// NOCASE folds ASCII letters only, which is how Windows compares key and
// value names of single-byte texts.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE(parent, name));"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, name));"
    "CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key);";

// Resets a statement when the scope ends, so that it holds no read
// transaction open between calls.
class Reset {
 public:
  // The statement stays owned by the connection; this object only resets it.
  explicit Reset(sqlite3_stmt* st) : st_(st) {}
  // Clearing bindings also drops the SQLITE_STATIC text pointers bound by BindText, which point
  // into callers' strings that will not outlive the scope.
  ~Reset() {
    if (st_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }

 private:
  sqlite3_stmt* st_;
};

// SQLITE_STATIC makes SQLite keep the caller's pointer, so `s` must stay alive until the statement
// is reset, which the callers' Reset objects ensure.
void BindText(sqlite3_stmt* st, int i, std::string_view s) {
  // A null pointer would bind SQL NULL; names are never NULL.
  sqlite3_bind_text(st, i, s.data() ? s.data() : "", static_cast<int>(s.size()), SQLITE_STATIC);
}

// Copies the bytes because SQLite's pointer is invalid after the next step or reset. A NULL column
// gives "".
std::string ColumnText(sqlite3_stmt* st, int i) {
  const unsigned char* p = sqlite3_column_text(st, i);
  int n = sqlite3_column_bytes(st, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

}  // namespace

// One SQLite connection with its prepared statements, used by one thread
// at a time (the store lends it out). Each operation below is one
// statement or one transaction.
class RegistryConnection {
 public:
  // Parent id given to the two hive root rows.
  static constexpr int64_t kNoKey = RegistryStore::kNoKey;

  RegistryConnection() = default;
  // sqlite3_finalize on a null entry is a no-op, so this works after a partly failed Open.
  ~RegistryConnection() {
    for (auto* st : stmts_) sqlite3_finalize(st);
    if (db_) sqlite3_close(db_);
  }
  RegistryConnection(const RegistryConnection&) = delete;
  RegistryConnection& operator=(const RegistryConnection&) = delete;

  // Opens the file, creating the schema and the standard keys as needed.
  uint32_t Open(const std::string& file, const std::vector<std::string>& user_sids);

  uint32_t HiveId(bool users, int64_t* id);
  uint32_t Walk(int64_t start, const std::vector<std::string_view>& parts, bool create, int64_t* id,
                std::string* path, bool* created);
  uint32_t KeyExists(int64_t key);
  uint32_t QueryValue(int64_t key, std::string_view name, uint32_t* type, void* data,
                      uint32_t* size);
  uint32_t ReadValue(int64_t key, std::string_view name, std::string* stored, uint32_t* type,
                     std::vector<uint8_t>* data);
  uint32_t SetValue(int64_t key, std::string_view name, uint32_t type, const void* data,
                    uint32_t size);
  uint32_t DeleteValue(int64_t key, std::string_view name);
  uint32_t DeleteKey(int64_t start, const std::vector<std::string_view>& parts);
  uint32_t DeleteTree(int64_t start, const std::vector<std::string_view>& parts);
  // Reads up to `limit` consecutive items of `key` (values or subkeys) in
  // creation order: after the item whose order id is `after` when
  // `follow`, else from index `index`. `*complete` tells whether they reach
  // the last item. 259 when there is none, 1018 when the key is gone.
  uint32_t ReadEnumBlock(bool values, int64_t key, bool follow, int64_t after, uint32_t index,
                         int limit, std::vector<EnumCursor::Item>* items, bool* complete);
  uint32_t QueryInfo(int64_t key, uint32_t* subkeys, uint32_t* values);
  // The shared change counter moved after each commit (may be null).
  void set_change_counter(uint64_t* counter) { changes_ = counter; }

 private:
  sqlite3_stmt* Stmt(Sql which);
  uint32_t Code(int rc) const;
  uint32_t KeyExistsLocked(int64_t key);
  uint32_t ChildLocked(int64_t parent, std::string_view name, int64_t* id, std::string* stored);
  uint32_t WalkLocked(int64_t start, const std::vector<std::string_view>& parts, bool create,
                      int64_t* id, std::string* path, bool* created);
  // Runs `body` (returning an error code) inside one IMMEDIATE
  // transaction: committed when it returns success, rolled back otherwise
  // or when the commit fails. The code of the first failure is returned.
  template <typename Body>
  uint32_t InTransaction(Body&& body);
  void Rollback();
  // Runs a prepared statement that returns no rows.
  uint32_t Exec(sqlite3_stmt* st);

  // Opened with SQLITE_OPEN_NOMUTEX, so SQLite does not serialise calls on it; the store's lending
  // keeps it to one thread at a time.
  sqlite3* db_ = nullptr;
  // Points into the store's shared mapping, or is null when the mapping failed.
  uint64_t* changes_ = nullptr;
  sqlite3_stmt* stmts_[kSqlCount] = {};
  // Ids of the two hive roots; they stay 0 until Open commits, and WalkLocked skips the existence
  // check for them.
  int64_t machine_id_ = 0;
  int64_t users_id_ = 0;
};

uint32_t RegistryConnection::Code(int rc) const {
  // Masking keeps only the primary result code, which also covers the extended codes turned off in
  // Open.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kErrorSuccess;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kErrorRegistryCorrupt;
    case SQLITE_FULL:
      return kErrorDiskFull;
    case SQLITE_NOMEM:
      return kErrorOutOfMemory;
    default:
      return kErrorRegistryIoFailed;
  }
}

uint32_t RegistryConnection::Open(const std::string& file,
                                  const std::vector<std::string>& user_sids) {
  // No mutex inside SQLite; see db_.
  int rc =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return Code(rc);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Keeps plain result codes so Code's switch and the rc comparisons match.
  sqlite3_extended_result_codes(db_, 0);
  // WAL lets readers run beside a writer; NORMAL syncing keeps every
  // committed transaction across a killed process (only a power loss may
  // drop the last ones), at a fraction of the cost of FULL.
  rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                    nullptr);
  if (rc != SQLITE_OK) return Code(rc);

  // The transaction statements need no schema; the others are prepared
  // once the schema is there, inside the transaction that makes it.
  auto prepare = [&](int from, int to) -> uint32_t {
    for (int i = from; i < to; ++i) {
      int prc =
          sqlite3_prepare_v3(db_, kSqlText[i], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[i], nullptr);
      if (prc != SQLITE_OK) return Code(prc);
    }
    return kErrorSuccess;
  };
  static_assert(kBegin == 0 && kCommit == 1 && kRollback == 2);
  // BEGIN, COMMIT and ROLLBACK are prepared first so InTransaction can run the schema setup
  // itself.
  uint32_t code = prepare(kBegin, kRollback + 1);
  if (code != kErrorSuccess) return code;
  int64_t ids[2] = {0, 0};
  code = InTransaction([&]() -> uint32_t {
    int version = 0;
    {
      sqlite3_stmt* st = nullptr;
      // A one-off statement, finalised at once, since it is used only here.
      int prc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr);
      if (prc != SQLITE_OK) return Code(prc);
      if (sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int(st, 0);
      sqlite3_finalize(st);
    }
    if (version > kSchemaVersion) return kErrorBadDbFormat;
    if (version < kSchemaVersion) {
      // IF NOT EXISTS makes this harmless over an existing file. AUTOINCREMENT keeps SQLite from
      // reusing ids of deleted keys, so a stale handle id cannot come to name a newer key, and ids
      // rise in creation order for enumeration.
      int prc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
      if (prc == SQLITE_OK)
        prc = sqlite3_exec(db_, "PRAGMA user_version=1", nullptr, nullptr, nullptr);
      if (prc != SQLITE_OK) return Code(prc);
    }
    // These statements name the tables, so they can only be prepared after the schema exists.
    uint32_t step = prepare(kRollback + 1, kSqlCount);
    if (step != kErrorSuccess) return step;
    // The hive roots and the keys every Windows machine has, among them the
    // targets of the HKCR and HKCC views and one hive per known account.
    const char* hives[2] = {"HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    bool created = false;
    std::string path;
    for (int i = 0; i < 2; ++i) {
      // Each hive root is found if present, else inserted under kNoKey, so every connection agrees
      // on the same two ids.
      step = WalkLocked(kNoKey, {hives[i]}, true, &ids[i], &path, &created);
      if (step != kErrorSuccess) return step;
    }
    std::vector<std::pair<int64_t, std::vector<std::string_view>>> seeds = {
        {ids[0], {"SOFTWARE", "Classes"}},
        {ids[0], {"SYSTEM", "CurrentControlSet", "Hardware Profiles", "Current"}},
        {ids[1], {".DEFAULT"}},
        {ids[1], {"S-1-5-18"}},
    };
    for (const auto& sid : user_sids)
      if (!sid.empty()) seeds.push_back({ids[1], {sid}});
    for (const auto& [start, parts] : seeds) {
      int64_t id = 0;
      step = WalkLocked(start, parts, true, &id, &path, &created);
      if (step != kErrorSuccess) return step;
    }
    return kErrorSuccess;
  });
  // A failed Open leaves db_ and any statements for the destructor to release.
  if (code != kErrorSuccess) return code;
  // Set only after the commit so a rolled-back seeding leaves no ids behind.
  machine_id_ = ids[0];
  users_id_ = ids[1];
  return kErrorSuccess;
}

sqlite3_stmt* RegistryConnection::Stmt(Sql which) { return stmts_[which]; }

uint32_t RegistryConnection::Exec(sqlite3_stmt* st) {
  Reset reset(st);
  int rc = sqlite3_step(st);
  // Reset clears the statement afterwards, so a row-returning statement here yields only its first
  // step.
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? kErrorSuccess : Code(rc);
}

template <typename Body>
uint32_t RegistryConnection::InTransaction(Body&& body) {
  // BEGIN IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so the
  // body's writes do not later stall on a lock upgrade. The body must not call InTransaction
  // itself, since BEGIN fails inside an open transaction.
  uint32_t code = Exec(Stmt(kBegin));
  if (code != kErrorSuccess) return code;
  code = body();
  if (code == kErrorSuccess) code = Exec(Stmt(kCommit));
  if (code != kErrorSuccess) {
    Rollback();
    return code;
  }
  // After the commit: a reader that took the count before it reads again.
  if (changes_) std::atomic_ref<uint64_t>(*changes_).fetch_add(1, std::memory_order_release);
  return kErrorSuccess;
}

void RegistryConnection::Rollback() {
  // SQLite may already have rolled back on some errors, leaving autocommit on; ROLLBACK is issued
  // only while a transaction is still open.
  if (!sqlite3_get_autocommit(db_)) Exec(Stmt(kRollback));
}

uint32_t RegistryConnection::KeyExistsLocked(int64_t key) {
  sqlite3_stmt* st = Stmt(kKeyExists);
  Reset reset(st);
  sqlite3_bind_int64(st, 1, key);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) return kErrorSuccess;
  // A missing id means the key was deleted after a handle got it.
  if (rc == SQLITE_DONE) return kErrorKeyDeleted;
  return Code(rc);
}

uint32_t RegistryConnection::ChildLocked(int64_t parent, std::string_view name, int64_t* id,
                                         std::string* stored) {
  sqlite3_stmt* st = Stmt(kChild);
  Reset reset(st);
  sqlite3_bind_int64(st, 1, parent);
  BindText(st, 2, name);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    *id = sqlite3_column_int64(st, 0);
    // Appends the stored spelling to the caller's path, and only on a match.
    stored->append(ColumnText(st, 1));
    return kErrorSuccess;
  }
  if (rc == SQLITE_DONE) return kErrorFileNotFound;
  return Code(rc);
}

uint32_t RegistryConnection::WalkLocked(int64_t start, const std::vector<std::string_view>& parts,
                                        bool create, int64_t* id, std::string* path,
                                        bool* created) {
  int64_t cur = start;
  std::string walked;
  bool made = false;
  // Hive roots are never deleted; any other start may have been.
  if (start != kNoKey && start != machine_id_ && start != users_id_) {
    uint32_t code = KeyExistsLocked(start);
    if (code != kErrorSuccess) return code;
  }
  for (std::string_view part : parts) {
    // Adds the separator before every name after the first, so "SOFTWARE" then "Foo" makes
    // "SOFTWARE\\Foo".
    if (!walked.empty()) walked.push_back('\\');
    int64_t next = 0;
    uint32_t code = ChildLocked(cur, part, &next, &walked);
    // Reset for each name, so `created` ends up true only when the last name was inserted. For
    // example, with SOFTWARE present and Foo missing, the result is true; with both present, it is
    // false.
    made = false;
    if (code == kErrorFileNotFound && create) {
      sqlite3_stmt* st = Stmt(kInsertKey);
      Reset reset(st);
      sqlite3_bind_int64(st, 1, cur);
      BindText(st, 2, part);
      int rc = sqlite3_step(st);
      if (rc != SQLITE_DONE) return Code(rc);
      // The new row's id becomes the parent for the next name.
      next = sqlite3_last_insert_rowid(db_);
      walked.append(part);
      made = true;
    } else if (code != kErrorSuccess) {
      return code;
    }
    cur = next;
  }
  *id = cur;
  *path = std::move(walked);
  *created = made;
  return kErrorSuccess;
}

uint32_t RegistryConnection::HiveId(bool users, int64_t* id) {
  *id = users ? users_id_ : machine_id_;
  return kErrorSuccess;
}

uint32_t RegistryConnection::Walk(int64_t start, const std::vector<std::string_view>& parts,
                                  bool create, int64_t* id, std::string* path, bool* created) {
  uint32_t code = kErrorSuccess;
  // A plain open runs outside any explicit transaction.
  if (!create) return WalkLocked(start, parts, false, id, path, created);
  // Opening an existing key needs no write lock: try that first.
  code = WalkLocked(start, parts, false, id, path, created);
  // Any result other than "not found", success included, is final.
  if (code != kErrorFileNotFound) return code;
  // The walk fills its out-parameters only on success; a failed commit
  // must not leave them naming keys that were rolled back.
  int64_t new_id = 0;
  std::string new_path;
  bool made = false;
  code = InTransaction(
      [&]() -> uint32_t { return WalkLocked(start, parts, true, &new_id, &new_path, &made); });
  if (code != kErrorSuccess) return code;
  *id = new_id;
  *path = std::move(new_path);
  *created = made;
  return kErrorSuccess;
}

uint32_t RegistryConnection::KeyExists(int64_t key) { return KeyExistsLocked(key); }

uint32_t RegistryConnection::QueryValue(int64_t key, std::string_view name, uint32_t* type,
                                        void* data, uint32_t* size) {
  // A size is needed to learn the buffer's capacity.
  if (data && !size) return kErrorInvalidParameter;
  uint32_t code = kErrorSuccess;
  sqlite3_stmt* st = Stmt(kGetValue);
  Reset reset(st);
  sqlite3_bind_int64(st, 1, key);
  BindText(st, 2, name);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) {
    // A value is deleted together with its key, so only a miss needs to
    // tell a missing value from a deleted key.
    code = KeyExistsLocked(key);
    // A miss on a live key is kErrorFileNotFound; a miss on a deleted key keeps kErrorKeyDeleted.
    return code == kErrorSuccess ? kErrorFileNotFound : code;
  }
  if (rc != SQLITE_ROW) return Code(rc);
  uint32_t t = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
  const void* blob = sqlite3_column_blob(st, 1);
  uint32_t n = static_cast<uint32_t>(sqlite3_column_bytes(st, 1));
  if (data) {
    // Example: with *size = 2 and a 4-byte value, the result is kErrorMoreData with *size = 4 and
    // the type filled, and nothing is copied.
    if (*size < n) {
      if (type) *type = t;
      *size = n;
      return kErrorMoreData;
    }
    // Skips memcpy for empty values, whose blob pointer may be null.
    if (n) std::memcpy(data, blob, n);
  }
  if (type) *type = t;
  if (size) *size = n;
  return kErrorSuccess;
}

uint32_t RegistryConnection::ReadValue(int64_t key, std::string_view name, std::string* stored,
                                       uint32_t* type, std::vector<uint8_t>* data) {
  uint32_t code = kErrorSuccess;
  sqlite3_stmt* st = Stmt(kGetValue);
  Reset reset(st);
  sqlite3_bind_int64(st, 1, key);
  BindText(st, 2, name);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) {
    code = KeyExistsLocked(key);
    return code == kErrorSuccess ? kErrorFileNotFound : code;
  }
  if (rc != SQLITE_ROW) return Code(rc);
  const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
  size_t n = static_cast<size_t>(sqlite3_column_bytes(st, 1));
  *type = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
  data->assign(blob, blob + n);
  *stored = ColumnText(st, 2);
  return kErrorSuccess;
}

uint32_t RegistryConnection::SetValue(int64_t key, std::string_view name, uint32_t type,
                                      const void* data, uint32_t size) {
  return InTransaction([&]() -> uint32_t {
    // Checked in the same transaction as the write, so a value cannot be attached to a key deleted
    // in between.
    uint32_t code = KeyExistsLocked(key);
    if (code != kErrorSuccess) return code;
    sqlite3_stmt* st = Stmt(kUpsertValue);
    Reset reset(st);
    sqlite3_bind_int64(st, 1, key);
    BindText(st, 2, name);
    sqlite3_bind_int64(st, 3, type);
    // Empty data is bound as a zero-length blob because the data column is NOT NULL and a null
    // blob pointer would bind NULL.
    if (size)
      sqlite3_bind_blob(st, 4, data, static_cast<int>(size), SQLITE_STATIC);
    else
      sqlite3_bind_zeroblob(st, 4, 0);
    int rc = sqlite3_step(st);
    return rc == SQLITE_DONE ? kErrorSuccess : Code(rc);
  });
}

uint32_t RegistryConnection::DeleteValue(int64_t key, std::string_view name) {
  return InTransaction([&]() -> uint32_t {
    uint32_t code = KeyExistsLocked(key);
    if (code != kErrorSuccess) return code;
    sqlite3_stmt* st = Stmt(kDeleteValue);
    Reset reset(st);
    sqlite3_bind_int64(st, 1, key);
    BindText(st, 2, name);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) return Code(rc);
    // A row count of 0 means no value of that name existed.
    return sqlite3_changes(db_) == 0 ? kErrorFileNotFound : kErrorSuccess;
  });
}

uint32_t RegistryConnection::DeleteKey(int64_t start, const std::vector<std::string_view>& parts) {
  return InTransaction([&]() -> uint32_t {
    int64_t key = 0;
    std::string path;
    bool created = false;
    uint32_t code = WalkLocked(start, parts, false, &key, &path, &created);
    if (code != kErrorSuccess) return code;
    // The hive roots cannot be removed this way.
    if (key == machine_id_ || key == users_id_) return kErrorAccessDenied;
    {
      sqlite3_stmt* st = Stmt(kHasChildren);
      Reset reset(st);
      sqlite3_bind_int64(st, 1, key);
      int rc = sqlite3_step(st);
      // Only a key without subkeys may be deleted; DeleteTree handles the rest.
      if (rc == SQLITE_ROW) return kErrorAccessDenied;
      if (rc != SQLITE_DONE) return Code(rc);
    }
    // Values first, then the key row. Each statement is reset by Exec after its step.
    for (Sql sql : {kDeleteKeyValues, kDeleteKeyRow}) {
      sqlite3_stmt* st = Stmt(sql);
      sqlite3_bind_int64(st, 1, key);
      if ((code = Exec(st)) != kErrorSuccess) return code;
    }
    return kErrorSuccess;
  });
}

uint32_t RegistryConnection::DeleteTree(int64_t start, const std::vector<std::string_view>& parts) {
  return InTransaction([&]() -> uint32_t {
    int64_t key = 0;
    std::string path;
    bool created = false;
    uint32_t code = WalkLocked(start, parts, false, &key, &path, &created);
    if (code != kErrorSuccess) return code;
    // No names means the handle's own key: its subkeys and values go, but the key stays, which
    // also lets a hive root be emptied.
    bool keep_root = parts.empty();
    // Removing a hive root itself is refused.
    if (!keep_root && (key == machine_id_ || key == users_id_)) return kErrorAccessDenied;
    Sql steps[2] = {kDeleteTreeValues, kDeleteTreeKeys};
    if (keep_root) steps[0] = kDeleteSubtreeValues, steps[1] = kDeleteSubtreeKeys;
    for (Sql sql : steps) {
      sqlite3_stmt* st = Stmt(sql);
      sqlite3_bind_int64(st, 1, key);
      if ((code = Exec(st)) != kErrorSuccess) return code;
    }
    return kErrorSuccess;
  });
}

uint32_t RegistryConnection::ReadEnumBlock(bool values, int64_t key, bool follow, int64_t after,
                                           uint32_t index, int limit,
                                           std::vector<EnumCursor::Item>* items, bool* complete) {
  // Follow mode continues after the last order id already read, so deletions before it do not
  // shift later items. Index mode skips `index` rows and is used for a fresh or random start.
  sqlite3_stmt* st = Stmt(values ? (follow ? kEnumValueAfter : kEnumValue)
                                 : (follow ? kEnumKeyAfter : kEnumKey));
  Reset reset(st);
  sqlite3_bind_int64(st, 1, key);
  sqlite3_bind_int64(st, 2, follow ? after : static_cast<int64_t>(index));
  sqlite3_bind_int(st, 3, limit);
  std::vector<EnumCursor::Item> read;
  // limit is at least 1 here, so the cast and reservation are well defined.
  read.reserve(static_cast<size_t>(limit));
  size_t bytes = 0;
  bool done = false;
  // One statement, so the block is one snapshot.
  while (static_cast<int>(read.size()) < limit && bytes < kEnumBlockBytes) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
      done = true;
      break;
    }
    if (rc != SQLITE_ROW) return Code(rc);
    EnumCursor::Item item;
    item.name = ColumnText(st, 0);
    if (values) {
      item.type = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
      item.data.assign(blob, blob + sqlite3_column_bytes(st, 2));
      bytes += item.data.size();
      item.order = sqlite3_column_int64(st, 3);
    } else {
      item.order = sqlite3_column_int64(st, 1);
    }
    read.push_back(std::move(item));
  }
  // An empty block is kErrorNoMoreItems on a live key and kErrorKeyDeleted on a deleted one. A
  // block that ends exactly at the last item leaves complete false, and the next read comes back
  // empty here.
  if (read.empty()) {
    uint32_t code = KeyExistsLocked(key);
    return code == kErrorSuccess ? kErrorNoMoreItems : code;
  }
  *items = std::move(read);
  *complete = done;
  return kErrorSuccess;
}

uint32_t RegistryConnection::QueryInfo(int64_t key, uint32_t* subkeys, uint32_t* values) {
  uint32_t code = kErrorSuccess;
  // Checked first, since both counts would read 0 for a deleted key.
  if ((code = KeyExistsLocked(key)) != kErrorSuccess) return code;
  uint32_t counts[2] = {0, 0};
  Sql sqls[2] = {kCountKeys, kCountValues};
  for (int i = 0; i < 2; ++i) {
    sqlite3_stmt* st = Stmt(sqls[i]);
    Reset reset(st);
    sqlite3_bind_int64(st, 1, key);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) return Code(rc);
    counts[i] = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
  }
  if (subkeys) *subkeys = counts[0];
  if (values) *values = counts[1];
  return kErrorSuccess;
}

// ---- the store: a pool of connections ----

RegistryStore* RegistryStore::For(const Host& host) {
  auto* ext =
      host.GetOrCreateExtension(kExtensionKey, [&host]() -> std::unique_ptr<Host::Extension> {
        std::vector<std::string> sids;
        for (const auto& u : host.users()) sids.push_back(u.sid);
        return std::make_unique<RegistryStore>(host.RegistryFile(), std::move(sids));
      });
  return static_cast<RegistryStore*>(ext);
}

RegistryStore::RegistryStore(std::string file, std::vector<std::string> user_sids)
    : file_(std::move(file)),
      user_sids_(std::move(user_sids)),
      generation_(g_fork_generation.load()) {
  // The child handler bumps the generation that Acquire and Release compare.
  std::call_once(g_atfork_once, [] { pthread_atfork(nullptr, nullptr, OnForkChild); });
  // The change counter. Every process maps the same word, and a mapping
  // outlives fork(), so parents and children count together.
  int fd = ::open((file_ + "-changes").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    struct stat st;
    const off_t size = sizeof(uint64_t);
    // ftruncate grows a shorter file to eight bytes, zero-filled, so a fresh counter starts at 0.
    if (::fstat(fd, &st) == 0 && (st.st_size >= size || ::ftruncate(fd, size) == 0)) {
      void* p = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      // The descriptor can be closed below because the mapping stays valid without it.
      if (p != MAP_FAILED) changes_ = static_cast<uint64_t*>(p);
    }
    ::close(fd);
  }
}

RegistryStore::~RegistryStore() {
  // In a forked child the pooled connections are the parent's and are left alone.
  if (generation_ == g_fork_generation.load())
    for (auto* c : free_) delete c;
  if (changes_) ::munmap(changes_, sizeof(uint64_t));
}

bool RegistryStore::ChangeStamp(uint64_t* stamp) const {
  // False tells Enum not to keep a cursor.
  if (!changes_) return false;
  *stamp = std::atomic_ref<uint64_t>(*changes_).load(std::memory_order_acquire);
  return true;
}

uint32_t RegistryStore::Acquire(RegistryConnection** out) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    uint64_t now = g_fork_generation.load();
    // Runs under mu_ so only one thread drops the inherited pool.
    if (generation_ != now) {
      // Connections inherited through fork() belong to the parent: they are
      // neither used nor closed here (closing could disturb the parent's
      // locks), only forgotten.
      free_.clear();
      generation_ = now;
    }
    if (!free_.empty()) {
      *out = free_.back();
      free_.pop_back();
      return kErrorSuccess;
    }
  }
  // Opened outside mu_, so a slow open or schema setup does not block other threads taking pooled
  // connections.
  auto c = std::make_unique<RegistryConnection>();
  // Set before Open so the seeding commit bumps the counter too.
  c->set_change_counter(changes_);
  uint32_t code = c->Open(file_, user_sids_);
  // On failure the unique_ptr destroys the partly opened connection.
  if (code != kErrorSuccess) return code;
  *out = c.release();
  return kErrorSuccess;
}

void RegistryStore::Release(RegistryConnection* c) {
  std::lock_guard<std::mutex> lock(mu_);
  // A connection acquired before a fork is dropped, not pooled, so the child never reuses the
  // parent's SQLite state.
  if (generation_ == g_fork_generation.load()) free_.push_back(c);
}

// Each call borrows one connection for its duration, so consecutive calls may run on different
// connections.
template <typename Fn>
uint32_t RegistryStore::With(Fn&& fn) {
  RegistryConnection* c = nullptr;
  uint32_t code = Acquire(&c);
  if (code != kErrorSuccess) return code;
  code = fn(*c);
  Release(c);
  return code;
}

uint32_t RegistryStore::HiveId(bool users, int64_t* id) {
  return With([&](RegistryConnection& c) { return c.HiveId(users, id); });
}
uint32_t RegistryStore::Walk(int64_t start, const std::vector<std::string_view>& parts, bool create,
                             int64_t* id, std::string* path, bool* created) {
  return With(
      [&](RegistryConnection& c) { return c.Walk(start, parts, create, id, path, created); });
}
uint32_t RegistryStore::KeyExists(int64_t key) {
  return With([&](RegistryConnection& c) { return c.KeyExists(key); });
}
uint32_t RegistryStore::QueryValue(int64_t key, std::string_view name, uint32_t* type, void* data,
                                   uint32_t* size) {
  // Checked before a connection is borrowed as well as inside it.
  if (data && !size) return kErrorInvalidParameter;
  return With([&](RegistryConnection& c) { return c.QueryValue(key, name, type, data, size); });
}
uint32_t RegistryStore::ReadValue(int64_t key, std::string_view name, std::string* stored,
                                  uint32_t* type, std::vector<uint8_t>* data) {
  return With([&](RegistryConnection& c) { return c.ReadValue(key, name, stored, type, data); });
}
uint32_t RegistryStore::SetValue(int64_t key, std::string_view name, uint32_t type,
                                 const void* data, uint32_t size) {
  return With([&](RegistryConnection& c) { return c.SetValue(key, name, type, data, size); });
}
uint32_t RegistryStore::DeleteValue(int64_t key, std::string_view name) {
  return With([&](RegistryConnection& c) { return c.DeleteValue(key, name); });
}
uint32_t RegistryStore::DeleteKey(int64_t start, const std::vector<std::string_view>& parts) {
  return With([&](RegistryConnection& c) { return c.DeleteKey(start, parts); });
}
uint32_t RegistryStore::DeleteTree(int64_t start, const std::vector<std::string_view>& parts) {
  return With([&](RegistryConnection& c) { return c.DeleteTree(start, parts); });
}
uint32_t RegistryStore::Enum(bool values, int64_t key, uint32_t index, EnumCursor* cursor,
                             EnumCursor::Item** item) {
  // The count is taken before anything is read: a commit landing after it
  // makes the next call read again.
  uint64_t stamp = 0;
  const bool stamped = ChangeStamp(&stamp);
  // A cursor is reused only for the same store and key, an unchanged counter, and an index at or
  // past its first item.
  const bool valid = stamped && cursor->store == this && cursor->key == key &&
                     cursor->stamp == stamp && index >= cursor->first;
  // Example: first = 0 with 256 items and index 5 gives offset 5, which is served from memory;
  // index 256 gives offset 256, which reads the next block.
  const size_t offset = valid ? index - cursor->first : 0;
  // An item is handed out once (moved to the caller); asking for it again
  // reads it again.
  if (valid && offset < cursor->items.size() && !cursor->items[offset].handed_out) {
    *item = &cursor->items[offset];
    return kErrorSuccess;
  }
  // True only when the index is exactly the one after the last cached item, so the block can
  // continue by order id.
  const bool next = valid && offset == cursor->items.size() && !cursor->items.empty();
  // Only the order id of the last item is needed to read on.
  if (next && cursor->complete) return kErrorNoMoreItems;
  std::vector<EnumCursor::Item> block;
  bool complete = false;
  // Without the counter nothing may be kept: every call counts afresh.
  const int limit = stamped ? kEnumBlockItems : 1;
  uint32_t code = With([&](RegistryConnection& c) {
    return c.ReadEnumBlock(values, key, next, next ? cursor->items.back().order : 0, index, limit,
                           &block, &complete);
  });
  if (code != kErrorSuccess) {
    // A failed read leaves the cursor invalid, so the next call reads afresh.
    cursor->store = nullptr;
    cursor->items.clear();
    return code;
  }
  cursor->store = stamped ? this : nullptr;
  cursor->key = key;
  cursor->stamp = stamp;
  // The cached block covers indices first through first + items.size() - 1.
  cursor->first = index;
  cursor->items = std::move(block);
  cursor->complete = complete;
  *item = &cursor->items.front();
  return kErrorSuccess;
}

uint32_t RegistryStore::EnumValue(int64_t key, uint32_t index, EnumCursor* cursor,
                                  std::string* name, uint32_t* type, std::vector<uint8_t>* data) {
  EnumCursor::Item* item = nullptr;
  uint32_t code = Enum(/*values=*/true, key, index, cursor, &item);
  if (code != kErrorSuccess) return code;
  // Swapping moves the item's contents to the caller, which is why it is then marked as handed
  // out.
  name->swap(item->name);
  *type = item->type;
  data->swap(item->data);
  item->handed_out = true;
  return kErrorSuccess;
}

uint32_t RegistryStore::EnumKey(int64_t key, uint32_t index, EnumCursor* cursor,
                                std::string* name) {
  EnumCursor::Item* item = nullptr;
  uint32_t code = Enum(/*values=*/false, key, index, cursor, &item);
  if (code != kErrorSuccess) return code;
  name->swap(item->name);
  item->handed_out = true;
  return kErrorSuccess;
}
uint32_t RegistryStore::QueryInfo(int64_t key, uint32_t* subkeys, uint32_t* values) {
  return With([&](RegistryConnection& c) { return c.QueryInfo(key, subkeys, values); });
}

}  // namespace platform
