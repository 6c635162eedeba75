// Jobs: the job store (SQLite under the root), the spool files and the job API.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "internal.h"
#include "sqlite_store.h"
#include "win/identity.h"
#include "win/ids.h"
#include "zrt/entry_guard.h"
#include "zrt/process_info.h"
#include "zrt/root.h"
#include "zrt/spooler.h"
#include "zrt/text.h"

namespace zrt::spool {
namespace {

// The process start time of a pid, so that a reused pid is not taken for the
// process that wrote a job; empty for a process that ended.
std::string process_start(DWORD pid) {
  // A start time that cannot be read becomes an empty string, which owner_alive takes as "not
  // running".
  auto start = zrt::process_start_time(static_cast<pid_t>(pid));
  return start ? std::to_string(*start) : std::string();
}

// Wall-clock milliseconds since the epoch. The value is stored in the submitted column and split
// into fields again by to_systemtime.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// These words are what the state column holds, and the SQL in this file spells them out again
// ('spooling', 'queued', 'printing', 'deleted'). Changing a word here means changing those
// statements too, and rows already stored under the old word would read back as failed.
const char* state_name(JobState s) {
  switch (s) {
    case JobState::spooling: return "spooling";
    case JobState::queued: return "queued";
    case JobState::printing: return "printing";
    case JobState::done: return "done";
    case JobState::failed: return "failed";
    case JobState::deleted: return "deleted";
    case JobState::discarded: return "discarded";
  }
  return "failed";
}

// Inverts state_name by trying the states in turn, so the two cannot drift apart, but a new state
// must be added to this list. Unknown text reads as failed: such a job stays listed, while
// claim_next_job, which looks for the stored word 'queued', passes it over.
JobState state_of(std::string_view s) {
  for (auto st : {JobState::spooling, JobState::queued, JobState::printing, JobState::done, JobState::failed,
                  JobState::deleted, JobState::discarded})
    if (s == state_name(st)) return st;
  return JobState::failed;
}

// The job store.
struct Store {
  // The static is built on the first call, even when threads race for it, and that first call is
  // what opens the store. job_count looks for the file before it gets here for that reason.
  static RootDatabase& get() {
    // With WAL, readers go on while another connection writes, and synchronous=FULL syncs the log
    // at each commit, so a job reported as queued outlasts a power cut. AUTOINCREMENT keeps an id
    // from being handed out twice, which matters because the id also names the spool file. The
    // CREATE statements do nothing when the tables exist.
    static RootDatabase db(
        "spool", "spooler.db",
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS jobs(id INTEGER PRIMARY KEY AUTOINCREMENT, printer TEXT, port TEXT, document TEXT,"
        " user TEXT, machine TEXT, datatype TEXT, state TEXT, status INTEGER DEFAULT 0, status_text TEXT DEFAULT '',"
        " size INTEGER DEFAULT 0, pages INTEGER DEFAULT 0, submitted INTEGER, owner_pid INTEGER, owner_start TEXT,"
        " pending_control INTEGER DEFAULT 0, sent INTEGER DEFAULT 0, printed INTEGER DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS job_controls(id INTEGER PRIMARY KEY AUTOINCREMENT, job INTEGER, command INTEGER);"
        "CREATE TABLE IF NOT EXISTS port_status(id INTEGER PRIMARY KEY AUTOINCREMENT, port TEXT, status INTEGER,"
        " text TEXT, severity INTEGER);"
        // A store made before the printed count was kept gets its column (an error, the last, when it is there).
        "ALTER TABLE jobs ADD COLUMN printed INTEGER DEFAULT 0");
    return db;
  }
};
using Stmt = StoreStmt<Store>;

// The column order is a contract with row_to_job, which reads by position. The trailing space lets
// a WHERE clause be appended directly. The owner columns are left out, so discard_orphaned_jobs
// reads them with a query of its own.
constexpr const char* kJobColumns =
    "SELECT id, printer, port, document, user, machine, datatype, state, status, status_text, size, pages, submitted,"
    " pending_control, sent, printed FROM jobs ";

// The numbers are positions in kJobColumns: a column inserted in the middle there shifts the ones
// after it here. The statement must be standing on a row, that is, step must just have returned
// true.
JobRecord row_to_job(const Stmt& s) {
  JobRecord j;
  j.id = static_cast<DWORD>(s.integer(0));
  j.printer = s.text(1);
  j.port = s.text(2);
  j.document = s.text(3);
  j.user = s.text(4);
  j.machine = s.text(5);
  j.datatype = s.text(6);
  j.state = state_of(s.narrow(7));
  j.status = static_cast<DWORD>(s.integer(8));
  j.status_text = s.text(9);
  j.size = static_cast<uint64_t>(s.integer(10));
  j.pages = static_cast<DWORD>(s.integer(11));
  j.submitted_ms = s.integer(12);
  j.pending_control = static_cast<DWORD>(s.integer(13));
  j.sent_to_printer = s.integer(14) != 0;
  j.printed = static_cast<DWORD>(s.integer(15));
  return j;
}

// The where text is pasted into the SQL, so callers pass fixed text with ? marks and supply values
// through bind. The rows are copied into a vector before the statement ends, so a caller may
// change the same jobs while it walks the result.
std::vector<JobRecord> query_jobs(const std::string& where, const std::function<void(Stmt&)>& bind) {
  return Store::get().with([&](sqlite3* db) {
    std::vector<JobRecord> out;
    Stmt s(db, (std::string(kJobColumns) + where).c_str());
    bind(s);
    while (s.step()) out.push_back(row_to_job(s));
    return out;
  });
}

// Nothing is returned, so a caller that must know whether a row matched has to load the job again.
// Conditions that must hold at the moment of the write belong in the WHERE clause, as in
// request_stop and EndDocPrinter.
void exec_update(const char* sql, const std::function<void(Stmt&)>& bind) {
  Store::get().with([&](sqlite3* db) {
    Stmt s(db, sql);
    bind(s);
    s.run();
    return 0;
  });
}

// Both the pid and its start time must match. The test for an empty start comes first because a
// job without a recorded start and a process that has ended would otherwise compare as two equal
// empty strings and count as alive.
bool owner_alive(DWORD pid, const std::string& start) { return !start.empty() && process_start(pid) == start; }

}  // namespace

// Gives UTC, not local time. For example, 1500 ms becomes second 1 of the epoch with wMilliseconds
// 500.
SYSTEMTIME to_systemtime(int64_t ms) {
  SYSTEMTIME st{};
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // std::tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
  // months from 1: 70 and 0 become 1970 and 1. The weekday starts at Sunday = 0 in both, so it
  // needs no shift.
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  return st;
}

// The status column keeps bits such as JOB_STATUS_PAUSED; what follows from the state or from a
// pending control is added here at read time and not stored. A printing job with a delete pending
// thus reports PRINTING (0x10) and DELETING (0x04), 0x14 together, on top of its stored bits.
DWORD reported_status(const JobRecord& j) {
  DWORD s = j.status;
  switch (j.state) {
    case JobState::spooling: s |= JOB_STATUS_SPOOLING; break;
    case JobState::printing: s |= JOB_STATUS_PRINTING; break;
    case JobState::failed: s |= JOB_STATUS_ERROR; break;
    case JobState::done: s |= JOB_STATUS_PRINTED; break;
    case JobState::deleted:
    case JobState::discarded: s |= JOB_STATUS_DELETED; break;
    // Waiting has no bit of its own: a queued job with nothing stored or pending reports 0.
    case JobState::queued: break;
  }
  if (j.pending_control == JOB_CONTROL_DELETE) s |= JOB_STATUS_DELETING;
  // A stop asked through request_stop is shown to callers as a restart, since kControlStop is a
  // value of the spooler's own.
  if (j.pending_control == JOB_CONTROL_RESTART || j.pending_control == kControlStop) s |= JOB_STATUS_RESTART;
  return s;
}

namespace {

// Decides what a job listing and job_count show. Rows of done, deleted and discarded jobs stay in
// the table but are left out; a failed job stays in view so that it can be restarted or deleted.
bool visible(const JobRecord& j) {
  return j.state == JobState::spooling || j.state == JobState::queued || j.state == JobState::printing ||
         j.state == JobState::failed;
}

void fill_job1(InfoPacker& k, const JobRecord& j, DWORD position, JOB_INFO_1W* r) {
  r->JobId = j.id;
  r->pPrinterName = k.put(j.printer);
  r->pMachineName = k.put(j.machine);
  r->pUserName = k.put(j.user);
  r->pDocument = k.put(j.document);
  r->pDatatype = k.put(j.datatype);
  // A null pStatus tells the reader to go by the Status bits; an empty string would instead count
  // as a status text.
  r->pStatus = j.status_text.empty() ? nullptr : k.put(j.status_text);
  r->Status = reported_status(j);
  // The same priority is reported for every job, as claim_next_job picks by id and the store keeps
  // no priority.
  r->Priority = 1;
  r->Position = position;
  r->TotalPages = j.pages;
  r->PagesPrinted = j.printed;
  r->Submitted = to_systemtime(j.submitted_ms);
}

void fill_job2(InfoPacker& k, const JobRecord& j, DWORD position, JOB_INFO_2W* r) {
  r->JobId = j.id;
  r->pPrinterName = k.put(j.printer);
  r->pMachineName = k.put(j.machine);
  r->pUserName = k.put(j.user);
  r->pDocument = k.put(j.document);
  r->pNotifyName = k.put(j.user);
  r->pDatatype = k.put(j.datatype);
  r->pPrintProcessor = k.put(kPrintProcessor);
  r->pParameters = k.put(u"");
  // The driver is looked up now, not taken from the job, so it follows later changes to the
  // printer. If the printer no longer exists, the driver name is empty and the job can still be
  // reported.
  auto printer = load_printer(j.printer);
  r->pDriverName = k.put(printer ? printer->driver : u"");
  r->pDevMode = nullptr;
  r->pStatus = j.status_text.empty() ? nullptr : k.put(j.status_text);
  r->Status = reported_status(j);
  r->Priority = 1;
  r->Position = position;
  r->TotalPages = j.pages;
  r->PagesPrinted = j.printed;
  r->Size = static_cast<DWORD>(j.size);
  r->Submitted = to_systemtime(j.submitted_ms);
}

// On success GetComputerNameW sets size to the length without the terminator, so the string is
// built from that count: a name PC1 gives size 3. The two leading backslashes are the form Windows
// uses for machine names in job records.
std::u16string machine_name() {
  WCHAR name[64];
  DWORD size = 64;
  if (!GetComputerNameW(name, &size)) return u"\\\\LOCALHOST";
  return u"\\\\" + std::u16string(name, size);
}

// The buffer holds the longest Windows user name, 256 characters, and a terminator. GetUserNameW
// counts the terminator in size, unlike GetComputerNameW, so the text is read up to its null and
// size is not used.
std::u16string current_user() {
  WCHAR name[257];
  DWORD size = 257;
  if (!GetUserNameW(name, &size)) return u"";
  return std::u16string(name);
}

}  // namespace

// The path follows from the id alone, job 42 being 42.spl, so any process with the same root finds
// the file without storing a path.
std::string spool_file_path(DWORD id) { return (zrt::root::subdir("spool") / (std::to_string(id) + ".spl")).string(); }

// The record is a snapshot: another process may change or delete the job right after. Code that
// acts on the state it read must allow for that.
std::optional<JobRecord> load_job(DWORD id) {
  auto jobs = query_jobs("WHERE id = ?", [&](Stmt& s) { s.bind(1, int64_t{id}); });
  if (jobs.empty()) return std::nullopt;
  return jobs.front();
}

// Ids grow with submission, so ordering by id gives the queue order. COLLATE NOCASE ignores case
// for ASCII letters only.
std::vector<JobRecord> jobs_of_printer(std::u16string_view printer) {
  auto all = query_jobs("WHERE printer = ? COLLATE NOCASE ORDER BY id", [&](Stmt& s) { s.bind(1, printer); });
  std::vector<JobRecord> out;
  for (auto& j : all)
    if (visible(j)) out.push_back(std::move(j));
  return out;
}

DWORD job_count(std::u16string_view printer) {
  // No store yet: no job was ever spooled, and asking is no reason to make one.
  std::error_code ec;
  // With ec given, a failed lookup yields false instead of throwing, so it counts as no jobs.
  if (!std::filesystem::exists(zrt::root::dir() / "spool" / "spooler.db", ec)) return 0;
  return static_cast<DWORD>(jobs_of_printer(printer).size());
}

std::vector<JobRecord> jobs_in_state(JobState state) {
  return query_jobs("WHERE state = ? ORDER BY id", [&](Stmt& s) { s.bind(1, state_name(state)); });
}

// Takes the oldest unpaused queued job of the port and marks it printing within one transaction;
// an empty result means there is nothing to print. Jobs with a delete pending are cleared away on
// the way. Removing files and telling watchers waits until the transaction is over.
std::optional<JobRecord> claim_next_job(std::u16string_view port) {
  std::vector<DWORD> deleted;
  auto claimed = Store::get().with([&](sqlite3* db) -> std::optional<JobRecord> {
    // IMMEDIATE takes the write lock before the SELECT. With a plain BEGIN two processes could
    // both read the same queued row before either one marked it printing.
    Stmt(db, "BEGIN IMMEDIATE").run();
    std::optional<JobRecord> job;
    // A turn that does not leave the loop moves one row out of 'queued', so the loop ends at a job
    // to print or at an empty queue.
    for (;;) {
      {
        // Bit 1 is JOB_STATUS_PAUSED, set and cleared by SetJobW. The inner block ends the SELECT
        // statement before the row it read is updated.
        Stmt s(db, (std::string(kJobColumns) +
                    "WHERE state = 'queued' AND port = ? COLLATE NOCASE AND (status & 1) = 0 ORDER BY id LIMIT 1")
                       .c_str());
        s.bind(1, port);
        if (s.step()) job = row_to_job(s);
      }
      // A delete asked while the job printed, before the service went down, still holds.
      if (!job || job->pending_control != JOB_CONTROL_DELETE) break;
      Stmt d(db, "UPDATE jobs SET state = 'deleted', status = 0, status_text = '', pending_control = 0 WHERE id = ?");
      d.bind(1, int64_t{job->id});
      d.run();
      deleted.push_back(job->id);
      // Without the reset, a SELECT that finds no further row would leave this job in place, and
      // the loop would delete it again without end.
      job.reset();
    }
    if (job) {
      // So does a restart: the job prints from its first card again.
      const bool restart = job->pending_control == JOB_CONTROL_RESTART;
      // A job that goes on after an interruption keeps its printed count: with 3 recorded it is
      // handed out with printed = 3, and after a restart request with 0.
      Stmt u(db, restart ? "UPDATE jobs SET state = 'printing', pending_control = 0, printed = 0 WHERE id = ?"
                         : "UPDATE jobs SET state = 'printing', pending_control = 0 WHERE id = ?");
      u.bind(1, int64_t{job->id});
      u.run();
      // The caller gets this record without reading the row again, so it is brought in line with
      // the UPDATE just made.
      job->state = JobState::printing;
      job->pending_control = 0;
      if (restart) job->printed = 0;
    }
    Stmt(db, "COMMIT").run();
    return job;
  });
  // Files go after COMMIT because an unlink cannot be rolled back: had the transaction failed, the
  // rows would be queued again and would still need their files.
  for (DWORD id : deleted) {
    ::unlink(spool_file_path(id).c_str());
    note_job_change(id, PRINTER_CHANGE_DELETE_JOB);
  }
  if (claimed) note_change(claimed->printer, PRINTER_CHANGE_SET_JOB, claimed->id);
  return claimed;
}

// Ends a printing or spooling attempt: the row is kept with its final state and any pending
// control is dropped. The row is written before the file goes, so a crash in between leaves a
// stray file and not a live job without data.
void finish_job(DWORD id, JobState state, DWORD status, std::u16string_view status_text) {
  exec_update("UPDATE jobs SET state = ?, status = ?, status_text = ?, pending_control = 0 WHERE id = ?",
              [&](Stmt& s) { s.bind(1, state_name(state)).bind(2, int64_t{status}).bind(3, status_text).bind(4, int64_t{id}); });
  // A failed job keeps its spool file so that a restart can print it. The states that count as
  // gone are the ones visible() hides, which is why watchers are told of a deletion even for a job
  // that printed well.
  bool gone = state == JobState::done || state == JobState::deleted || state == JobState::discarded;
  if (gone) ::unlink(spool_file_path(id).c_str());
  note_job_change(id, gone ? PRINTER_CHANGE_DELETE_JOB : PRINTER_CHANGE_SET_JOB);
}

// Replaces the whole status and text. A caller that wants to change one bit must pass the others
// along, as SetJobW does for pause and resume.
void set_job_status(DWORD id, DWORD status, std::u16string_view text) {
  exec_update("UPDATE jobs SET status = ?, status_text = ? WHERE id = ?",
              [&](Stmt& s) { s.bind(1, int64_t{status}).bind(2, text).bind(3, int64_t{id}); });
  note_job_change(id, PRINTER_CHANGE_SET_JOB);
}

// Watchers are not told; the other statements here that end or requeue a job clear the control
// themselves.
void clear_pending_control(DWORD id) {
  exec_update("UPDATE jobs SET pending_control = 0 WHERE id = ?", [&](Stmt& s) { s.bind(1, int64_t{id}); });
}

// The conditions keep a stop from replacing a delete or restart already asked for, and make it do
// nothing for a job that is not printing. The reverse is allowed: SetJobW writes its delete or
// restart over a pending stop.
void request_stop(DWORD id) {
  exec_update("UPDATE jobs SET pending_control = ? WHERE id = ? AND state = 'printing' AND pending_control = 0",
              [&](Stmt& s) { s.bind(1, int64_t{kControlStop}).bind(2, int64_t{id}); });
}

// The job keeps its id and so its place ahead of later jobs. Clearing status also drops a pause,
// so the job can be claimed at once. With from_first_card false the printed count stays, and
// printing can go on from there.
void requeue_job(DWORD id, bool from_first_card) {
  exec_update(from_first_card
                  ? "UPDATE jobs SET state = 'queued', status = 0, status_text = '', pending_control = 0, printed = 0 WHERE id = ?"
                  : "UPDATE jobs SET state = 'queued', status = 0, status_text = '', pending_control = 0 WHERE id = ?",
              [&](Stmt& s) { s.bind(1, int64_t{id}); });
  note_job_change(id, PRINTER_CHANGE_SET_JOB);
}

// Jobs refer to their printer by name, so a rename must reach their rows or jobs_of_printer would
// no longer find them. Finished jobs are renamed as well.
void rename_jobs(std::u16string_view old_name, std::u16string_view new_name) {
  exec_update("UPDATE jobs SET printer = ? WHERE printer = ? COLLATE NOCASE",
              [&](Stmt& s) { s.bind(1, new_name).bind(2, old_name); });
}

// Meant for a time when nothing is printing, since it puts every job marked printing back in the
// queue. The pending control and the printed count are left alone on purpose: claim_next_job acts
// on them when it takes the job again.
void recover_jobs() {
  exec_update("UPDATE jobs SET state = 'queued' WHERE state = 'printing'", [](Stmt&) {});
  discard_orphaned_jobs();
}

// A job still spooling needs its writer to call EndDocPrinter; once that process has ended, the
// job would wait for good. Jobs of processes still running are left alone, whichever process runs
// this.
void discard_orphaned_jobs() {
  for (const auto& j : jobs_in_state(JobState::spooling)) {
    std::string start;
    int64_t pid = 0;
    // If the row has gone meanwhile, pid stays 0 and start stays empty, which owner_alive answers
    // with false.
    Store::get().with([&](sqlite3* db) {
      Stmt s(db, "SELECT owner_pid, owner_start FROM jobs WHERE id = ?");
      s.bind(1, int64_t{j.id});
      if (s.step()) {
        pid = s.integer(0);
        start = s.narrow(1);
      }
      return 0;
    });
    if (!owner_alive(static_cast<DWORD>(pid), start))
      finish_job(j.id, JobState::discarded, 0, u"Discarded: the application ended before the job was complete");
  }
}

}  // namespace zrt::spool

using namespace zrt::spool;

namespace {

// Sets the last error itself, so callers just return their failure value. Handles opened for Xcv
// are turned away. The shared_ptr keeps the handle's record alive for the length of the call.
std::shared_ptr<PrinterHandle> job_printer(HANDLE h) {
  auto ph = printer_handle(h);
  if (!ph || ph->what != PrinterHandle::Kind::printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return ph;
}

}  // namespace

// The row comes first because its id names the spool file, then the file, and the handle last. The
// job stays in 'spooling', out of reach of claim_next_job, until EndDocPrinter queues it.
ZRT_API DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) try {
  auto ph = job_printer(hPrinter);
  if (!ph) return 0;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  // A handle carries one document at a time; job 0 means none is open.
  if (ph->job) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  auto printer = load_printer_of(*ph);
  if (!printer) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  auto* doc = reinterpret_cast<DOC_INFO_1W*>(pDocInfo);
  // A missing record or name gives an unnamed document, and a missing datatype means RAW.
  std::u16string document = doc && doc->pDocName ? doc->pDocName : u"";
  std::u16string datatype = doc && doc->pDatatype ? doc->pDatatype : u"RAW";
  DWORD pid = GetCurrentProcessId();
  DWORD id = Store::get().with([&](sqlite3* db) {
    Stmt s(db,
           "INSERT INTO jobs(printer, port, document, user, machine, datatype, state, submitted, owner_pid, owner_start)"
           " VALUES(?, ?, ?, ?, ?, ?, 'spooling', ?, ?, ?)");
    // The start time is stored beside the pid so that discard_orphaned_jobs can tell this process
    // from a later one with the same pid.
    auto start = process_start(pid);
    s.bind(1, printer->name).bind(2, printer->port).bind(3, document).bind(4, current_user()).bind(5, machine_name());
    s.bind(6, datatype).bind(7, now_ms()).bind(8, int64_t{pid}).bind(9, start.c_str());
    if (!s.run()) return DWORD{0};
    // The last row id belongs to the connection, so it is read inside the same callback, before
    // another insert can replace it. Ids start at 1, which leaves 0 free to mean failure.
    return static_cast<DWORD>(sqlite3_last_insert_rowid(db));
  });
  if (!id) {
    SetLastError(ERROR_SPOOL_FILE_NOT_FOUND);
    return 0;
  }
  // Mode 0600 keeps the document readable by its owner alone, and O_CLOEXEC keeps the descriptor
  // out of programs this process starts.
  int fd = ::open(spool_file_path(id).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The row already exists; left in 'spooling' it would be listed as a live job for as long as
    // this process runs.
    finish_job(id, JobState::discarded, 0, u"The spool file could not be created");
    SetLastError(ERROR_SPOOL_FILE_NOT_FOUND);
    return 0;
  }
  // The handle is changed only now that row and file both exist, so a failed start leaves it ready
  // for another try.
  ph->job = id;
  ph->spool_fd = fd;
  ph->write_noted = false;
  note_change(printer->name, PRINTER_CHANGE_ADD_JOB, id);
  return id;
} ZRT_ENTRY_FAILS(DWORD(0))

ZRT_API BOOL StartPagePrinter(HANDLE hPrinter) try {
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  if (!ph->job) return fail(ERROR_SPL_NO_STARTDOC);
  // Pages are optional: WritePrinter asks for an open document, not an open page. Clearing
  // write_noted lets the first write of this page be announced again.
  ph->page_open = true;
  ph->write_noted = false;
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL EndPagePrinter(HANDLE hPrinter) try {
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  if (!ph->job) return fail(ERROR_SPL_NO_STARTDOC);
  // A page is counted only if StartPagePrinter opened it, so a second EndPagePrinter succeeds
  // without adding to the count.
  if (ph->page_open) {
    ph->page_open = false;
    ph->write_noted = false;
    exec_update("UPDATE jobs SET pages = pages + 1 WHERE id = ?", [&](Stmt& s) { s.bind(1, int64_t{ph->job}); });
  }
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) try {
  // Zeroed before the checks, so an early failure reports nothing written.
  if (pcWritten) *pcWritten = 0;
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  if (!ph->job || ph->spool_fd < 0) return fail(ERROR_SPL_NO_STARTDOC);
  if (!pBuf && cbBuf) return fail(ERROR_INVALID_PARAMETER);
  // The job is read again on each call because another process may delete it meanwhile; the
  // application then learns of it at its next write.
  auto job = load_job(ph->job);
  if (!job || job->state != JobState::spooling) return fail(ERROR_PRINT_CANCELLED);
  auto* bytes = static_cast<const BYTE*>(pBuf);
  DWORD done = 0;
  // write may take fewer bytes than asked. Of 10000 bytes, if the first call takes 4096, the next
  // starts at offset 4096 with 5904 left.
  while (done < cbBuf) {
    ssize_t n = ::write(ph->spool_fd, bytes + done, cbBuf - done);
    if (n < 0) {
      // A signal arrived before anything was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      // What went out before the error is reported, as those bytes are already in the spool file.
      if (pcWritten) *pcWritten = done;
      return fail(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    done += static_cast<DWORD>(n);
  }
  if (pcWritten) *pcWritten = done;
  // Once a page (or a document without pages) is enough to tell watchers.
  if (!std::exchange(ph->write_noted, true)) note_change(job->printer, PRINTER_CHANGE_WRITE_JOB, job->id);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL EndDocPrinter(HANDLE hPrinter) try {
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  if (!ph->job) return fail(ERROR_SPL_NO_STARTDOC);
  // The handle gives up job and descriptor before anything can fail, so it is ready for a new
  // document whatever the outcome below.
  DWORD id = std::exchange(ph->job, 0);
  int fd = std::exchange(ph->spool_fd, -1);
  // The data must be on disk before the row says 'queued'; otherwise a power cut could leave a
  // queued job with an incomplete file.
  bool ok = ::fsync(fd) == 0;
  off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  auto job = load_job(id);
  if (!job || job->state != JobState::spooling) return fail(ERROR_PRINT_CANCELLED);
  if (!ok) {
    finish_job(id, JobState::discarded, 0, u"The spool file could not be written");
    return fail(ERROR_WRITE_FAULT);
  }
  // The state is tested again inside the UPDATE, so a delete that arrives after the load above is
  // not turned back into a queued job.
  exec_update("UPDATE jobs SET state = 'queued', size = ? WHERE id = ? AND state = 'spooling'",
              [&](Stmt& s) { s.bind(1, int64_t{size}).bind(2, int64_t{id}); });
  note_change(job->printer, PRINTER_CHANGE_SET_JOB, id);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL AbortPrinter(HANDLE hPrinter) try {
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  if (!ph->job) return fail(ERROR_SPL_NO_STARTDOC);
  // Taking the values out first frees the handle for a new document; finish_job then removes the
  // file.
  DWORD id = std::exchange(ph->job, 0);
  ::close(std::exchange(ph->spool_fd, -1));
  finish_job(id, JobState::deleted, 0, u"");
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) try {
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  // An id from another printer is answered like an unknown one, as are deleted and discarded jobs,
  // whose rows still exist. A done job is still answered here although EnumJobsW no longer lists
  // it.
  auto job = load_job(JobId);
  if (!job || !zrt::paths::equal_nocase(job->printer, ph->name) || job->state == JobState::deleted ||
      job->state == JobState::discarded)
    return fail(ERROR_INVALID_PARAMETER);
  if (Level == 1)
    return pack_records<JOB_INFO_1W>(1, pJob, cbBuf, pcbNeeded,
                                     [&](InfoPacker& k, size_t, JOB_INFO_1W* r) { fill_job1(k, *job, 1, r); });
  if (Level == 2)
    return pack_records<JOB_INFO_2W>(1, pJob, cbBuf, pcbNeeded,
                                     [&](InfoPacker& k, size_t, JOB_INFO_2W* r) { fill_job2(k, *job, 1, r); });
  return fail(ERROR_INVALID_LEVEL);
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                       LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  if (pcReturned) *pcReturned = 0;
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  if (Level != 1 && Level != 2) return fail(ERROR_INVALID_LEVEL);
  auto all = jobs_of_printer(ph->name);
  std::vector<JobRecord> jobs;
  // FirstJob counts from 0 among the listed jobs, and one past the end gives an empty result, not
  // an error. With 5 jobs, FirstJob 2 and NoJobs 2, entries 2 and 3 are taken.
  for (size_t i = FirstJob; i < all.size() && jobs.size() < NoJobs; ++i) jobs.push_back(all[i]);
  BOOL ok = Level == 1 ? pack_records<JOB_INFO_1W>(jobs.size(), pJob, cbBuf, pcbNeeded,
                                                   [&](InfoPacker& k, size_t i, JOB_INFO_1W* r) {
                                                     // Positions count from 1 over the whole queue, not
                                                     // over this slice: with FirstJob 2 the first record
                                                     // returned has position 3.
                                                     fill_job1(k, jobs[i], static_cast<DWORD>(FirstJob + i + 1), r);
                                                   })
                       : pack_records<JOB_INFO_2W>(jobs.size(), pJob, cbBuf, pcbNeeded,
                                                   [&](InfoPacker& k, size_t i, JOB_INFO_2W* r) {
                                                     fill_job2(k, jobs[i], static_cast<DWORD>(FirstJob + i + 1), r);
                                                   });
  if (ok && pcReturned) *pcReturned = static_cast<DWORD>(jobs.size());
  return ok;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) try {
  auto ph = job_printer(hPrinter);
  if (!ph) return FALSE;
  auto job = load_job(JobId);
  if (!job || !zrt::paths::equal_nocase(job->printer, ph->name) || job->state == JobState::deleted ||
      job->state == JobState::discarded)
    return fail(ERROR_INVALID_PARAMETER);
  if (Level == 1 || Level == 2) {
    // The status text and the printed count are taken from the record (a port
    // monitor reports each card made this way); the count is kept durably.
    if (!pJob) return fail(ERROR_INVALID_PARAMETER);
    // The two levels place these fields at different offsets, so the record is read through the
    // type that Level names. Other fields of the record are ignored.
    LPWSTR text = Level == 1 ? reinterpret_cast<JOB_INFO_1W*>(pJob)->pStatus : reinterpret_cast<JOB_INFO_2W*>(pJob)->pStatus;
    DWORD printed = Level == 1 ? reinterpret_cast<JOB_INFO_1W*>(pJob)->PagesPrinted
                               : reinterpret_cast<JOB_INFO_2W*>(pJob)->PagesPrinted;
    exec_update("UPDATE jobs SET status_text = ?, printed = ? WHERE id = ?", [&](Stmt& s) {
      s.bind(1, text ? std::u16string_view(text) : std::u16string_view()).bind(2, int64_t{printed}).bind(3, int64_t{JobId});
    });
    note_job_change(JobId, PRINTER_CHANGE_SET_JOB);
    if (!Command) return TRUE;
  } else if (Level != 0) {
    return fail(ERROR_INVALID_LEVEL);
  }
  // The command is logged before it is judged, so job_control_history also shows commands that are
  // refused below.
  exec_update("INSERT INTO job_controls(job, command) VALUES(?, ?)",
              [&](Stmt& s) { s.bind(1, int64_t{JobId}).bind(2, int64_t{Command}); });
  switch (Command) {
    case 0: return TRUE;
    // Pausing sets one bit beside the others; claim_next_job passes over queued jobs that carry
    // it.
    case JOB_CONTROL_PAUSE: set_job_status(JobId, job->status | JOB_STATUS_PAUSED, job->status_text); return TRUE;
    case JOB_CONTROL_RESUME: set_job_status(JobId, job->status & ~JOB_STATUS_PAUSED, job->status_text); return TRUE;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      // A printing job is still in use by whoever claimed it, so the wish is only recorded for
      // that side to act on. In other states the job ends here and its file goes. Cancel is stored
      // as delete, so readers of pending_control have one value to test.
      if (job->state == JobState::printing) {
        exec_update("UPDATE jobs SET pending_control = ? WHERE id = ?",
                    [&](Stmt& s) { s.bind(1, int64_t{JOB_CONTROL_DELETE}).bind(2, int64_t{JobId}); });
        note_job_change(JobId, PRINTER_CHANGE_SET_JOB);
      } else {
        finish_job(JobId, JobState::deleted, 0, u"");
      }
      return TRUE;
    case JOB_CONTROL_RESTART:
      // While printing, the restart is left as a request, as with delete. A job that is queued or
      // still spooling needs no change, and the call succeeds.
      if (job->state == JobState::printing) {
        exec_update("UPDATE jobs SET pending_control = ? WHERE id = ?",
                    [&](Stmt& s) { s.bind(1, int64_t{JOB_CONTROL_RESTART}).bind(2, int64_t{JobId}); });
        note_job_change(JobId, PRINTER_CHANGE_SET_JOB);
      } else if (job->state == JobState::failed || job->state == JobState::done)
        requeue_job(JobId, true);
      return TRUE;
    // Both commands set the same flag, which JobRecord carries as sent_to_printer; the job's state
    // is untouched.
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
      exec_update("UPDATE jobs SET sent = 1 WHERE id = ?", [&](Stmt& s) { s.bind(1, int64_t{JobId}); });
      note_job_change(JobId, PRINTER_CHANGE_SET_JOB);
      return TRUE;
  }
  return fail(ERROR_INVALID_PARAMETER);
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo) try {
  if (dwLevel != 3) return fail(ERROR_INVALID_LEVEL);
  if (!pPortName || !pPortInfo) return fail(ERROR_INVALID_PARAMETER);
  auto* info = reinterpret_cast<PORT_INFO_3W*>(pPortInfo);
  // Each call adds a row and replaces none, so the table is a history and the port's current
  // status is its last row. The port name is stored as given, without a check that such a port
  // exists.
  exec_update("INSERT INTO port_status(port, status, text, severity) VALUES(?, ?, ?, ?)", [&](Stmt& s) {
    s.bind(1, std::u16string_view(pPortName)).bind(2, int64_t{info->dwStatus});
    s.bind(3, info->pszStatus ? std::u16string_view(info->pszStatus) : std::u16string_view());
    s.bind(4, int64_t{info->dwSeverity});
  });
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

namespace zrt::spooler {

// Oldest entry first, so the last element is the port's latest status.
std::vector<PortStatusEntry> port_status_history(std::u16string_view port) {
  return Store::get().with([&](sqlite3* db) {
    std::vector<PortStatusEntry> out;
    Stmt s(db, "SELECT port, status, text, severity FROM port_status WHERE port = ? COLLATE NOCASE ORDER BY id");
    s.bind(1, port);
    while (s.step())
      out.push_back({s.text(0), static_cast<DWORD>(s.integer(1)), s.text(2), static_cast<DWORD>(s.integer(3))});
    return out;
  });
}

// Gives commands in the order they were made, also for a job since deleted, as ending a job leaves
// its entries in job_controls.
std::vector<JobControlEntry> job_control_history(DWORD job) {
  return Store::get().with([&](sqlite3* db) {
    std::vector<JobControlEntry> out;
    Stmt s(db, "SELECT job, command FROM job_controls WHERE job = ? ORDER BY id");
    s.bind(1, int64_t{job});
    while (s.step()) out.push_back({static_cast<DWORD>(s.integer(0)), static_cast<DWORD>(s.integer(1))});
    return out;
  });
}

}  // namespace zrt::spooler
