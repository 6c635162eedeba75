// Printers: the records under the Printers key, printer handles, printer data.
#include <algorithm>
#include <mutex>
#include <set>

#include "internal.h"
#include "printer_events.h"
#include "win/identity.h"
#include "win/module.h"
#include "zrt/entry_guard.h"
#include "zrt/paths.h"
#include "zrt/registry_changes.h"
#include "zrt/root.h"
#include "zrt/spooler.h"
#include "zrt/text.h"

namespace zrt::spool {
namespace {

// Serves the Windows printer calls from records kept in the registry, one key per printer. A
// handle stores a printer's name and granted access rather than its data, so calls on it go
// through printer_of, which looks the record up again. Lookups by name go through load_printer,
// whose cache is dropped when the registry's change counter or the root generation moves. Changes
// are made on a copy of the record, written back by save_printer and then announced with
// note_change. A printer must be saved before refresh_default_devmode runs for it, because that
// function reads the record back from the store.
bool same_name(std::u16string_view a, std::u16string_view b) { return zrt::paths::equal_nocase(a, b); }

// Drops a "\\COMPUTER\" prefix that names this computer.
std::u16string bare_printer_name(std::u16string_view name) {
  // For "\\PC\Laser" the search from index 2 finds the backslash at 4 and "Laser" is returned. The
  // computer part is dropped without being compared with anything. With no further backslash, as
  // in "\\PC", the name is returned unchanged.
  if (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\') {
    auto slash = name.find(u'\\', 2);
    if (slash != std::u16string_view::npos) return std::u16string(name.substr(slash + 1));
  }
  return std::u16string(name);
}

// Printers whose default DEVMODE is being asked of their UI module right now.
std::mutex converting_lock;
// Filled and emptied by refresh_default_devmode and read through is_converting; access needs
// converting_lock.
std::set<std::u16string> converting;

// Scans the whole set instead of calling find, because the set orders names by exact characters
// while printer names match without regard to case.
bool is_converting(std::u16string_view name) {
  std::lock_guard g(converting_lock);
  for (const auto& n : converting)
    if (same_name(n, name)) return true;
  return false;
}

}  // namespace

// The name goes into the path as it is, so a backslash in it would address a deeper key;
// load_printer turns such names away first.
std::u16string printer_key_path(std::u16string_view name) {
  return std::u16string(kPrintersKey) + u"\\" + std::u16string(name);
}

// A Printers key that cannot be opened reads as an empty list, not as an error.
std::vector<std::u16string> printer_names() {
  RegKey key;
  if (RegKey::open(kPrintersKey, true, key) != ERROR_SUCCESS) return {};
  return key.subkeys();
}

namespace {

// Printer records as read from the registry, kept while the registry's change
// counter stays where it was: any change of the store, by any process, drops them.
struct PrinterCache {
  std::mutex lock;
  // Compared together with changes: the records are valid only while both still match, since a
  // switch of root brings a different store.
  uint64_t root_generation = 0;
  // Stays at -1 when no change count is available; load_printer then neither answers from the
  // records nor adds to them.
  int64_t changes = -1;
  // An empty optional records that the name had no printer, so repeated lookups of an unknown name
  // are answered from here too.
  std::vector<std::pair<std::u16string, std::optional<PrinterRecord>>> records;
  // Counts lookups the records could not answer; printer_record_reads hands it out.
  uint64_t reads = 0;
};

// The static is built on first use, which C++ makes safe between threads, and is shared by
// load_printer and printer_record_reads.
PrinterCache& printer_cache() {
  static PrinterCache cache;
  return cache;
}

// Fails only if the key cannot be opened. A missing value gets a default instead, so a sparsely
// filled key still yields a usable record.
std::optional<PrinterRecord> read_printer(std::u16string_view name) {
  RegKey key;
  if (RegKey::open(printer_key_path(name), false, key) != ERROR_SUCCESS) return std::nullopt;
  PrinterRecord p;
  // The stored value wins over the name asked for, so callers get the printer's own spelling even
  // when they looked it up in another letter case.
  p.name = key.get_string(u"Name").value_or(std::u16string(name));
  p.port = key.get_string(u"Port").value_or(u"");
  p.driver = key.get_string(u"Printer Driver").value_or(u"");
  p.print_processor = key.get_string(u"Print Processor").value_or(std::u16string(kPrintProcessor));
  p.datatype = key.get_string(u"Datatype").value_or(u"RAW");
  p.comment = key.get_string(u"Description").value_or(u"");
  p.location = key.get_string(u"Location").value_or(u"");
  p.share = key.get_string(u"Share Name").value_or(u"");
  p.attributes = key.get_dword(u"Attributes").value_or(PRINTER_ATTRIBUTE_LOCAL);
  p.priority = key.get_dword(u"Priority").value_or(1);
  p.status = key.get_dword(u"Status").value_or(0);
  p.devmode = key.get_binary(u"Default DevMode").value_or(std::vector<BYTE>{});
  return p;
}

}  // namespace

// Looks in the cache first and reads the registry on a miss. The lock is released during the
// registry read, so a slow read does not hold up other lookups. Callers get a copy they may change
// freely.
std::optional<PrinterRecord> load_printer(std::u16string_view name) {
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return std::nullopt;
  // Both markers must be taken before the registry is read. Taken afterwards, they could label an
  // old record as belonging to a newer state, and it would be served until the next change.
  const auto changes = zrt::registry::change_count();
  const uint64_t generation = zrt::root::generation();
  PrinterCache& cache = printer_cache();
  {
    std::lock_guard g(cache.lock);
    // Without a counter there is no way to tell whether the records are still current, so that
    // case empties the cache as well.
    if (!changes || cache.changes != *changes || cache.root_generation != generation) {
      cache.records.clear();
      cache.changes = changes.value_or(-1);
      cache.root_generation = generation;
    } else {
      for (const auto& [n, record] : cache.records)
        if (same_name(n, name)) return record;
    }
    ++cache.reads;
  }
  auto record = read_printer(name);
  // Kept only while nothing changed since the counter was read: a record read
  // after a change is at least as new as what it is kept under.
  std::lock_guard g(cache.lock);
  // Another thread may have moved the cache on in the meantime. If this call started at count 7
  // and the cache is now at 8, the record is returned but not kept.
  if (changes && cache.changes == *changes && cache.root_generation == generation)
    cache.records.emplace_back(std::u16string(name), record);
  return record;
}

// Writes the whole record under the key named by p.name, so a rename of the key has to happen
// before this call. Values are written one by one and not as a unit: after a failure the others
// are still attempted, and some may already be changed.
LONG save_printer(const PrinterRecord& p) {
  RegKey key;
  if (LONG rc = RegKey::open(printer_key_path(p.name), true, key); rc != ERROR_SUCCESS) return rc;
  LONG rc = ERROR_SUCCESS;
  // Keeps the first error. If the port fails with 5 and the driver then succeeds, the result is
  // still 5.
  auto keep = [&](LONG r) {
    if (rc == ERROR_SUCCESS) rc = r;
  };
  keep(key.set_string(u"Name", p.name));
  keep(key.set_string(u"Port", p.port));
  keep(key.set_string(u"Printer Driver", p.driver));
  keep(key.set_string(u"Print Processor", p.print_processor));
  keep(key.set_string(u"Datatype", p.datatype));
  keep(key.set_string(u"Description", p.comment));
  keep(key.set_string(u"Location", p.location));
  keep(key.set_string(u"Share Name", p.share));
  keep(key.set_dword(u"Attributes", p.attributes));
  keep(key.set_dword(u"Priority", p.priority));
  keep(key.set_dword(u"Status", p.status));
  // An empty DEVMODE is stored as no value, which read_printer turns back into an empty vector.
  // The result is ignored because the value may well not exist.
  if (p.devmode.empty())
    RegDeleteValueW(key.get(), u"Default DevMode");
  else
    keep(key.set_binary(u"Default DevMode", p.devmode));
  return rc;
}

// Runs when the last shared_ptr to the handle goes, so a call still holding one keeps the
// monitor's port open until it is done. Printer and server handles have no xcv and skip this.
PrinterHandle::~PrinterHandle() {
  if (monitor && xcv && monitor->table && monitor->table->pfnXcvClosePort) monitor->table->pfnXcvClosePort(xcv);
}

std::shared_ptr<PrinterHandle> printer_handle(HANDLE h) { return zrt::lookup_handle_as<PrinterHandle>(h); }

// Turns generic rights into specific ones and then clears the generic bits, so later checks need
// to test only specific rights. Printer and server rights are added together because the kind of
// handle is not known here.
ACCESS_MASK grant(ACCESS_MASK desired) {
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) desired |= PRINTER_ALL_ACCESS | SERVER_ALL_ACCESS;
  if (desired & GENERIC_READ) desired |= PRINTER_ACCESS_USE | SERVER_ACCESS_ENUMERATE;
  if (desired & GENERIC_WRITE) desired |= PRINTER_ACCESS_USE;
  desired &= ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | MAXIMUM_ALLOWED);
  // Has to come after the expansion above, which can add these bits: GENERIC_ALL from a user who
  // is no administrator ends up without them. They are dropped without an error; OpenPrinterW
  // decides whether to refuse.
  if (!IsUserAnAdmin()) desired &= ~(SERVER_ACCESS_ADMINISTER | PRINTER_ACCESS_ADMINISTER);
  return desired;
}

