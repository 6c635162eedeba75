// Port monitors: loading them with their registry callbacks, ports, Xcv and port status.
#include <map>
#include <mutex>

#include "internal.h"
#include "win/identity.h"
#include "win/module.h"
#include "zrt/entry_guard.h"
#include "zrt/paths.h"
#include "zrt/spooler.h"
#include "zrt/text.h"

namespace zrt::spool {
namespace {

// The handles a monitor passes back are the root key from load_monitor or keys from reg_create and
// reg_open, real HKEYs behind another type, so a cast is enough.
HKEY as_key(HANDLE h) { return reinterpret_cast<HKEY>(h); }

// The callbacks from here to reg_query_value adapt the MONITORREG signatures to the registry API.
// Their last argument is the spooler handle, which is not needed because the key already says
// where to work. Errors travel in the return value; on failure the monitor gets a null key, as k
// starts out null.
LONG reg_create(HANDLE key, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa, HANDLE* out,
                PDWORD disposition, HANDLE) {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyExW(as_key(key), sub, 0, nullptr, options, sam, sa, &k, disposition);
  if (out) *out = k;
  return rc;
}
LONG reg_open(HANDLE key, LPCWSTR sub, REGSAM sam, HANDLE* out, HANDLE) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExW(as_key(key), sub, 0, sam, &k);
  if (out) *out = k;
  return rc;
}
LONG reg_close(HANDLE key, HANDLE) { return RegCloseKey(as_key(key)); }
LONG reg_delete(HANDLE key, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(as_key(key), sub); }
LONG reg_enum_key(HANDLE key, DWORD index, LPWSTR name, PDWORD chars, PFILETIME time, HANDLE) {
  return RegEnumKeyExW(as_key(key), index, name, chars, nullptr, nullptr, nullptr, time);
}
LONG reg_query_info(HANDLE key, PDWORD subkeys, PDWORD max_key, PDWORD values, PDWORD max_value, PDWORD max_data,
                    PDWORD security, PFILETIME time, HANDLE) {
  // The nulls stand for the class name, its length, the reserved argument and the longest class
  // name, which the callback has no parameters for. The remaining pointers must keep this order.
  return RegQueryInfoKeyW(as_key(key), nullptr, nullptr, nullptr, subkeys, max_key, nullptr, values, max_value,
                          max_data, security, time);
}
LONG reg_set_value(HANDLE key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE) {
  return RegSetValueExW(as_key(key), name, 0, type, data, size);
}
LONG reg_delete_value(HANDLE key, LPCWSTR name, HANDLE) { return RegDeleteValueW(as_key(key), name); }
LONG reg_enum_value(HANDLE key, DWORD index, LPWSTR name, PDWORD name_bytes, PDWORD type, PBYTE data,
                    PDWORD data_bytes, HANDLE) {
  // The callback counts the name in bytes; the registry counts characters.
  DWORD chars = name_bytes ? *name_bytes / 2 : 0;
  LONG rc = RegEnumValueW(as_key(key), index, name, &chars, nullptr, type, data, data_bytes);
  // A 64-byte buffer is offered to the registry as 32 characters. A name of 5 characters, counted
  // without its terminator, goes back to the monitor as 10 bytes.
  if (name_bytes) *name_bytes = chars * 2;
  return rc;
}
LONG reg_query_value(HANDLE key, LPCWSTR name, PDWORD type, PBYTE data, PDWORD size, HANDLE) {
  return RegQueryValueExW(as_key(key), name, nullptr, type, data, size);
}

// One table serves every monitor. Monitors keep the pointer after initialisation, so it must last
// as long as they do. The members are positional: their order is that of MONITORREG.
MONITORREG monitor_reg = {sizeof(MONITORREG), reg_create,      reg_open,     reg_close,
                          reg_delete,          reg_enum_key,    reg_query_info, reg_set_value,
                          reg_delete_value,    reg_enum_value,  reg_query_value};

// Guards instances. It is held while a monitor loads and initialises, so nothing on that path may
// call monitor_instance again on the same thread.
std::mutex instances_lock;
std::map<std::u16string, std::shared_ptr<MonitorInstance>> instances;  // by folded name

// Lowers ASCII letters only, so "Local Port" and "LOCAL PORT" share the key "local port"; other
// characters stay as they are.
std::u16string fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// Builds a running monitor from its registry key: read the module name, load the module, open a
// key for it, then initialise. It returns null with the last error set. Once m exists, an early
// return destroys it, and the destructor undoes just the steps already taken.
std::shared_ptr<MonitorInstance> load_monitor(std::u16string_view name) {
  RegKey key;
  std::u16string path = std::u16string(kMonitorsKey) + u"\\" + std::u16string(name);
  if (RegKey::open(path, false, key) != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  auto module_name = key.get_string(u"Driver");
  if (!module_name || module_name->empty()) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  auto m = std::make_shared<MonitorInstance>();
  m->name = std::u16string(name);
  m->module_name = *module_name;
  m->module = LoadLibraryW(module_name->c_str());
  // LoadLibraryW has set the last error, which says more than a general one would.
  if (!m->module) return nullptr;
  auto init = reinterpret_cast<InitializePrintMonitor2Fn>(GetProcAddress(m->module, "InitializePrintMonitor2"));
  if (!init) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  HKEY root = nullptr;
  // The monitor gets a key of its own, not the local RegKey, because it may read and write its
  // settings until it is shut down.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  // Stored at once so that the destructor closes it if initialisation fails.
  m->root_key = root;
  m->init.cbSize = sizeof(MONITORINIT);
  // The instance address serves as the spooler handle that the monitor hands back to the registry
  // callbacks. The init record lives inside the instance, so it stays valid while the monitor
  // runs.
  m->init.hSpooler = reinterpret_cast<HANDLE>(m.get());
  m->init.hckRegistryRoot = root;
  m->init.pMonitorReg = &monitor_reg;
  m->init.bLocal = TRUE;
  m->init.pszServerName = nullptr;
  // The call returns the function table and fills m->monitor, the monitor's own handle, which is
  // the first argument of the port calls made through the table.
  m->table = init(&m->init, &m->monitor);
  if (!m->table) {
    // An error set by the monitor is kept; a general one is put in only when it left none.
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  return m;
}

}  // namespace

// The order matters: shutdown runs code from the module and may still use its registry key, so the
// key is closed after it and the module, which holds both code and table, is freed last. A monitor
// that failed to initialise has no table and is not shut down.
MonitorInstance::~MonitorInstance() {
  if (table && has(offsetof(MONITOR2, pfnShutdown)) && table->pfnShutdown) table->pfnShutdown(monitor);
  if (root_key) RegCloseKey(root_key);
  if (module) FreeLibrary(module);
}

// cbSize says how much of the table the monitor filled, and an older monitor may have a shorter
// one. A slot counts only if it lies wholly inside: with 8-byte pointers, offset 96 needs a cbSize
// of at least 104.
bool MonitorInstance::has(size_t slot_offset) const { return table && table->cbSize >= slot_offset + sizeof(void*); }

// Without reload a monitor is loaded once and then shared. With reload a new instance is started
// and takes the old one's place; the old one shuts down when its last user lets go.
std::shared_ptr<MonitorInstance> monitor_instance(std::u16string_view name, bool reload) {
  std::lock_guard g(instances_lock);
  auto key = fold(name);
  if (!reload) {
    if (auto it = instances.find(key); it != instances.end()) return it->second;
  }
  auto m = load_monitor(name);
  // If a reload fails, the instance already cached stays in use for later calls.
  if (m) instances[key] = m;
  return m;
}

std::vector<std::u16string> monitor_names() {
  RegKey key;
  if (RegKey::open(kMonitorsKey, true, key) != ERROR_SUCCESS) return {};
  std::vector<std::u16string> out;
  for (const auto& n : key.subkeys()) {
    RegKey sub;
    // A key without a Driver value names no module to load, so it is not counted as a monitor.
    if (RegKey::open(std::u16string(kMonitorsKey) + u"\\" + n, false, sub) == ERROR_SUCCESS && sub.get_string(u"Driver"))
      out.push_back(n);
  }
  return out;
}

namespace {

std::vector<std::u16string> ports_of(MonitorInstance& m) {
  std::vector<std::u16string> out;
  if (!m.table->pfnEnumPorts) return out;
  DWORD needed = 0, count = 0;
  // The first call passes no buffer and is expected to fail; it is made for the size in needed.
  // The second call fills a buffer of that size.
  m.table->pfnEnumPorts(m.monitor, nullptr, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return out;
  std::vector<BYTE> buf(needed);
  // If ports were added between the two calls, the buffer may be too small; the list is then empty
  // and not partial.
  if (!m.table->pfnEnumPorts(m.monitor, nullptr, 1, buf.data(), needed, &needed, &count)) return out;
  auto* ports = reinterpret_cast<PORT_INFO_1W*>(buf.data());
  for (DWORD i = 0; i < count; ++i)
    if (ports[i].pName) out.emplace_back(ports[i].pName);
  // The names were copied out because the records and their strings lie in buf, which goes away
  // here.
  return out;
}

}  // namespace

std::shared_ptr<MonitorInstance> monitor_for_port(std::u16string_view port) {
  // The monitors as loaded first; they are loaded again (reading ports another
  // process added) only when none lists the port, so finding a port of one
  // monitor never starts the others anew.
  auto names = monitor_names();
  for (bool reload : {false, true}) {
    for (const auto& name : names) {
      auto m = monitor_instance(name, reload);
      // A monitor that cannot be loaded is passed over so that it does not hide the ports of the
      // others. Its error is replaced below if no monitor lists the port.
      if (!m) continue;
      for (const auto& p : ports_of(*m))
        if (zrt::paths::equal_nocase(p, port)) return m;
    }
  }
  SetLastError(ERROR_UNKNOWN_PORT);
  return nullptr;
}

}  // namespace zrt::spool

using namespace zrt::spool;

ZRT_API BOOL AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) try {
  if (Level != 2) return fail(ERROR_INVALID_LEVEL);
  auto* info = reinterpret_cast<MONITOR_INFO_2W*>(pMonitors);
  if (!info || !info->pName || !*info->pName || !info->pDLLName || !*info->pDLLName)
    return fail(ERROR_INVALID_PARAMETER);
  if (!IsUserAnAdmin()) return fail(ERROR_ACCESS_DENIED);
  std::u16string name = info->pName;
  RegKey existing;
  // A key without a Driver value does not count as installed and is completed by the steps below.
  if (RegKey::open(std::u16string(kMonitorsKey) + u"\\" + name, false, existing) == ERROR_SUCCESS &&
      existing.get_string(u"Driver"))
    return fail(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
  RegKey key;
  if (LONG rc = RegKey::open(std::u16string(kMonitorsKey) + u"\\" + name, true, key); rc != ERROR_SUCCESS)
    return fail(static_cast<DWORD>(rc));
  // The value must be written before the load, because load_monitor takes the module name from the
  // registry.
  key.set_string(u"Driver", info->pDLLName);
  // Installing succeeds only if the monitor really starts. Reload is asked for so that an instance
  // left in the cache under this name is not taken as proof.
  if (!monitor_instance(name, true)) {
    // Saved first, since the registry calls of the clean-up can overwrite the last error. The key
    // is then removed so that a monitor that does not start is not left registered.
    DWORD err = GetLastError();
    RegKey monitors;
    if (RegKey::open(kMonitorsKey, false, monitors) == ERROR_SUCCESS) RegDeleteTreeW(monitors.get(), name.c_str());
    return fail(err ? err : ERROR_INVALID_PRINT_MONITOR);
  }
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) try {
  if (!pMonitorName) return fail(ERROR_INVALID_PARAMETER);
  if (!IsUserAnAdmin()) return fail(ERROR_ACCESS_DENIED);
  RegKey monitors;
  if (RegKey::open(kMonitorsKey, false, monitors) != ERROR_SUCCESS) return fail(ERROR_UNKNOWN_PRINT_MONITOR);
  {
    // The lock covers the cache alone. The entry goes before the registry key, so a monitor shut
    // down by this still finds its settings; one that other callers hold runs on until they
    // release it.
    std::lock_guard g(instances_lock);
    instances.erase(fold(pMonitorName));
  }
  return RegDeleteTreeW(monitors.get(), pMonitorName) == ERROR_SUCCESS ? TRUE : fail(ERROR_UNKNOWN_PRINT_MONITOR);
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                           LPDWORD pcReturned) try {
  if (Level != 1 && Level != 2) return fail(ERROR_INVALID_LEVEL);
  if (pcReturned) *pcReturned = 0;
  struct Row {
    std::u16string name, dll;
  };
  std::vector<Row> rows;
  for (const auto& n : monitor_names()) {
    RegKey key;
    // The key may have gone since the names were read; the monitor then keeps its row with an
    // empty module name.
    RegKey::open(std::u16string(kMonitorsKey) + u"\\" + n, false, key);
    rows.push_back({n, key ? key.get_string(u"Driver").value_or(u"") : u""});
  }
  BOOL ok = Level == 1 ? pack_records<MONITOR_INFO_1W>(rows.size(), pMonitor, cbBuf, pcbNeeded,
                                                       [&](InfoPacker& k, size_t i, MONITOR_INFO_1W* r) {
                                                         r->pName = k.put(rows[i].name);
                                                       })
                       : pack_records<MONITOR_INFO_2W>(rows.size(), pMonitor, cbBuf, pcbNeeded,
                                                       [&](InfoPacker& k, size_t i, MONITOR_INFO_2W* r) {
                                                         r->pName = k.put(rows[i].name);
                                                         r->pEnvironment = k.put(kEnvironment);
                                                         r->pDLLName = k.put(rows[i].dll);
                                                       });
  if (ok && pcReturned) *pcReturned = static_cast<DWORD>(rows.size());
  return ok;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) try {
  if (Level != 1 && Level != 2) return fail(ERROR_INVALID_LEVEL);
  if (pcReturned) *pcReturned = 0;
  struct Row {
    std::u16string name, monitor, description;
    DWORD type;
  };
  std::vector<Row> rows;
  for (const auto& n : monitor_names()) {
    auto m = monitor_instance(n);
    // A monitor that does not load or cannot list ports is left out, so the others' ports are
    // still returned.
    if (!m || !m->table->pfnEnumPorts) continue;
    DWORD needed = 0, count = 0;
    // Level 2 is asked for whatever level the caller wants, as it contains the name that level 1
    // needs. The first call fetches the size, the second the records.
    m->table->pfnEnumPorts(m->monitor, nullptr, 2, nullptr, 0, &needed, &count);
    if (!needed) continue;
    std::vector<BYTE> buf(needed);
    if (!m->table->pfnEnumPorts(m->monitor, nullptr, 2, buf.data(), needed, &needed, &count)) continue;
    auto* ports = reinterpret_cast<PORT_INFO_2W*>(buf.data());
    // The strings are copied because buf ends with this turn of the loop. A port record without a
    // monitor name gets the registered name n.
    for (DWORD i = 0; i < count; ++i)
      rows.push_back({ports[i].pPortName ? ports[i].pPortName : u"", ports[i].pMonitorName ? ports[i].pMonitorName : n,
                      ports[i].pDescription ? ports[i].pDescription : u"", ports[i].fPortType});
  }
  BOOL ok = Level == 1 ? pack_records<PORT_INFO_1W>(rows.size(), pPort, cbBuf, pcbNeeded,
                                                    [&](InfoPacker& k, size_t i, PORT_INFO_1W* r) {
                                                      r->pName = k.put(rows[i].name);
                                                    })
                       : pack_records<PORT_INFO_2W>(rows.size(), pPort, cbBuf, pcbNeeded,
                                                    [&](InfoPacker& k, size_t i, PORT_INFO_2W* r) {
                                                      r->pPortName = k.put(rows[i].name);
                                                      r->pMonitorName = k.put(rows[i].monitor);
                                                      r->pDescription = k.put(rows[i].description);
                                                      r->fPortType = rows[i].type;
                                                    });
  if (ok && pcReturned) *pcReturned = static_cast<DWORD>(rows.size());
  return ok;
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                      DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) try {
  auto ph = printer_handle(hXcv);
  // The handle must have been opened for Xcv and be bound to a monitor; an ordinary printer handle
  // is refused.
  if (!ph || ph->what != PrinterHandle::Kind::xcv || !ph->monitor) return fail(ERROR_INVALID_HANDLE);
  if (!pszDataName || !pdwStatus) return fail(ERROR_INVALID_PARAMETER);
  if (!ph->monitor->table->pfnXcvDataPort) return fail(ERROR_INVALID_FUNCTION);
  DWORD needed = 0;
  *pdwStatus = ph->monitor->table->pfnXcvDataPort(ph->xcv, pszDataName, pInputData, cbInputData, pOutputData,
                                                  cbOutputData, &needed);
  // TRUE means that the monitor was asked, not that it agreed: its own result is in *pdwStatus.
  // The size it needs is passed on even then, so a caller whose buffer was too small can try again
  // with a larger one.
  if (pcbOutputNeeded) *pcbOutputNeeded = needed;
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)
