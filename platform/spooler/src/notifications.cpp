// Printer change notifications: a waitable handle over the change log.
//
// The handle is signalled while the counter of its printer (or, for the print
// server, of every printer) differs from the value it saw at the last
// FindNextPrinterChangeNotification, or while changes read from the log are
// still waiting to be reported. The waits of the platform look at it on every
// poll, which costs an atomic read; the log is read only by FindNext.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>

#include "internal.h"
#include "zrt/entry_guard.h"
#include "zrt/waitable.h"

namespace zrt::spool {
namespace {

// How many changes a notification keeps between two reads; more are discarded
// (the reader is told, and asks for the whole state instead).
constexpr size_t kKeptChanges = 64;
constexpr DWORD kMaxPrinterField = PRINTER_NOTIFY_FIELD_FRIENDLY_NAME;
constexpr DWORD kMaxJobField = JOB_NOTIFY_FIELD_REMOTE_JOB_ID;
constexpr DWORD kMaxFieldsPerType = 64;
constexpr DWORD kMaxTypes = 8;
constexpr size_t kPageRows = 512;

class ChangeNotification final : public zrt::Waitable {
 public:
  std::string_view kind() const override { return "printer change notification"; }
  bool ready(uint64_t) override { return has_queued.load() || counters->get(slot) != seen.load(); }
  bool polled() const override { return true; }