// Asks the printer's UI module for the driver's default DEVMODE and stores it.
// Nothing is stored while the call runs, so a GetPrinterW of the module itself
// sees no DEVMODE and does not come back here.
void refresh_default_devmode(const std::u16string& printer_name) {
  auto printer = load_printer(printer_name);
  if (!printer) return;
  auto driver = load_driver(printer->driver);
  // A driver without a config file has no UI module to ask, and the printer keeps the DEVMODE it
  // has.
  if (!driver || driver->config_file.empty()) return;
  {
    std::lock_guard g(converting_lock);
    // Must be in place before the module is loaded, since the module may query this printer from
    // inside the calls below.
    converting.insert(printer_name);
  }
  std::vector<BYTE> devmode;
  std::u16string module_path = driver_directory() + u"\\" + driver->config_file;
  if (HMODULE ui = LoadLibraryW(module_path.c_str())) {
    using ConvertFn = BOOL (*)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);
    auto convert = reinterpret_cast<ConvertFn>(GetProcAddress(ui, "DrvConvertDevMode"));
    if (convert) {
      // The entry point takes a writable string. A copy keeps printer_name intact, which is needed
      // again to erase the entry from converting.
      std::u16string name = printer_name;
      LONG needed = 0;
      // The first call passes no output buffer and just asks for the size; the second fills a
      // buffer of that size.
      convert(name.data(), nullptr, nullptr, &needed, 4 /*CDM_DRIVER_DEFAULT*/);
      // The size comes from the module, so it is bounded before allocating: at least one DEVMODEW
      // and below 1 << 20, that is 1048576 bytes. Outside that range devmode stays empty and
      // nothing is stored.
      if (needed >= static_cast<LONG>(sizeof(DEVMODEW)) && needed < 1 << 20) {
        devmode.resize(static_cast<size_t>(needed));
        LONG size = needed;
        // A failed conversion may leave the buffer partly filled, so it is emptied and the check
        // further down ends the refresh.
        if (!convert(name.data(), nullptr, reinterpret_cast<PDEVMODEW>(devmode.data()), &size, 4)) devmode.clear();
      }
    }
    FreeLibrary(ui);
  }
  {
    std::lock_guard g(converting_lock);
    converting.erase(printer_name);
  }
  if (devmode.empty()) return;
  // Loaded again because the printer may have been changed or deleted while the module ran.
  // save_printer writes the whole record, so saving the earlier copy would undo such changes.
  printer = load_printer(printer_name);
  if (!printer) return;
  printer->devmode = std::move(devmode);
  save_printer(*printer);
}

