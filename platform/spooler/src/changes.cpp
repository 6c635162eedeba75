// The change log of printers and jobs, shared by the processes of a root.
//
// Every change is a row of <root>/printer-changes/changes.db; after the row is
// written the change moves two counters in <root>/printer-changes/changes.map (mapped by every process):
// slot 0 and the slot of the printer's name. A notification's waiter compares a
// counter with the value it last saw, which is cheap enough for every poll of a
// wait, and reads the rows only when the counter moved.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "internal.h"
#include "sqlite_store.h"
#include "zrt/root.h"
#include "zrt/waitable.h"

namespace zrt::spool {
namespace {

// How many rows the log keeps; a notification that fell further behind has lost changes.
constexpr int64_t kKeptRows = 4096;
// Apart from the spool folder, which holds only jobs.
constexpr const char* kFolder = "printer-changes";

// The log is no record of its own: a change lost in a crash loses nothing stored.
struct ChangeStore {
  static RootDatabase& get() {
    static auto* db = new RootDatabase(  // used by threads until the process ends
        kFolder, "changes.db",
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, printer TEXT, flags INTEGER,"
        " job INTEGER, new_name TEXT);"
        "CREATE TABLE IF NOT EXISTS renames(seq INTEGER PRIMARY KEY AUTOINCREMENT, old_name TEXT, new_name TEXT)");
    return *db;
  }
};
using Stmt = StoreStmt<ChangeStore>;

class MappedCounters final : public ChangeCounters {
 public:
  MappedCounters() {
    auto path = zrt::root::subdir(kFolder) / "changes.map";
    constexpr size_t bytes = kSlots * sizeof(uint64_t);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the spooler's change counters");
    struct stat st {};
    // Every process grows the file to the same size, so racing openers agree.
    if (::fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < bytes && ::ftruncate(fd, bytes) != 0)) {
      ::close(fd);
      throw std::runtime_error("cannot size the spooler's change counters");
    }
    void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("cannot map the spooler's change counters");
    slots_ = static_cast<uint64_t*>(map);
  }
  ~MappedCounters() override { ::munmap(slots_, kSlots * sizeof(uint64_t)); }
  uint64_t get(size_t slot) const override {
    return std::atomic_ref<uint64_t>(slots_[slot % kSlots]).load(std::memory_order_acquire);
  }
  void bump(size_t slot) override {
    std::atomic_ref<uint64_t>(slots_[slot % kSlots]).fetch_add(1, std::memory_order_acq_rel);
  }

 private:
  uint64_t* slots_ = nullptr;
};

std::vector<ChangeRow> read_rows(sqlite3* db, int64_t seq, size_t limit) {
  std::vector<ChangeRow> out;
  Stmt s(db, "SELECT seq, printer, flags, job, new_name FROM changes WHERE seq > ? ORDER BY seq LIMIT ?");
  s.bind(1, seq).bind(2, static_cast<int64_t>(limit));
  while (s.step())
    out.push_back({s.integer(0), s.text(1), static_cast<DWORD>(s.integer(2)), static_cast<DWORD>(s.integer(3)), s.text(4)});
  return out;
}

int64_t single_number(const char* sql) {
  return ChangeStore::get().with([&](sqlite3* db) {
    Stmt s(db, sql);
    return s.step() ? s.integer(0) : int64_t{0};
  });
}

}  // namespace

size_t ChangeCounters::slot_of(std::u16string_view printer) {
  // FNV-1a over the name folded to upper case (names compare without case).
  uint32_t h = 2166136261u;
  for (char16_t c : printer) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    h = (h ^ c) * 16777619u;
  }
  return 1 + h % (kSlots - 1);
}

std::shared_ptr<ChangeCounters> change_counters() {
  static std::mutex lock;
  static std::shared_ptr<ChangeCounters> counters;
  static uint64_t generation = 0;
  std::lock_guard g(lock);
  if (!counters || generation != zrt::root::generation()) {
    counters = std::make_shared<MappedCounters>();
    generation = zrt::root::generation();
  }
  return counters;
}

void note_change(std::u16string_view printer, DWORD flags, DWORD job, std::u16string_view new_name) {
  // The change itself is made: a log that cannot be written costs the watchers the news, not the caller its call.
  try {
    ChangeStore::get().with([&](sqlite3* db) {
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      {
        Stmt s(db, "INSERT INTO changes(printer, flags, job, new_name) VALUES(?, ?, ?, ?)");
        s.bind(1, printer).bind(2, int64_t{flags}).bind(3, int64_t{job});
        if (new_name.empty())
          s.bind_null(4);
        else
          s.bind(4, new_name);
        s.run();
      }
      int64_t seq = sqlite3_last_insert_rowid(db);
      if (!new_name.empty()) {
        Stmt r(db, "INSERT INTO renames(old_name, new_name) VALUES(?, ?)");
        r.bind(1, printer).bind(2, new_name);
        r.run();
      }
      if (seq % 256 == 0) {
        Stmt prune(db, "DELETE FROM changes WHERE seq <= ?");
        prune.bind(1, seq - kKeptRows);
        prune.run();
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      return 0;
    });
    auto counters = change_counters();
    counters->bump(ChangeCounters::slot_of(printer));
    if (!new_name.empty()) counters->bump(ChangeCounters::slot_of(new_name));
    counters->bump(0);
    zrt::wake_waiters();
  } catch (const std::exception&) {
  }
}

void note_job_change(DWORD job, DWORD flags) {
  if (auto j = load_job(job)) note_change(j->printer, flags, job);
}

std::vector<ChangeRow> changes_after(int64_t seq, size_t limit) {
  return ChangeStore::get().with([&](sqlite3* db) { return read_rows(db, seq, limit); });
}

int64_t newest_change() { return single_number("SELECT COALESCE(MAX(seq), 0) FROM changes"); }
int64_t oldest_change() { return single_number("SELECT COALESCE(MIN(seq), 0) FROM changes"); }

bool follow_rename(PrinterHandle& handle) try {
  std::u16string name = handle.name;
  // A bounded walk: a printer renamed back and forth cannot keep it going.
  for (int hop = 0; hop < 32; ++hop) {
    auto next = ChangeStore::get().with([&](sqlite3* db) -> std::optional<std::u16string> {
      Stmt s(db, "SELECT new_name FROM renames WHERE old_name = ? COLLATE NOCASE ORDER BY seq DESC LIMIT 1");
      s.bind(1, name);
      if (!s.step()) return std::nullopt;
      return s.text(0);
    });
    if (!next) return false;
    name = *next;
    if (auto p = load_printer(name)) {
      handle.name = p->name;
      return true;
    }
  }
  return false;
} catch (const std::exception&) {
  return false;
}

std::optional<PrinterRecord> load_printer_of(PrinterHandle& handle) {
  if (auto p = load_printer(handle.name)) return p;
  if (!follow_rename(handle)) return std::nullopt;
  return load_printer(handle.name);
}

}  // namespace zrt::spool