  std::mutex lock;  // one FindNext at a time
  bool server = false;
  std::weak_ptr<PrinterHandle> handle;  // follows the printer's renames
  std::u16string printer;               // the printer's current name
  DWORD filter = 0;
  bool with_options = false;
  std::vector<WORD> printer_fields, job_fields;
  std::shared_ptr<ChangeCounters> counters;
  std::atomic<size_t> slot{0};
  std::atomic<uint64_t> seen{0};
  std::atomic<bool> has_queued{false};
  int64_t last_seq = 0;
  std::deque<ChangeRow> queued;
  bool discarded = false;
  DWORD discarded_flags = 0;
};

// One item of a notify information record before it is laid out.
struct Item {
  WORD type;
  WORD field;
  DWORD id;
  enum class Kind { dword, bytes } kind;
  DWORD value = 0;
  std::vector<BYTE> bytes;
};

// Allocated information records (FreePrinterNotifyInfo frees only these).
std::mutex info_lock;
std::set<void*> live_infos;

std::vector<BYTE> text_bytes(std::u16string_view text) {
  std::vector<BYTE> b((text.size() + 1) * 2, 0);
  std::memcpy(b.data(), text.data(), text.size() * 2);
  return b;
}

void add_text(std::vector<Item>& items, WORD type, WORD field, DWORD id, std::u16string_view text) {
  items.push_back({type, field, id, Item::Kind::bytes, 0, text_bytes(text)});
}

void add_dword(std::vector<Item>& items, WORD type, WORD field, DWORD id, DWORD value) {
  items.push_back({type, field, id, Item::Kind::dword, value, {}});
}

void printer_items(std::vector<Item>& items, const std::vector<WORD>& fields, const PrinterRecord& p, bool exists) {
  constexpr WORD T = PRINTER_NOTIFY_TYPE;
  for (WORD f : fields) {
    // A deleted printer has only its name left.
    if (!exists && f != PRINTER_NOTIFY_FIELD_PRINTER_NAME) continue;
    switch (f) {
      case PRINTER_NOTIFY_FIELD_SERVER_NAME: add_text(items, T, f, 0, u""); break;
      case PRINTER_NOTIFY_FIELD_PRINTER_NAME:
      case PRINTER_NOTIFY_FIELD_FRIENDLY_NAME: add_text(items, T, f, 0, p.name); break;
      case PRINTER_NOTIFY_FIELD_SHARE_NAME: add_text(items, T, f, 0, p.share); break;
      case PRINTER_NOTIFY_FIELD_PORT_NAME: add_text(items, T, f, 0, p.port); break;
      case PRINTER_NOTIFY_FIELD_DRIVER_NAME: add_text(items, T, f, 0, p.driver); break;
      case PRINTER_NOTIFY_FIELD_COMMENT: add_text(items, T, f, 0, p.comment); break;
      case PRINTER_NOTIFY_FIELD_LOCATION: add_text(items, T, f, 0, p.location); break;
      case PRINTER_NOTIFY_FIELD_SEPFILE:
      case PRINTER_NOTIFY_FIELD_PARAMETERS:
      case PRINTER_NOTIFY_FIELD_STATUS_STRING:
      case PRINTER_NOTIFY_FIELD_OBJECT_GUID: add_text(items, T, f, 0, u""); break;
      case PRINTER_NOTIFY_FIELD_PRINT_PROCESSOR: add_text(items, T, f, 0, p.print_processor); break;
      case PRINTER_NOTIFY_FIELD_DATATYPE: add_text(items, T, f, 0, p.datatype); break;
      case PRINTER_NOTIFY_FIELD_DEVMODE:
        if (auto dm = reported_devmode(p); !dm.empty()) items.push_back({T, f, 0, Item::Kind::bytes, 0, std::move(dm)});
        break;
      case PRINTER_NOTIFY_FIELD_SECURITY_DESCRIPTOR: break;  // printers here have none
      case PRINTER_NOTIFY_FIELD_ATTRIBUTES: add_dword(items, T, f, 0, p.attributes); break;
      case PRINTER_NOTIFY_FIELD_PRIORITY: add_dword(items, T, f, 0, p.priority); break;
      case PRINTER_NOTIFY_FIELD_STATUS: add_dword(items, T, f, 0, p.status); break;
      case PRINTER_NOTIFY_FIELD_CJOBS:
        add_dword(items, T, f, 0, job_count(p.name));
        break;
      default: add_dword(items, T, f, 0, 0); break;  // priorities, times and counts nobody keeps here
    }
  }
}

void job_items(std::vector<Item>& items, const std::vector<WORD>& fields, const JobRecord& j) {
  constexpr WORD T = JOB_NOTIFY_TYPE;
  const DWORD id = j.id;
  for (WORD f : fields) {
    switch (f) {
      case JOB_NOTIFY_FIELD_PRINTER_NAME: add_text(items, T, f, id, j.printer); break;
      case JOB_NOTIFY_FIELD_MACHINE_NAME: add_text(items, T, f, id, j.machine); break;
      case JOB_NOTIFY_FIELD_PORT_NAME: add_text(items, T, f, id, j.port); break;
      case JOB_NOTIFY_FIELD_USER_NAME:
      case JOB_NOTIFY_FIELD_NOTIFY_NAME: add_text(items, T, f, id, j.user); break;
      case JOB_NOTIFY_FIELD_DATATYPE: add_text(items, T, f, id, j.datatype); break;
      case JOB_NOTIFY_FIELD_PRINT_PROCESSOR: add_text(items, T, f, id, kPrintProcessor); break;
      case JOB_NOTIFY_FIELD_PARAMETERS: add_text(items, T, f, id, u""); break;
      case JOB_NOTIFY_FIELD_DRIVER_NAME: {
        auto p = load_printer(j.printer);
        add_text(items, T, f, id, p ? p->driver : u"");
        break;
      }
      case JOB_NOTIFY_FIELD_STATUS: add_dword(items, T, f, id, reported_status(j)); break;
      case JOB_NOTIFY_FIELD_STATUS_STRING:
        // No status text: an empty buffer, as for a field with nothing to say.
        if (j.status_text.empty())
          items.push_back({T, f, id, Item::Kind::bytes, 0, {}});
        else
          add_text(items, T, f, id, j.status_text);
        break;
      case JOB_NOTIFY_FIELD_DOCUMENT: add_text(items, T, f, id, j.document); break;
      case JOB_NOTIFY_FIELD_PRIORITY: add_dword(items, T, f, id, 1); break;
      case JOB_NOTIFY_FIELD_SUBMITTED: {
        SYSTEMTIME st = to_systemtime(j.submitted_ms);
        std::vector<BYTE> b(sizeof st);
        std::memcpy(b.data(), &st, sizeof st);
        items.push_back({T, f, id, Item::Kind::bytes, 0, std::move(b)});
        break;
      }
      case JOB_NOTIFY_FIELD_TOTAL_PAGES: add_dword(items, T, f, id, j.pages); break;
      case JOB_NOTIFY_FIELD_TOTAL_BYTES: add_dword(items, T, f, id, static_cast<DWORD>(j.size)); break;
      case JOB_NOTIFY_FIELD_BYTES_PRINTED:
        add_dword(items, T, f, id, j.state == JobState::done ? static_cast<DWORD>(j.size) : 0);
        break;
      case JOB_NOTIFY_FIELD_DEVMODE:
      case JOB_NOTIFY_FIELD_SECURITY_DESCRIPTOR: break;  // jobs here keep neither
      default: add_dword(items, T, f, id, 0); break;
    }
  }
}

// Lays the items out in one block: the record, its items, then their data.
PPRINTER_NOTIFY_INFO build_info(const std::vector<Item>& items, DWORD flags) {
  size_t head = offsetof(PRINTER_NOTIFY_INFO, aData) + sizeof(PRINTER_NOTIFY_INFO_DATA) * std::max<size_t>(items.size(), 1);
  size_t total = head;
  for (const auto& it : items)
    if (it.kind == Item::Kind::bytes) total += (it.bytes.size() + 7) & ~size_t{7};
  auto* block = static_cast<BYTE*>(std::calloc(1, total));
  if (!block) return nullptr;
  auto* info = reinterpret_cast<PPRINTER_NOTIFY_INFO>(block);
  info->Version = 2;
  info->Flags = flags;
  info->Count = static_cast<DWORD>(items.size());
  size_t at = head;
  for (size_t i = 0; i < items.size(); ++i) {
    auto& d = info->aData[i];
    d.Type = items[i].type;
    d.Field = items[i].field;
    d.Id = items[i].id;
    if (items[i].kind == Item::Kind::dword) {
      d.NotifyData.adwData[0] = items[i].value;
      continue;
    }
    d.NotifyData.Data.cbBuf = static_cast<DWORD>(items[i].bytes.size());
    if (items[i].bytes.empty()) continue;
    d.NotifyData.Data.pBuf = block + at;
    std::memcpy(block + at, items[i].bytes.data(), items[i].bytes.size());
    at += (items[i].bytes.size() + 7) & ~size_t{7};
  }
  std::lock_guard g(info_lock);
  live_infos.insert(block);
  return info;
}

bool matches_printer(const ChangeNotification& n, const ChangeRow& row) {
  return n.server || zrt::paths::equal_nocase(row.printer, n.printer);
}

// Reads the rows that came since the last read into the queue.
void pull(ChangeNotification& n) {
  if (n.last_seq > 0 && oldest_change() > n.last_seq + 1) n.discarded = true;  // the log dropped rows unread
  for (;;) {
    auto rows = changes_after(n.last_seq, kPageRows);
    for (auto& row : rows) {
      n.last_seq = row.seq;
      if (!matches_printer(n, row)) continue;
      if (!n.server && !row.new_name.empty()) {
        n.printer = row.new_name;
        if (auto h = n.handle.lock()) h->name = row.new_name;
        // The new name's counter: seen as moved, so that the next read looks again.
        n.slot = ChangeCounters::slot_of(n.printer);
        n.seen = ~uint64_t{0};
      }
      DWORD flags = row.flags & n.filter;
      if (!flags) continue;
      if (n.discarded || n.queued.size() >= kKeptChanges) {
        n.discarded = true;
        n.discarded_flags |= flags;
        n.queued.clear();
        continue;
      }
      row.flags = flags;
      n.queued.push_back(std::move(row));
    }
    if (rows.size() < kPageRows) break;
  }
}

// The items of the whole current state: the printer (every printer for the
// server) and its jobs.
std::vector<Item> whole_state(const ChangeNotification& n) {
  std::vector<Item> items;
  std::vector<std::u16string> names = n.server ? printer_names() : std::vector<std::u16string>{n.printer};
  for (const auto& name : names) {
    auto p = load_printer(name);
    if (!p) continue;
    printer_items(items, n.printer_fields, *p, true);
    for (const auto& j : jobs_of_printer(p->name)) job_items(items, n.job_fields, j);
  }
  return items;
}

// Takes the next batch of queued changes: all of them for a printer; for the
// server, those of the first printer that changed (the others stay queued, and
// the handle stays signalled), so that each batch speaks of one printer.
std::vector<Item> next_batch(ChangeNotification& n, DWORD& flags) {
  std::vector<ChangeRow> batch;
  if (!n.queued.empty()) {
    std::u16string first = n.queued.front().printer;
    std::deque<ChangeRow> rest;
    for (auto& row : n.queued) {
      bool same = !n.server || zrt::paths::equal_nocase(row.printer, first);
      (same ? batch.emplace_back(std::move(row)) : rest.emplace_back(std::move(row)));
    }
    n.queued = std::move(rest);
  }
  std::vector<Item> items;
  std::vector<DWORD> jobs;
  bool printer_changed = false;
  for (const auto& row : batch) {
    flags |= row.flags;
    if (row.flags & PRINTER_CHANGE_PRINTER) printer_changed = true;
    if (row.job && std::find(jobs.begin(), jobs.end(), row.job) == jobs.end()) jobs.push_back(row.job);
  }
  if (!n.with_options || batch.empty()) return items;
  if (printer_changed) {
    const ChangeRow& last = batch.back();
    std::u16string name = n.server ? (last.new_name.empty() ? last.printer : last.new_name) : n.printer;
    auto p = load_printer(name);
    PrinterRecord gone;
    gone.name = name;
    printer_items(items, n.printer_fields, p ? *p : gone, p.has_value());
  }
  for (DWORD id : jobs)
    if (auto j = load_job(id)) job_items(items, n.job_fields, *j);
  return items;
}

DWORD parse_options(const PRINTER_NOTIFY_OPTIONS* options, ChangeNotification& n) {
  if (options->Version != 2 || options->Count > kMaxTypes || (options->Count && !options->pTypes))
    return ERROR_INVALID_PARAMETER;
  for (DWORD t = 0; t < options->Count; ++t) {
    const auto& type = options->pTypes[t];
    if (type.Type != PRINTER_NOTIFY_TYPE && type.Type != JOB_NOTIFY_TYPE) return ERROR_INVALID_PARAMETER;
    if (type.Count > kMaxFieldsPerType || (type.Count && !type.pFields)) return ERROR_INVALID_PARAMETER;
    auto& fields = type.Type == PRINTER_NOTIFY_TYPE ? n.printer_fields : n.job_fields;
    DWORD max = type.Type == PRINTER_NOTIFY_TYPE ? kMaxPrinterField : kMaxJobField;
    for (DWORD f = 0; f < type.Count; ++f) {
      if (type.pFields[f] > max) return ERROR_INVALID_PARAMETER;
      if (std::find(fields.begin(), fields.end(), type.pFields[f]) == fields.end()) fields.push_back(type.pFields[f]);
    }
  }
  n.with_options = true;
  return ERROR_SUCCESS;
}

std::shared_ptr<ChangeNotification> notification_of(HANDLE h) {
  return zrt::lookup_handle_as<ChangeNotification>(h);
}

}  // namespace
}  // namespace zrt::spool