// Hides the stored DEVMODE while the printer's UI module is being asked for a new one; fill_info
// reads it through here for level 2.
std::vector<BYTE> reported_devmode(const PrinterRecord& p) {
  if (is_converting(p.name)) return {};
  return p.devmode;
}

namespace {

// Called by pack_printers twice per printer, first to measure and then to write. Both passes must
// put the same strings and blobs, or the size reported to the caller would not fit what is
// written.
void fill_info(DWORD level, InfoPacker& k, const PrinterRecord& p, BYTE* out) {
  switch (level) {
    case 1: {
      auto* r = reinterpret_cast<PRINTER_INFO_1W*>(out);
      r->Flags = PRINTER_ENUM_LOCAL;
      // The description is name, driver and location joined by commas, such as "Laser,PCL,Room 4";
      // an empty location leaves a trailing comma.
      r->pDescription = k.put(p.name + u"," + p.driver + u"," + p.location);
      r->pName = k.put(p.name);
      r->pComment = k.put(p.comment);
      break;
    }
    case 2: {
      auto* r = reinterpret_cast<PRINTER_INFO_2W*>(out);
      r->pServerName = nullptr;
      r->pPrinterName = k.put(p.name);
      r->pShareName = k.put(p.share);
      r->pPortName = k.put(p.port);
      r->pDriverName = k.put(p.driver);
      r->pComment = k.put(p.comment);
      r->pLocation = k.put(p.location);
      auto dm = reported_devmode(p);
      // A printer without a DEVMODE reports a null pointer rather than an empty block.
      r->pDevMode = dm.empty() ? nullptr : static_cast<LPDEVMODEW>(k.put_blob(dm));
      r->pSepFile = k.put(u"");
      r->pPrintProcessor = k.put(p.print_processor);
      r->pDatatype = k.put(p.datatype);
      r->pParameters = k.put(u"");
      r->Attributes = p.attributes;
      r->Priority = p.priority;
      r->DefaultPriority = 0;
      r->Status = p.status;
      // The job count takes no packed space, so it is looked up on the writing pass alone.
      if (k.writing()) r->cJobs = job_count(p.name);
      break;
    }
    case 4: {
      auto* r = reinterpret_cast<PRINTER_INFO_4W*>(out);
      r->pPrinterName = k.put(p.name);
      r->pServerName = nullptr;
      r->Attributes = p.attributes;
      break;
    }
    case 5: {
      auto* r = reinterpret_cast<PRINTER_INFO_5W*>(out);
      r->pPrinterName = k.put(p.name);
      r->pPortName = k.put(p.port);
      r->Attributes = p.attributes;
      r->DeviceNotSelectedTimeout = 15000;
      r->TransmissionRetryTimeout = 45000;
      break;
    }
    default: fill_extra_info(level, k, p, out); break;
  }
}

// Gives the size of the fixed structure for a level; 0 marks a level that pack_printers refuses.
size_t info_size(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 5: return sizeof(PRINTER_INFO_5W);
  }
  return extra_info_size(level);
}

