/*
 * Opens the registry database, prepares it and gives the rest of the registry code statements and
 * transactions on it. connection() reuses the process's open handle or builds a new one: it
 * switches on WAL, then creates the tables and seeds the first keys within one write transaction.
 * Stmt draws from the statement cache of the shared conn object, so its users, like those of
 * connection(), must hold lock(). SQLite errors pass through check() and leave as Failure with a
 * Windows code.
 */
#include "db.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "win/errors.h"
#include "zrt/root.h"

namespace zrt::reg {
namespace {

// Bounds SQLite's own waiting for locks and, separately, the retry loop in enable_wal().
constexpr int kBusyTimeoutMs = 15000;

// Runs at each open, so every statement must tolerate existing data; the last one leaves a counter
// already there untouched. Uniqueness on the folded name makes sibling keys, and values of one
// key, distinct regardless of case.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS changes(id INTEGER PRIMARY KEY CHECK(id = 1), count INTEGER NOT NULL);
INSERT OR IGNORE INTO changes(id, count) VALUES(1, 0);
)";

struct Seed {
  const char* path;  // below HKEY_LOCAL_MACHINE
};

// The keys a Windows system has that the suite relies on.
constexpr Seed kSeedKeys[] = {
    {"SOFTWARE\\Classes"},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {"SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters"},
    {"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors"},
    {"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"},
};

// Folds A to Z and leaves all other bytes alone, so UTF-8 sequences stay intact.
std::string fold_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Walks the path from the machine root, creates what is absent and returns the id of the last key.
// It can be repeated: seed() calls it again for the lanmanserver path just to get the id.
int64_t seed_path(sqlite3* db, std::string_view path) {
  int64_t id = kMachineRoot;
  while (!path.empty()) {
    auto cut = path.find('\\');
    auto part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    Stmt(db, "INSERT OR IGNORE INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)")
        .bind(1, id)
        .bind(2, part)
        .bind(3, fold_ascii(part))
        .run();
    // The id is looked up because an ignored insert creates no row whose id could be taken.
    Stmt q(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    q.bind(1, id).bind(2, fold_ascii(part));
    if (!q.step()) throw Failure{ERROR_REGISTRY_CORRUPT};
    id = q.integer(0);
  }
  return id;
}

// The literal ids 1 and 2 must equal kMachineRoot and kUsersRoot. These are plain inserts, so a
// second run would fail on them; the 'seeded' mark, committed together with the rows, prevents
// that.
void seed(sqlite3* db) {
  Stmt(db, "INSERT INTO keys(id, parent, name, folded) VALUES(1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine')")
      .run();
  Stmt(db, "INSERT INTO keys(id, parent, name, folded) VALUES(2, 0, 'HKEY_USERS', 'hkey_users')").run();
  for (const auto& k : kSeedKeys) seed_path(db, k.path);
  int64_t lanman = seed_path(db, "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters");
  // One UTF-16 null, which is an empty list for type 7, REG_MULTI_SZ.
  const uint8_t empty_list[2] = {0, 0};
  Stmt(db, "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, 'NullSessionPipes', 'nullsessionpipes', 7, ?2)")
      .bind(1, lanman)
      .bind(2, std::span<const uint8_t>(empty_list))
      .run();
  Stmt(db, "INSERT INTO meta(name, value) VALUES('seeded', '1')").run();
}

// Switching to WAL takes a lock that the busy handler does not always wait for.
void enable_wal(sqlite3* db) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    int rc = zrt::sql::exec(db, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) return;
    // Errors other than a held lock end the loop at once, since check() throws for them.
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) check(db, rc);
    if (std::chrono::steady_clock::now() > until) throw Failure{ERROR_BUSY};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Connection {
  sqlite3* db = nullptr;
  uint64_t generation = 0;
  pid_t pid = 0;
  zrt::sql::StatementCache statements;

  ~Connection() { close(); }
  void close() {
    // Statements are finalized before the handle closes, as StatementCache requires.
    statements.clear();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }
};

Connection conn;
std::mutex conn_lock;

}  // namespace

