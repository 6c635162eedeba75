// Inner parts of the spooler stand-in shared by its source files.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/winsplp.h"
#include "zrt/handles.h"
#include "zrt/paths.h"

namespace zrt::spool {

inline constexpr std::u16string_view kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr std::u16string_view kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr std::u16string_view kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr std::u16string_view kDriversKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
inline constexpr std::u16string_view kEnvironment = u"Windows x64";
inline constexpr std::u16string_view kPrintProcessor = u"winprint";
inline constexpr std::u16string_view kPrintProcCapsValue = u"PrintProcCaps_NT EMF 1.006";
inline constexpr std::u16string_view kPrinterDataKey = u"PrinterDriverData";

// Sets the last error and returns FALSE, for the BOOL entry points.
inline BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// An open registry key, closed with its owner.
class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY key) : key_(key) {}
  RegKey(RegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) {
      close();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  ~RegKey() { close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens (or with create, creates) a key below HKLM; the Windows error code on failure.
  static LONG open(std::u16string_view path, bool create, RegKey& out);

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

  std::optional<std::u16string> get_string(std::u16string_view name) const;
  std::optional<DWORD> get_dword(std::u16string_view name) const;
  std::optional<std::vector<BYTE>> get_binary(std::u16string_view name, DWORD* type = nullptr) const;
  std::vector<std::u16string> get_multi_string(std::u16string_view name) const;
  LONG set_string(std::u16string_view name, std::u16string_view value, DWORD type = 1 /*REG_SZ*/) const;
  LONG set_dword(std::u16string_view name, DWORD value) const;
  LONG set_binary(std::u16string_view name, std::span<const BYTE> data, DWORD type = 3 /*REG_BINARY*/) const;
  LONG set_multi_string(std::u16string_view name, const std::vector<std::u16string>& values) const;
  std::vector<std::u16string> subkeys() const;

 private:
  void close();
  HKEY key_ = nullptr;
};

// Writes info records and the strings they point to into a caller's buffer,
// the records first and their strings behind them. A first pass with no
// buffer only counts the bytes; the second writes.
class InfoPacker {
 public:
  InfoPacker(LPBYTE buffer, size_t fixed_bytes) : base_(buffer), cursor_(fixed_bytes) {}
  LPWSTR put(std::u16string_view text);
  LPWSTR put_optional(const std::optional<std::u16string>& text) { return text ? put(*text) : nullptr; }
  // A multi-string (each terminated, then one more terminator).
  LPWSTR put_multi(const std::vector<std::u16string>& texts);
  void* put_blob(std::span<const BYTE> data);
  size_t needed() const { return cursor_; }
  bool writing() const { return base_ != nullptr; }

 private:
  LPBYTE base_;
  size_t cursor_;
};

// Runs the two-call size protocol for `count` records of type T built by
// fill(packer, index, record). Returns FALSE with ERROR_INSUFFICIENT_BUFFER
// (and the size in *needed) when the caller's buffer is too small.
template <class T>
BOOL pack_records(size_t count, LPBYTE buffer, DWORD cb, LPDWORD needed,
                  const std::function<void(InfoPacker&, size_t, T*)>& fill) {
  T scratch{};
  InfoPacker sizing(nullptr, sizeof(T) * count);
  for (size_t i = 0; i < count; ++i) fill(sizing, i, &scratch);
  if (needed) *needed = static_cast<DWORD>(sizing.needed());
  if (sizing.needed() > cb || (count > 0 && !buffer)) return fail(ERROR_INSUFFICIENT_BUFFER);
  if (count == 0) return TRUE;
  std::memset(buffer, 0, sizing.needed());
  InfoPacker writer(buffer, sizeof(T) * count);
  auto* records = reinterpret_cast<T*>(buffer);
  for (size_t i = 0; i < count; ++i) fill(writer, i, &records[i]);
  return TRUE;
}

// A printer as the spooler keeps it (under the Printers key).
struct PrinterRecord {
  std::u16string name;
  std::u16string port;
  std::u16string driver;
  std::u16string print_processor{kPrintProcessor};
  std::u16string datatype{u"RAW"};
  std::u16string comment;
  std::u16string location;
  std::u16string share;
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
  DWORD priority = 1;
  DWORD status = 0;
  std::vector<BYTE> devmode;  // empty: none stored
};

std::optional<PrinterRecord> load_printer(std::u16string_view name);
LONG save_printer(const PrinterRecord& printer);
std::vector<std::u16string> printer_names();
std::u16string printer_key_path(std::u16string_view name);

// A driver as AddPrinterDriverW recorded it.
struct DriverRecord {
  std::u16string name;
  std::u16string driver_path;   // graphics module
  std::u16string config_file;   // UI module
  std::u16string data_file;
  std::u16string help_file;
  std::vector<std::u16string> dependent_files;
  std::u16string monitor;
  std::u16string default_datatype;
};
std::optional<DriverRecord> load_driver(std::u16string_view name);
// The host folder the drivers' modules and data files live in.
std::u16string driver_directory();

// The handle OpenPrinterW gives.
struct PrinterHandle : zrt::KernelObject {
  enum class Kind { server, printer, xcv };
  std::string_view kind() const override { return "printer"; }
  Kind what = Kind::printer;
  std::u16string name;  // printer name, or the Xcv object's name
  ACCESS_MASK granted = 0;
  DWORD job = 0;        // the document this handle is writing (StartDocPrinterW)
  bool page_open = false;
  int spool_fd = -1;    // the open spool file of that document
  bool write_noted = false;  // this page's writes were reported as a change
  // Xcv handles: the monitor and its Xcv handle.
  std::shared_ptr<struct MonitorInstance> monitor;
  HANDLE xcv = nullptr;
  ~PrinterHandle() override;
};
std::shared_ptr<PrinterHandle> printer_handle(HANDLE h);

// A monitor module loaded in this process.
struct MonitorInstance {
  std::u16string name;
  std::u16string module_name;
  HMODULE module = nullptr;
  HANDLE monitor = nullptr;  // the monitor's own handle
  LPMONITOR2 table = nullptr;
  MONITORINIT init{};
  HKEY root_key = nullptr;
  ~MonitorInstance();
  bool has(size_t slot_offset) const;
};
// The loaded monitor of that name (loaded now when needed); null with the last error set.
std::shared_ptr<MonitorInstance> monitor_instance(std::u16string_view name, bool reload = false);
std::vector<std::u16string> monitor_names();
// The monitor that owns a port, found by asking every monitor's EnumPorts.
std::shared_ptr<MonitorInstance> monitor_for_port(std::u16string_view port);

// Jobs, kept in the spooler's store under the root with a spool file each.
enum class JobState { spooling, queued, printing, done, failed, deleted, discarded };
struct JobRecord {
  DWORD id = 0;
  std::u16string printer;
  std::u16string port;
  std::u16string document;
  std::u16string user;
  std::u16string machine;
  std::u16string datatype;
  JobState state = JobState::spooling;
  DWORD status = 0;  // JOB_STATUS_ bits
  std::u16string status_text;
  uint64_t size = 0;
  DWORD pages = 0;
  int64_t submitted_ms = 0;  // since the epoch
  DWORD pending_control = 0;  // JOB_CONTROL_DELETE, _RESTART or kControlStop asked while printing
  bool sent_to_printer = false;
  DWORD printed = 0;  // cards the port monitor reported made, kept across a restart of the service
};
// Asked of a printing job when the service stops: the monitor ends it at the
// next card, as for a restart, and the job stays queued with its printed count.
inline constexpr DWORD kControlStop = 0x10000;
std::optional<JobRecord> load_job(DWORD id);
std::vector<JobRecord> jobs_of_printer(std::u16string_view printer);
// The jobs a printer's queue holds (PRINTER_INFO_2 cJobs).
DWORD job_count(std::u16string_view printer);
std::vector<JobRecord> jobs_in_state(JobState state);
std::string spool_file_path(DWORD id);
// Takes the oldest queued job of a port for printing; none when there is none.
std::optional<JobRecord> claim_next_job(std::u16string_view port);
void finish_job(DWORD id, JobState state, DWORD status, std::u16string_view status_text);
void set_job_status(DWORD id, DWORD status, std::u16string_view text);
void clear_pending_control(DWORD id);
// Asks a printing job without another pending control to stop at its next card.
void request_stop(DWORD id);
// A job put back into the queue: after a restart it prints from its first
// card again; after a stop it goes on after its printed cards.
void requeue_job(DWORD id, bool from_first_card);
// The jobs of a renamed printer take its new name.
void rename_jobs(std::u16string_view old_name, std::u16string_view new_name);
// The despooler's start: jobs that were printing when a despooler ended go
// back to the queue; jobs whose application ended while writing are discarded.
void recover_jobs();
void discard_orphaned_jobs();

void refresh_default_devmode(const std::u16string& printer_name);

// Access: what the calling user may be granted.
ACCESS_MASK grant(ACCESS_MASK desired);

// Jobs as the info records report them.
SYSTEMTIME to_systemtime(int64_t ms);
DWORD reported_status(const JobRecord& j);

// The change log: every change of a printer or a job, in the order made, by any
// process of the root (<root>/printer-changes/changes.db), with shared counters that a
// notification's waiter reads (changes.cpp).
struct ChangeRow {
  int64_t seq = 0;
  std::u16string printer;   // the printer's name when it changed
  DWORD flags = 0;          // PRINTER_CHANGE_ bits
  DWORD job = 0;
  std::u16string new_name;  // a rename: the printer's new name
};
void note_change(std::u16string_view printer, DWORD flags, DWORD job = 0, std::u16string_view new_name = {});
// A job's change, with the job's printer found from its record.
void note_job_change(DWORD job, DWORD flags);
// Rows after seq, oldest first, at most limit of them.
std::vector<ChangeRow> changes_after(int64_t seq, size_t limit);
// The newest row's number, and the oldest one the log still keeps (0: none).
int64_t newest_change();
int64_t oldest_change();

// Counters that every change moves: slot 0 for any change, and one slot per
// printer name (several names may share one).
class ChangeCounters {
 public:
  static constexpr size_t kSlots = 256;
  virtual ~ChangeCounters() = default;
  virtual uint64_t get(size_t slot) const = 0;
  virtual void bump(size_t slot) = 0;
  static size_t slot_of(std::u16string_view printer);
};
// The counters of the current root.
std::shared_ptr<ChangeCounters> change_counters();

// A printer handle whose printer was renamed (perhaps by another process) takes
// the printer's new name; false when its printer is gone.
bool follow_rename(PrinterHandle& handle);
// The record of the printer a handle names, following a rename.
std::optional<PrinterRecord> load_printer_of(PrinterHandle& handle);

// The printer information levels 3, 6, 7, 8 and 9 (printer_levels.cpp): the
// record's size (0: not one of these levels) and its contents.
size_t extra_info_size(DWORD level);
void fill_extra_info(DWORD level, InfoPacker& k, const PrinterRecord& p, BYTE* out);
// The DEVMODE GetPrinterW reports as the printer's default (none while the UI
// module is asked for it).
std::vector<BYTE> reported_devmode(const PrinterRecord& p);
// SetPrinterW level 9: the calling user's DEVMODE of a printer.
BOOL set_user_devmode(const PrinterRecord& p, const DEVMODEW* devmode);
// The checks AddPrinterW makes of a new printer's name: ERROR_SUCCESS or the error.
DWORD check_new_printer_name(std::u16string_view name);
// Renames a printer: its key with its data, and its jobs. The Windows error code.
DWORD rename_printer(const std::u16string& old_name, const std::u16string& new_name);

}  // namespace zrt::spool