// Lays out the fixed structures as an array at the start of the buffer, with the packed strings
// and blobs after them. With three printers and a 24-byte structure, the structures start at 0, 24
// and 48, and the packed data follows from 72.
BOOL pack_printers(DWORD level, const std::vector<PrinterRecord>& printers, LPBYTE buffer, DWORD cb,
                   LPDWORD needed) {
  size_t size = info_size(level);
  if (!size) return fail(ERROR_INVALID_LEVEL);
  InfoPacker sizing(nullptr, size * printers.size());
  // The measuring pass fills fixed fields too, so it gets a throwaway structure and the caller's
  // buffer stays untouched until its size has been checked.
  std::vector<BYTE> scratch(size);
  for (const auto& p : printers) fill_info(level, sizing, p, scratch.data());
  // Set before the size check, so a caller that passes too small a buffer learns how much to
  // allocate for its next call.
  if (needed) *needed = static_cast<DWORD>(sizing.needed());
  if (sizing.needed() > cb || !buffer) return fail(ERROR_INSUFFICIENT_BUFFER);
  // Clears the buffer so that fields fill_info does not set read as zero.
  std::memset(buffer, 0, sizing.needed());
  InfoPacker writer(buffer, size * printers.size());
  for (size_t i = 0; i < printers.size(); ++i) fill_info(level, writer, printers[i], buffer + i * size);
  return TRUE;
}

// Turns a handle into the current record of its printer and sets the last error when it cannot.
// Server and monitor handles count as invalid here. A valid handle whose printer no longer loads
// gives ERROR_INVALID_PRINTER_NAME.
std::optional<PrinterRecord> printer_of(HANDLE h, std::shared_ptr<PrinterHandle>* out = nullptr) {
  auto ph = printer_handle(h);
  if (!ph || ph->what != PrinterHandle::Kind::printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  auto p = load_printer_of(*ph);
  if (!p) SetLastError(ERROR_INVALID_PRINTER_NAME);
  if (out) *out = ph;
  return p;
}

// An empty key stands for kPrinterDataKey, which is how the calls without a key name share code
// with the Ex versions.
std::u16string data_key_path(std::u16string_view printer, std::u16string_view key) {
  return printer_key_path(printer) + u"\\" + std::u16string(key.empty() ? kPrinterDataKey : key);
}

DWORD query_value(const std::u16string& key_path, LPCWSTR value, LPDWORD type, LPBYTE data, DWORD size,
                  LPDWORD needed) {
  RegKey key;
  if (RegKey::open(key_path, false, key) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  DWORD t = 0, n = size;
  LONG rc = RegQueryValueExW(key.get(), value, nullptr, &t, data, &n);
  if (needed) *needed = n;
  if (type) *type = t;
  // RegQueryValueExW reports success when asked for the size alone. That is turned into
  // ERROR_MORE_DATA so the caller knows the data is still to be fetched; a value of zero length
  // stays a success.
  if (rc == ERROR_SUCCESS && !data && n > 0) return ERROR_MORE_DATA;
  return static_cast<DWORD>(rc);
}

}  // namespace

}  // namespace zrt::spool

