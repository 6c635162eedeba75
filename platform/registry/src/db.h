// The registry's SQLite store: one connection per process, reopened when the
// process switches to another state root.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"
#include "zrt/sql_statements.h"

namespace zrt::reg {

// A Windows error code leaving an internal function.
struct Failure {
  LONG code;
};

// A statement of the connection's cache, reset when it goes.
class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int index, int64_t v);
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, std::span<const uint8_t> blob);
  // True while a row is available; false when done.
  bool step();
  void run() {
    while (step()) {
    }
  }
  int64_t integer(int col) const;
  std::string text(int col) const;
  std::vector<uint8_t> blob(int col) const;
  // The column's bytes, valid until the next step.
  std::span<const uint8_t> blob_view(int col) const;
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  zrt::sql::StatementCache::Use use_;
  sqlite3_stmt* s_ = nullptr;
};

// A transaction; rolled back unless committed. Writers take the write lock at once
// so that two processes never both hold a read snapshot they then try to upgrade,
// and a writer's commit counts a change of the store.
class Txn {
 public:
  Txn(sqlite3* db, bool write);
  ~Txn();
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  void commit();

 private:
  sqlite3* db_;
  bool write_;
  bool open_ = true;
};

// Ids of the two stored hives.
inline constexpr int64_t kMachineRoot = 1;
inline constexpr int64_t kUsersRoot = 2;

// The process's connection to <root>/registry.db, opened (and on a new store
// seeded) on first use. The caller holds lock() while using it.
sqlite3* connection();
std::mutex& lock();

// The store's change counter, which every committed write raises by one.
int64_t change_count(sqlite3* db);

void check(sqlite3* db, int rc);

}  // namespace zrt::reg
