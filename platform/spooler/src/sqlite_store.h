// The spooler's SQLite stores under the root: a database file with its cached
// statements, and a statement of such a store with positional binding.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zrt/root.h"
#include "zrt/sql_statements.h"
#include "zrt/text.h"

namespace zrt::spool {

// A database file in a folder of the root, opened again (with its set-up
// statements) when the process switches roots; calls are serialised.
class RootDatabase {
 public:
  RootDatabase(const char* folder, const char* file, const char* setup) : folder_(folder), file_(file), setup_(setup) {}
  ~RootDatabase() {
    statements_.clear();
    if (db_) sqlite3_close(db_);
  }
  RootDatabase(const RootDatabase&) = delete;
  RootDatabase& operator=(const RootDatabase&) = delete;

  // Runs fn with the open database of the current root, under the store's lock.
  template <class Fn>
  auto with(Fn&& fn) {
    std::lock_guard g(lock_);
    if (!db_ || generation_ != zrt::root::generation()) open();
    return fn(db_);
  }

  // The statements of the open database; used under the store's lock.
  zrt::sql::StatementCache& statements() { return statements_; }

 private:
  void open() {
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    generation_ = zrt::root::generation();
    auto path = zrt::root::subdir(folder_) / file_;
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
    sqlite3_busy_timeout(db_, 10000);
    zrt::sql::exec(db_, setup_);
  }

  const char* folder_;
  const char* file_;
  const char* setup_;
  std::mutex lock_;
  sqlite3* db_ = nullptr;
  zrt::sql::StatementCache statements_;
  uint64_t generation_ = 0;
};

// A statement of Store's cache (Store::get() is its RootDatabase), reset when it goes.
template <class Store>
class StoreStmt {
 public:
  StoreStmt(sqlite3* db, const char* sql) {
    int rc = SQLITE_OK;
    use_ = Store::get().statements().acquire(db, sql, &rc);
    s_ = use_.get();
  }
  StoreStmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  StoreStmt& bind(int i, std::u16string_view v) {
    auto u = zrt::to_utf8(v);
    sqlite3_bind_text(s_, i, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    return *this;
  }
  StoreStmt& bind(int i, const char* v) {
    sqlite3_bind_text(s_, i, v, -1, SQLITE_TRANSIENT);
    return *this;
  }
  StoreStmt& bind_null(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  bool step() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  bool run() {
    if (!s_) return false;
    int rc = sqlite3_step(s_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  int64_t integer(int c) const { return sqlite3_column_int64(s_, c); }
  std::u16string text(int c) const {
    auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return t ? zrt::to_utf16(t) : std::u16string();
  }
  std::string narrow(int c) const {
    auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return t ? t : "";
  }

 private:
  zrt::sql::StatementCache::Use use_;
  sqlite3_stmt* s_ = nullptr;
};

}  // namespace zrt::spool
