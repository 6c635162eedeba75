#include "zrt/sql_statements.h"

#include <mutex>
#include <utility>
#include <vector>

namespace zrt::sql {
namespace {

std::mutex counts_lock;
std::map<std::string, uint64_t>& counts() {
  static auto* c = new std::map<std::string, uint64_t>;  // outlives every connection closed at exit
  return *c;
}

void count(std::string_view sql) {
  std::lock_guard g(counts_lock);
  ++counts()[std::string(sql)];
}

}  // namespace

StatementCache::Use::Use(Use&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), busy_(std::exchange(other.busy_, nullptr)) {}

StatementCache::Use& StatementCache::Use::operator=(Use&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    busy_ = std::exchange(other.busy_, nullptr);
  }
  return *this;
}

StatementCache::Use::~Use() { release(); }

void StatementCache::Use::release() {
  if (!stmt_) return;
  if (busy_) {
    // Reset ends the statement's read of the store at once.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *busy_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  busy_ = nullptr;
}

StatementCache::Use StatementCache::acquire(sqlite3* db, std::string_view sql, int* rc) {
  if (db != db_) {
    clear();
    db_ = db;
  }
  Use use;
  auto it = entries_.find(std::string(sql));
  if (it != entries_.end() && !it->second->busy) {
    it->second->busy = true;
    use.stmt_ = it->second->stmt;
    use.busy_ = &it->second->busy;
    *rc = SQLITE_OK;
    return use;
  }
  sqlite3_stmt* stmt = nullptr;
  const bool keep = it == entries_.end();
  *rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt,
                           nullptr);
  if (*rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  use.stmt_ = stmt;  // owned from here, so a failure below finalizes it
  count(sql);
  if (!stmt) return use;
  if (keep) {
    // The use holds the entry only once the cache does: should keeping it fail
    // (no memory), the use finalizes its statement instead.
    auto entry = std::make_unique<Entry>(Entry{stmt, true});
    bool* busy = &entry->busy;
    entries_.emplace(std::string(sql), std::move(entry));
    use.busy_ = busy;
  }
  return use;
}

void StatementCache::clear() {
  for (auto& [sql, entry] : entries_) sqlite3_finalize(entry->stmt);
  entries_.clear();
  db_ = nullptr;
}

void StatementCache::abandon() {
  // They belong to the parent's connection: kept as they are, never finalized here.
  static auto* kept = new std::vector<std::unique_ptr<Entry>>;
  for (auto& entry : entries_) kept->push_back(std::move(entry.second));
  entries_.clear();
  db_ = nullptr;
}

int exec(sqlite3* db, const char* sql) {
  count(sql);
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::map<std::string, uint64_t> preparation_counts() {
  std::lock_guard g(counts_lock);
  return counts();
}

}  // namespace zrt::sql