// Three outcomes are no error: OK, a row, and done. A constraint violation is reported as
// corruption, and codes without a mapping become an I/O failure.
void check(sqlite3* db, int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw Failure{ERROR_BUSY};
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) throw Failure{ERROR_REGISTRY_CORRUPT};
  if (rc == SQLITE_NOMEM) throw Failure{ERROR_NOT_ENOUGH_MEMORY};
  if (rc == SQLITE_CONSTRAINT) throw Failure{ERROR_REGISTRY_CORRUPT};
  throw Failure{ERROR_REGISTRY_IO_FAILED};
}

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = SQLITE_OK;
  // The cache belongs to conn even while connection() is still opening db and conn.db is null. s_
  // is borrowed from use_ and is valid as long as that is held.
  use_ = conn.statements.acquire(db_, sql, &rc);
  check(db_, rc);
  s_ = use_.get();
}

Stmt& Stmt::bind(int index, int64_t v) {
  check(db_, sqlite3_bind_int64(s_, index, v));
  return *this;
}
Stmt& Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries such as the
  // result of fold_ascii().
  check(db_, sqlite3_bind_text(s_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}
Stmt& Stmt::bind(int index, std::span<const uint8_t> blob) {
  // A zero-length blob still binds as a blob, never as NULL.
  static const uint8_t none = 0;
  check(db_, sqlite3_bind_blob(s_, index, blob.empty() ? &none : blob.data(), static_cast<int>(blob.size()),
                               SQLITE_TRANSIENT));
  return *this;
}
bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  check(db_, rc);
  return false;
}
int64_t Stmt::integer(int col) const { return sqlite3_column_int64(s_, col); }
std::string Stmt::text(int col) const {
  // The text is fetched before its length because fetching may convert the column and change the
  // byte count. NULL comes back as an empty string.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
}
std::vector<uint8_t> Stmt::blob(int col) const {
  auto data = blob_view(col);
  return std::vector<uint8_t>(data.begin(), data.end());
}
std::span<const uint8_t> Stmt::blob_view(int col) const {
  auto p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
  auto n = static_cast<size_t>(sqlite3_column_bytes(s_, col));
  return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
}

// If BEGIN throws, the object was never constructed, so the destructor does not run and no
// rollback is sent.
Txn::Txn(sqlite3* db, bool write) : db_(db), write_(write) { Stmt(db_, write ? "BEGIN IMMEDIATE" : "BEGIN").run(); }
Txn::~Txn() {
  // Straight to SQLite, past the statement cache: the rollback must not depend
  // on memory the failure that brought us here may have used up.
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
void Txn::commit() {
  // The counter is raised inside the transaction, so other processes see the change and the new
  // count together, or neither.
  if (write_) Stmt(db_, "UPDATE changes SET count = count + 1 WHERE id = 1").run();
  Stmt(db_, "COMMIT").run();
  // Cleared after COMMIT has succeeded; if COMMIT throws, the destructor still rolls back.
  open_ = false;
}

int64_t change_count(sqlite3* db) {
  Stmt q(db, "SELECT count FROM changes WHERE id = 1");
  return q.step() ? q.integer(0) : 0;
}

std::mutex& lock() { return conn_lock; }

sqlite3* connection() {
  uint64_t gen = zrt::root::generation();
  // The handle is reused while the root's generation and the process id both match those recorded
  // at opening.
  if (conn.db && conn.generation == gen && conn.pid == ::getpid()) return conn.db;
  // A connection inherited through fork belongs to the parent: never use or close it here.
  if (conn.db && conn.pid != ::getpid()) {
    conn.statements.abandon();
    conn.db = nullptr;
  }
  conn.close();
  auto path = zrt::root::dir() / "registry.db";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed too.
    sqlite3_close_v2(db);
    throw Failure{ERROR_CANTOPEN};
  }
  try {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    enable_wal(db);
    check(db, zrt::sql::exec(db, "PRAGMA synchronous=NORMAL"));
    // The write lock makes processes that open a new store together take turns: the second waits,
    // then finds the 'seeded' mark. Each open thus also raises the change count by one.
    Txn txn(db, true);
    check(db, zrt::sql::exec(db, kSchema));
    bool seeded = Stmt(db, "SELECT value FROM meta WHERE name = 'seeded'").step();
    if (!seeded) seed(db);
    txn.commit();
  } catch (...) {
    // Unwinding has already rolled the transaction back on the open handle. The cached statements
    // belong to db, so they go before it closes.
    conn.statements.clear();
    sqlite3_close_v2(db);
    throw;
  }
  // Recorded last, so a failed open leaves conn.db null and the next call starts afresh.
  conn.db = db;
  conn.generation = gen;
  conn.pid = ::getpid();
  return db;
}

}  // namespace zrt::reg
