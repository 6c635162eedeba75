// Statements of an SQLite connection, prepared once and reused: the stores of
// the registry and the spooler run the same few statements over and over.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#define ZRT_SQL_API __attribute__((visibility("default")))

namespace zrt::sql {

// The prepared statements of one connection, by their text.
class ZRT_SQL_API StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A statement in use; reset, with its bindings cleared, when the use ends.
  class ZRT_SQL_API Use {
   public:
    Use() = default;
    Use(Use&& other) noexcept;
    Use& operator=(Use&& other) noexcept;
    ~Use();
    sqlite3_stmt* get() const { return stmt_; }

   private:
    friend class StatementCache;
    void release();
    sqlite3_stmt* stmt_ = nullptr;
    bool* busy_ = nullptr;  // the cached statement's flag; null for a statement of this use only
  };

  // The statement of `sql` on db, prepared on its first use; SQLite's result code
  // in *rc (a null statement on failure). While a statement is in use, a second
  // use of the same text gets a statement of its own.
  Use acquire(sqlite3* db, std::string_view sql, int* rc);

  // Finalizes every statement; to be called before the connection closes.
  void clear();
  // Forgets every statement without touching it (a connection inherited through fork).
  void abandon();

 private:
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

// Runs statements that give no rows (one-time set-up), counted as one preparation of their text.
ZRT_SQL_API int exec(sqlite3* db, const char* sql);

// Preparations this process made, by statement text (what tests count).
ZRT_SQL_API std::map<std::string, uint64_t> preparation_counts();

}  // namespace zrt::sql