using namespace zrt::spool;

ZRT_API HANDLE FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD, LPVOID pPrinterNotifyOptions) try {
  auto ph = printer_handle(hPrinter);
  if (!ph || ph->what == PrinterHandle::Kind::xcv) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  auto n = std::make_shared<ChangeNotification>();
  n->server = ph->what == PrinterHandle::Kind::server;
  if (!n->server) {
    auto p = load_printer_of(*ph);
    if (!p) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return INVALID_HANDLE_VALUE;
    }
    n->printer = p->name;
    n->handle = ph;
  }
  if (pPrinterNotifyOptions) {
    if (DWORD rc = parse_options(static_cast<const PRINTER_NOTIFY_OPTIONS*>(pPrinterNotifyOptions), *n);
        rc != ERROR_SUCCESS) {
      SetLastError(rc);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (!fdwFilter && !n->with_options) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  n->filter = fdwFilter ? fdwFilter : PRINTER_CHANGE_ALL;
  try {
    n->counters = change_counters();
    n->slot = n->server ? 0 : ChangeCounters::slot_of(n->printer);
    // The counter first: a change that lands between the two reads is seen twice, never lost.
    n->seen = n->counters->get(n->slot);
    n->last_seq = newest_change();
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return zrt::insert_handle(n);
} ZRT_ENTRY_FAILS(INVALID_HANDLE_VALUE)

ZRT_API BOOL FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pPrinterNotifyOptions,
                                               LPVOID* ppPrinterNotifyInfo) try {
  auto n = notification_of(hChange);
  if (!n) return fail(ERROR_INVALID_HANDLE);
  if (ppPrinterNotifyInfo) *ppPrinterNotifyInfo = nullptr;
  auto* options = static_cast<const PRINTER_NOTIFY_OPTIONS*>(pPrinterNotifyOptions);
  if (options && options->Version != 2) return fail(ERROR_INVALID_PARAMETER);
  const bool refresh = options && (options->Flags & PRINTER_NOTIFY_OPTIONS_REFRESH);
  std::lock_guard g(n->lock);
  DWORD flags = 0;
  std::vector<Item> items;
  DWORD info_flags = 0;
  try {
    n->seen = n->counters->get(n->slot);
    pull(*n);
    if (refresh) {
      // Everything queued is answered by the whole state.
      for (const auto& row : n->queued) flags |= row.flags;
      flags |= n->discarded_flags;
      n->queued.clear();
      n->discarded = false;
      n->discarded_flags = 0;
      if (n->with_options) items = whole_state(*n);
    } else if (n->discarded) {
      flags = n->discarded_flags;
      n->discarded_flags = 0;
      info_flags = PRINTER_NOTIFY_INFO_DISCARDED;
    } else {
      items = next_batch(*n, flags);
    }
  } catch (const std::exception&) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  n->has_queued = !n->queued.empty();
  if (pdwChange) *pdwChange = flags;
  if (ppPrinterNotifyInfo && n->with_options) {
    *ppPrinterNotifyInfo = build_info(items, info_flags);
    if (!*ppPrinterNotifyInfo) return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO pPrinterNotifyInfo) {
  {
    std::lock_guard g(info_lock);
    if (!pPrinterNotifyInfo || !live_infos.erase(pPrinterNotifyInfo)) return fail(ERROR_INVALID_PARAMETER);
  }
  std::free(pPrinterNotifyInfo);
  return TRUE;
}

ZRT_API BOOL FindClosePrinterChangeNotification(HANDLE hChange) {
  if (!notification_of(hChange)) return fail(ERROR_INVALID_HANDLE);
  zrt::remove_handle(hChange);
  return TRUE;
}