using namespace zrt::spool;

ZRT_API BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) try {
  if (!phPrinter) return fail(ERROR_INVALID_PARAMETER);
  *phPrinter = nullptr;
  // Asking for no particular access, by a null pDefault or a zero mask, means plain use of the
  // printer.
  ACCESS_MASK desired = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
  auto handle = std::make_shared<PrinterHandle>();
  handle->granted = grant(desired);
  std::u16string name = pPrinterName ? std::u16string(pPrinterName) : std::u16string();
  // A null or empty name opens the print server itself, not a printer.
  if (name.empty()) {
    handle->what = PrinterHandle::Kind::server;
    *phPrinter = zrt::insert_handle(handle);
    return TRUE;
  }
  // A comma marks a monitor name. ",XcvMonitor Local Port" gives the object "Local Port", looked
  // up as a monitor; ",XcvPort LPT1:" gives "LPT1:", looked up as a port. Text before the comma is
  // not used.
  if (auto comma = name.find(u','); comma != std::u16string::npos) {
    std::u16string rest = name.substr(comma + 1);
    constexpr std::u16string_view kMon = u"XcvMonitor ", kPort = u"XcvPort ";
    bool for_monitor = rest.starts_with(kMon);
    bool for_port = rest.starts_with(kPort);
    if (!for_monitor && !for_port) return fail(ERROR_INVALID_PRINTER_NAME);
    std::u16string object = rest.substr(for_monitor ? kMon.size() : kPort.size());
    auto monitor = for_monitor ? monitor_instance(object) : monitor_for_port(object);
    if (!monitor) return fail(ERROR_INVALID_PRINTER_NAME);
    if (!monitor->table->pfnXcvOpenPort) return fail(ERROR_INVALID_PRINT_MONITOR);
    HANDLE xcv = nullptr;
    // On failure the last error is left as the monitor set it. The handle has no xcv yet, so its
    // destructor will not try to close one.
    if (!monitor->table->pfnXcvOpenPort(monitor->monitor, object.c_str(), handle->granted, &xcv)) return FALSE;
    handle->what = PrinterHandle::Kind::xcv;
    handle->name = object;
    handle->monitor = monitor;
    // From here the handle owns the open port, and its destructor closes it.
    handle->xcv = xcv;
    *phPrinter = zrt::insert_handle(handle);
    return TRUE;
  }
  name = bare_printer_name(name);
  auto printer = load_printer(name);
  if (!printer) return fail(ERROR_INVALID_PRINTER_NAME);
  // Refused only when this right was named outright. A caller asking for MAXIMUM_ALLOWED or
  // GENERIC_ALL still gets a handle, with the rights that grant left in place.
  if ((desired & PRINTER_ACCESS_ADMINISTER) && !(handle->granted & PRINTER_ACCESS_ADMINISTER))
    return fail(ERROR_ACCESS_DENIED);
  handle->name = printer->name;
  *phPrinter = zrt::insert_handle(handle);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL ClosePrinter(HANDLE hPrinter) try {
  auto ph = printer_handle(hPrinter);
  if (!ph) return fail(ERROR_INVALID_HANDLE);
  // An unfinished job is aborted while the handle is still registered, because AbortPrinter is
  // given that same handle.
  if (ph->job) AbortPrinter(hPrinter);
  zrt::remove_handle(hPrinter);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API HANDLE AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) try {
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
  // Name, port and driver have no default for a new printer, and the name must not be empty.
  if (!info || !info->pPrinterName || !*info->pPrinterName || !info->pPortName || !info->pDriverName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsUserAnAdmin()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::u16string name = info->pPrinterName;
  if (DWORD rc = check_new_printer_name(name); rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return nullptr;
  }
  if (load_printer(name)) {
    SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
    return nullptr;
  }
  // The driver has to be installed before a printer can refer to it.
  if (!load_driver(info->pDriverName)) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  PrinterRecord p;
  p.name = name;
  p.port = info->pPortName;
  p.driver = info->pDriverName;
  // A null or empty print processor or datatype leaves the value a new PrinterRecord starts with.
  if (info->pPrintProcessor && *info->pPrintProcessor) p.print_processor = info->pPrintProcessor;
  if (info->pDatatype && *info->pDatatype) p.datatype = info->pDatatype;
  if (info->pComment) p.comment = info->pComment;
  if (info->pLocation) p.location = info->pLocation;
  if (info->pShareName) p.share = info->pShareName;
  p.attributes = info->Attributes | PRINTER_ATTRIBUTE_LOCAL;
  p.priority = info->Priority ? info->Priority : 1;
  if (info->pDevMode) {
    auto* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
    // A DEVMODE is its public part followed by the driver's private data: dmSize 220 and
    // dmDriverExtra 1000 make 1220 bytes to copy.
    size_t size = size_t{info->pDevMode->dmSize} + info->pDevMode->dmDriverExtra;
    p.devmode.assign(dm, dm + size);
  }
  if (LONG rc = save_printer(p); rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  // Comes after the save because refresh_default_devmode loads the printer from the store. It is
  // skipped when the caller supplied a DEVMODE.
  if (p.devmode.empty()) refresh_default_devmode(p.name);
  send_printer_event(p.name, PRINTER_EVENT_INITIALIZE, 0);
  note_change(p.name, PRINTER_CHANGE_ADD_PRINTER);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  // h stays null if opening fails, and that is what the caller then gets, although the printer has
  // been created. On success the caller owns the handle.
  OpenPrinterW(p.name.data(), &h, &defaults);
  return h;
} ZRT_ENTRY_FAILS(nullptr)

ZRT_API BOOL DeletePrinter(HANDLE hPrinter) try {
  std::shared_ptr<PrinterHandle> ph;
  auto p = printer_of(hPrinter, &ph);
  if (!p) return FALSE;
  if (!(ph->granted & PRINTER_ACCESS_ADMINISTER) && !(ph->granted & DELETE)) return fail(ERROR_ACCESS_DENIED);
  // Sent while the key still exists, so whoever handles the event can still read the printer.
  send_printer_event(p->name, PRINTER_EVENT_DELETE, 0);
  RegKey printers;
  if (RegKey::open(kPrintersKey, false, printers) != ERROR_SUCCESS) return fail(ERROR_INVALID_PRINTER_NAME);
  // Deletes the key with its subkeys, which takes the printer data stored below it along.
  LONG rc = RegDeleteTreeW(printers.get(), p->name.c_str());
  if (rc != ERROR_SUCCESS) return fail(static_cast<DWORD>(rc));
  note_change(p->name, PRINTER_CHANGE_DELETE_PRINTER);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) try {
  auto p = printer_of(hPrinter);
  if (!p) return FALSE;
  return pack_printers(Level, {*p}, pPrinter, cbBuf, pcbNeeded);
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                           LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  // Cleared first, so every failure below reports zero printers.
  if (pcReturned) *pcReturned = 0;
  std::vector<PrinterRecord> printers;
  if (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) {
    // A printer deleted between listing and loading is skipped rather than failing the call.
    for (const auto& n : printer_names())
      if (auto p = load_printer(n)) printers.push_back(std::move(*p));
  }
  if (Level != 1 && Level != 2 && Level != 4 && Level != 5) return fail(ERROR_INVALID_LEVEL);
  if (!pack_printers(Level, printers, pPrinterEnum, cbBuf, pcbNeeded)) return FALSE;
  if (pcReturned) *pcReturned = static_cast<DWORD>(printers.size());
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) try {
  std::shared_ptr<PrinterHandle> ph;
  // p is a copy. Apart from a rename, levels 0, 2 and 5 change nothing in the store until
  // save_printer at the end, so an early return drops their edits. Levels 7 and 9 store their
  // value themselves and return without that save or the change note.
  auto p = printer_of(hPrinter, &ph);
  if (!p) return FALSE;
  if (!(ph->granted & PRINTER_ACCESS_ADMINISTER)) return fail(ERROR_ACCESS_DENIED);
  bool driver_changed = false;
  switch (Level) {
    case 0:
      switch (Command) {
        case PRINTER_CONTROL_PAUSE: p->status |= PRINTER_STATUS_PAUSED; break;
        case PRINTER_CONTROL_RESUME: p->status &= ~PRINTER_STATUS_PAUSED; break;
        case PRINTER_CONTROL_PURGE: break;  // the queue keeps its jobs in this stand-in's store
        case PRINTER_CONTROL_SET_STATUS:
          if (!pPrinter) return fail(ERROR_INVALID_PARAMETER);
          // pPrinter points to a bare DWORD here, which replaces the whole status, including the
          // paused bit.
          std::memcpy(&p->status, pPrinter, sizeof(DWORD));
          break;
        default: return fail(ERROR_INVALID_PARAMETER);
      }
      break;
    case 2: {
      auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
      if (!info) return fail(ERROR_INVALID_PARAMETER);
      // Compared exactly, so a change of letter case alone also counts as a rename.
      if (info->pPrinterName && p->name != info->pPrinterName) {
        // Checked ahead of the rename, which takes effect at once. An unknown driver found later
        // would fail the call with the printer already renamed.
        if (info->pDriverName && p->driver != info->pDriverName && !load_driver(info->pDriverName))
          return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        if (DWORD rc = rename_printer(p->name, info->pPrinterName); rc != ERROR_SUCCESS) return fail(rc);
        // The handle must follow the new name, since later calls on it find the printer by name.
        ph->name = p->name = info->pPrinterName;
      }
      if (info->pPortName) p->port = info->pPortName;
      if (info->pDriverName && p->driver != info->pDriverName) {
        if (!load_driver(info->pDriverName)) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        p->driver = info->pDriverName;
        // The private part of a DEVMODE belongs to the driver that made it, so it is dropped with
        // the old driver. For the same reason the caller's DEVMODE is ignored below, and a new
        // default is fetched after the save.
        p->devmode.clear();
        driver_changed = true;
      }
      // In these fields null means leave unchanged, while an empty string is stored as given.
      if (info->pPrintProcessor) p->print_processor = info->pPrintProcessor;
      if (info->pDatatype) p->datatype = info->pDatatype;
      if (info->pComment) p->comment = info->pComment;
      if (info->pLocation) p->location = info->pLocation;
      if (info->pShareName) p->share = info->pShareName;
      p->attributes = info->Attributes | PRINTER_ATTRIBUTE_LOCAL;
      if (info->Priority) p->priority = info->Priority;
      if (info->pDevMode && !driver_changed) {
        auto* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
        p->devmode.assign(dm, dm + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
      }
      break;
    }
    case 5: {
      auto* info = reinterpret_cast<PRINTER_INFO_5W*>(pPrinter);
      if (!info) return fail(ERROR_INVALID_PARAMETER);
      // Of level 5, the port and attributes are taken over; the two timeouts are not stored.
      if (info->pPortName) p->port = info->pPortName;
      p->attributes = info->Attributes | PRINTER_ATTRIBUTE_LOCAL;
      break;
    }
    case 7: {
      auto* info = reinterpret_cast<PRINTER_INFO_7W*>(pPrinter);
      if (!info) return fail(ERROR_INVALID_PARAMETER);
      RegKey key;
      if (RegKey::open(printer_key_path(p->name), false, key) == ERROR_SUCCESS) key.set_dword(u"DsAction", info->dwAction);
      return TRUE;
    }
    case 9: {
      auto* info = reinterpret_cast<PRINTER_INFO_9W*>(pPrinter);
      if (!info) return fail(ERROR_INVALID_PARAMETER);
      return set_user_devmode(*p, info->pDevMode);
    }
    default: return fail(ERROR_INVALID_LEVEL);
  }
  if (LONG rc = save_printer(*p); rc != ERROR_SUCCESS) return fail(static_cast<DWORD>(rc));
  // Needs the saved record, since the refresh picks the UI module by the driver name in the store.
  if (driver_changed) refresh_default_devmode(p->name);
  note_change(p->name, PRINTER_CHANGE_SET_PRINTER);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) try {
  auto p = printer_of(hPrinter);
  // The printer data calls return their error code directly, so the one printer_of left as last
  // error is passed on.
  if (!p) return GetLastError();
  if (!pValueName) return ERROR_INVALID_PARAMETER;
  std::u16string key = pKeyName ? std::u16string(pKeyName) : std::u16string();
  // The print processor's capabilities are answered from values on the printer's own key, not from
  // its data key. Stored capabilities come first, then the built-in default.
  if ((key.empty() || zrt::paths::equal_nocase(key, kPrinterDataKey)) && kPrintProcCapsValue == pValueName) {
    RegKey pk;
    if (RegKey::open(printer_key_path(p->name), false, pk) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    // Set by set_print_processor_caps to make the printer act as one that reports no capabilities;
    // it outranks stored ones.
    if (pk.get_dword(u"ZrtPrintProcCapsNone").value_or(0)) return ERROR_FILE_NOT_FOUND;
    PRINTPROCESSOR_CAPS_1 caps = zrt::spooler::default_print_processor_caps();
    // Stored bytes are used only if they are exactly one structure long; otherwise the default
    // stays.
    if (auto stored = pk.get_binary(u"ZrtPrintProcCaps"); stored && stored->size() == sizeof caps)
      std::memcpy(&caps, stored->data(), sizeof caps);
    if (pType) *pType = REG_BINARY;
    if (pcbNeeded) *pcbNeeded = sizeof caps;
    // Type and size are already set at this point. The structure is four DWORDs, so a buffer of 8
    // bytes gets ERROR_MORE_DATA and a needed size of 16.
    if (!pData || nSize < sizeof caps) return ERROR_MORE_DATA;
    std::memcpy(pData, &caps, sizeof caps);
    return ERROR_SUCCESS;
  }
  return query_value(data_key_path(p->name, key), pValueName, pType, pData, nSize, pcbNeeded);
} ZRT_ENTRY_CATCH(DWORD(zrt::failed_for_memory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA))

ZRT_API DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                              LPDWORD pcbNeeded) try {
  return GetPrinterDataExW(hPrinter, nullptr, pValueName, pType, pData, nSize, pcbNeeded);
} ZRT_ENTRY_CATCH(DWORD(zrt::failed_for_memory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA))

ZRT_API DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                                DWORD cbData) try {
  std::shared_ptr<PrinterHandle> ph;
  auto p = printer_of(hPrinter, &ph);
  if (!p) return GetLastError();
  if (!(ph->granted & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  // A null data pointer is accepted only with a size of zero, which stores an empty value.
  if (!pValueName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
  RegKey key;
  std::u16string k = pKeyName ? std::u16string(pKeyName) : std::u16string();
  if (LONG rc = RegKey::open(data_key_path(p->name, k), true, key); rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  return static_cast<DWORD>(RegSetValueExW(key.get(), pValueName, 0, Type, pData, cbData));
} ZRT_ENTRY_CATCH(DWORD(zrt::failed_for_memory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA))

ZRT_API DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) try {
  return SetPrinterDataExW(hPrinter, nullptr, pValueName, Type, pData, cbData);
} ZRT_ENTRY_CATCH(DWORD(zrt::failed_for_memory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA))

ZRT_API DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) try {
  std::shared_ptr<PrinterHandle> ph;
  auto p = printer_of(hPrinter, &ph);
  if (!p) return GetLastError();
  if (!(ph->granted & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  RegKey key;
  // The empty key name selects the same default key that SetPrinterDataW writes to.
  if (RegKey::open(data_key_path(p->name, {}), false, key) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  return static_cast<DWORD>(RegDeleteValueW(key.get(), pValueName));
} ZRT_ENTRY_CATCH(DWORD(zrt::failed_for_memory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA))

namespace zrt::spooler {

// Lets a caller see whether lookups came from the cache: the number rises on each miss, also for
// printers that do not exist, but not for names refused before the cache is consulted.
uint64_t printer_record_reads() {
  auto& cache = zrt::spool::printer_cache();
  std::lock_guard g(cache.lock);
  return cache.reads;
}

// What GetPrinterDataExW reports when a printer has no capabilities of its own stored.
PRINTPROCESSOR_CAPS_1 default_print_processor_caps() {
  // n-up 1, 2 and 4 (bit n-1 for n-up), reverse order and booklet, 999 copies.
  return PRINTPROCESSOR_CAPS_1{1, 0x1 | 0x2 | 0x8, REVERSE_PRINT | BOOKLET_PRINT, 999};
}

// Sets what GetPrinterDataExW reports for one printer. An empty optional makes it report none but
// leaves previously stored capabilities in place, hidden by the marker. False means the key could
// not be opened or the value could not be written.
bool set_print_processor_caps(std::u16string_view printer, std::optional<PRINTPROCESSOR_CAPS_1> caps) {
  zrt::spool::RegKey key;
  if (zrt::spool::RegKey::open(zrt::spool::printer_key_path(printer), false, key) != ERROR_SUCCESS) return false;
  if (!caps) return key.set_dword(u"ZrtPrintProcCapsNone", 1) == ERROR_SUCCESS;
  // The marker has to go, or it would keep hiding the capabilities stored next. Its absence is no
  // error, so the result is not checked.
  RegDeleteValueW(key.get(), u"ZrtPrintProcCapsNone");
  return key.set_binary(u"ZrtPrintProcCaps", {reinterpret_cast<const BYTE*>(&*caps), sizeof *caps}) == ERROR_SUCCESS;
}

}  // namespace zrt::spooler
