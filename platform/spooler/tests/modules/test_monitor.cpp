// A small port monitor for the spooler's tests. Its ports are the subkeys of
// "Ports" under its monitor key (made through the MONITORREG callbacks); it
// appends what it is asked to <root>/testmon.log. Port names steer it:
// "FAIL..." refuses to start a job; "GATE..." waits in StartDocPort until the
// file <root>/gate exists; "SLOW..." pauses 20 ms in every WritePort.
// Bidi: "EnumSchema" lists, and "Get" answers as BIDI_INT, the tray schemas
// whose paper id the root's settings give (testmon.bidi.tray1, ...tray2);
// with neither set it declines every request, as the suite's monitors do.
// With testmon.bidi.no_slot set its table ends before the bidi slot.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/bidispl.h"
#include "win/errors.h"
#include "win/identity.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/winsplp.h"
#include "zrt/config.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace {

// Keeps lines whole when the despooler and a test's own calls log at the same time.
std::mutex log_lock;

void log(const std::string& line) {
  std::lock_guard g(log_lock);
  // Opens and closes the file for each line, so a test can read it while the monitor runs, and can
  // delete it between steps.
  std::ofstream(zrt::root::dir() / "testmon.log", std::ios::app) << line << "\n";
}

// State of one open port. Its address is the handle the spooler passes back, and StartDocPort
// starts job and bytes afresh for each job.
struct Port {
  std::u16string name;
  DWORD job = 0;
  uint64_t bytes = 0;
};

// ports is a copy of the registry's names, refreshed by read_ports. open owns the Port objects,
// and holding them by pointer keeps the handles valid when the vector grows or shrinks.
struct Monitor {
  MONITORINIT* init = nullptr;
  std::vector<std::u16string> ports;
  std::vector<std::unique_ptr<Port>> open;
};
// Set by InitializePrintMonitor2. The port functions reach the monitor through it and ignore the
// monitor handle, so they must not run before that call.
Monitor* the_monitor = nullptr;

std::string u8(std::u16string_view s) { return zrt::to_utf8(s); }
// substr stops at the end of s, so a name shorter than the prefix compares unequal instead of
// reading past its end.
bool starts(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

void read_ports(Monitor& m) {
  // Cleared first, so if the key cannot be opened the monitor has no ports rather than outdated
  // ones.
  m.ports.clear();
  auto* reg = m.init->pMonitorReg;
  HANDLE ports = nullptr;
  if (reg->fpCreateKey(m.init->hckRegistryRoot, u"Ports", 0, KEY_ALL_ACCESS, nullptr, &ports, nullptr,
                       m.init->hSpooler) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Reset for each name: it goes in as the capacity and comes back as the length.
    DWORD len = 256;
    if (reg->fpEnumKey(ports, i, name, &len, nullptr, m.init->hSpooler) != ERROR_SUCCESS) break;
    m.ports.emplace_back(name, len);
  }
  reg->fpCloseKey(ports, m.init->hSpooler);
}

// Follows the usual two-call pattern: the first call learns the size through *needed, the second
// fills the buffer. The fixed records lie at the front and their strings follow in one block, so
// each record points into the same buffer.
BOOL EnumPorts(HANDLE, LPWSTR, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
  auto& m = *the_monitor;
  read_ports(m);
  size_t fixed = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  std::u16string monitor = u"Test Port", desc = u"Test port";
  size_t total = fixed * m.ports.size();
  // This must count exactly what put writes below. At level 2 a port "USB1" needs 10 bytes for its
  // name and (9 + 9 + 2) * 2 = 40 for the other two texts, besides its record.
  for (const auto& p : m.ports) total += (p.size() + 1) * 2 + (level == 2 ? (monitor.size() + desc.size() + 2) * 2 : 0);
  *needed = static_cast<DWORD>(total);
  *returned = 0;
  // *needed is already set here, so the caller can allocate and try again. A null buffer fails
  // even if there are no ports.
  if (cb < total || !buf) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* strings = reinterpret_cast<WCHAR*>(buf + fixed * m.ports.size());
  // Writes a text with its terminator, moves the shared position past it and returns where the
  // text starts.
  auto put = [&](std::u16string_view s) {
    WCHAR* at = strings;
    std::copy(s.begin(), s.end(), strings);
    strings[s.size()] = 0;
    strings += s.size() + 1;
    return at;
  };
  for (size_t i = 0; i < m.ports.size(); ++i) {
    if (level == 1) {
      reinterpret_cast<PORT_INFO_1W*>(buf)[i].pName = put(m.ports[i]);
    } else {
      auto& r = reinterpret_cast<PORT_INFO_2W*>(buf)[i];
      r.pPortName = put(m.ports[i]);
      r.pMonitorName = put(monitor);
      r.pDescription = put(desc);
      r.fPortType = PORT_TYPE_WRITE;
    }
  }
  *returned = static_cast<DWORD>(m.ports.size());
  return TRUE;
}

BOOL OpenPort(HANDLE, LPWSTR name, PHANDLE handle) {
  // Read again at each open, so a port that XcvDataPort added after the monitor started is found.
  read_ports(*the_monitor);
  for (const auto& p : the_monitor->ports) {
    if (p == name) {
      auto port = std::make_unique<Port>();
      port->name = name;
      *handle = port.get();
      // Moving the unique_ptr leaves the Port where it is, so the handle given out above stays
      // valid.
      the_monitor->open.push_back(std::move(port));
      log("open " + u8(name));
      return TRUE;
    }
  }
  SetLastError(ERROR_UNKNOWN_PORT);
  return FALSE;
}

BOOL StartDocPort(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  auto* port = static_cast<Port*>(h);
  WCHAR user[257];
  DWORD size = 257;
  GetUserNameW(user, &size);
  auto* doc = reinterpret_cast<DOC_INFO_1W*>(info);
  // Logged before the FAIL and GATE checks, so refused and waiting jobs show up in the log too.
  log("start " + u8(port->name) + " " + std::to_string(job) + " " + u8(user) + " " + u8(printer) + " " +
      u8(doc && doc->pDocName ? doc->pDocName : u""));
  // In its own context the monitor is the spooler's user; then the client again.
  HANDLE token = RevertToPrinterSelf();
  // GetUserNameW replaced the capacity with the length of the last name, so it is restored before
  // each further call.
  size = 257;
  GetUserNameW(user, &size);
  log("self " + u8(user));
  // Takes back the token from RevertToPrinterSelf. Without this the rest of the job would run as
  // the spooler's user and not as the client.
  ImpersonatePrinterClient(token);
  size = 257;
  GetUserNameW(user, &size);
  log("client " + u8(user));
  if (starts(port->name, u"FAIL")) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  if (starts(port->name, u"GATE")) {
    // Gives up after 1000 x 10 ms, about 10 seconds, and then starts the job anyway, so a test
    // that never makes the file does not hang.
    for (int i = 0; i < 1000 && !std::filesystem::exists(zrt::root::dir() / "gate"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  port->job = job;
  port->bytes = 0;
  return TRUE;
}

// Discards the data and reports all of it as written. Only the count is kept, for the total that
// EndDocPort logs.
BOOL WritePort(HANDLE h, LPBYTE, DWORD cb, LPDWORD written) {
  auto* port = static_cast<Port*>(h);
  if (starts(port->name, u"SLOW")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  port->bytes += cb;
  *written = cb;
  log("write " + u8(port->name) + " " + std::to_string(cb));
  return TRUE;
}

BOOL ReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  *read = 0;
  return TRUE;
}

// Ends the job but leaves the port open. The Port lives until ClosePort, so a further job can
// start on the same handle.
BOOL EndDocPort(HANDLE h) {
  auto* port = static_cast<Port*>(h);
  log("end " + u8(port->name) + " " + std::to_string(port->job) + " " + std::to_string(port->bytes));
  return TRUE;
}

BOOL ClosePort(HANDLE h) {
  // Finds the handle by comparing addresses without reading through it, so an unknown handle gives
  // FALSE.
  auto& open = the_monitor->open;
  for (auto it = open.begin(); it != open.end(); ++it)
    if (it->get() == h) {
      // Logged before the erase, which destroys the Port and its name.
      log("close " + u8((*it)->name));
      open.erase(it);
      return TRUE;
    }
  return FALSE;
}

// One open Xcv handle. granted is kept from the open because the data call is not given the access
// again.
struct Xcv {
  std::u16string object;
  ACCESS_MASK granted;
};
std::vector<std::unique_ptr<Xcv>> xcvs;

BOOL XcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK granted, PHANDLE out) {
  xcvs.push_back(std::make_unique<Xcv>(Xcv{object ? object : u"", granted}));
  *out = xcvs.back().get();
  log("xcvopen " + u8(xcvs.back()->object) + " " + std::to_string(granted));
  return TRUE;
}

// "AddPort" makes a port key (administrators only); "Echo" copies input to output.
DWORD XcvDataPort(HANDLE h, LPCWSTR command, PBYTE in, DWORD cb_in, PBYTE out, DWORD cb_out, PDWORD needed) {
  auto* x = static_cast<Xcv*>(h);
  std::u16string cmd = command;
  if (cmd == u"AddPort") {
    // Checked before the registry is touched, so a refused caller leaves no key behind.
    if (!(x->granted & SERVER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    auto* reg = the_monitor->init->pMonitorReg;
    // cb_in counts bytes and may include the terminator: "USB1" sent as 10 bytes gives 5 units,
    // and stripping the trailing nulls leaves 4. A null kept here would become part of the key
    // path.
    std::u16string name(reinterpret_cast<const WCHAR*>(in), cb_in / 2);
    while (!name.empty() && name.back() == 0) name.pop_back();
    HANDLE key = nullptr;
    std::u16string path = u"Ports\\" + name;
    LONG rc = reg->fpCreateKey(the_monitor->init->hckRegistryRoot, path.c_str(), 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr, the_monitor->init->hSpooler);
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    // The key's existence is all that makes a port, so it is closed without storing a value. The
    // next read_ports lists it.
    reg->fpCloseKey(key, the_monitor->init->hSpooler);
    return ERROR_SUCCESS;
  }
  if (cmd == u"Echo") {
    *needed = cb_in;
    // The size has been reported just above, so a caller with too small a buffer knows what to
    // allocate.
    if (cb_out < cb_in) return ERROR_INSUFFICIENT_BUFFER;
    std::copy(in, in + cb_in, out);
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_PARAMETER;
}

BOOL XcvClosePort(HANDLE h) {
  for (auto it = xcvs.begin(); it != xcvs.end(); ++it)
    if (it->get() == h) {
      xcvs.erase(it);
      return TRUE;
    }
  return FALSE;
}

// The Monitor is a static of InitializePrintMonitor2, so there is no allocation of it to free
// here.
void Shutdown(HANDLE) {}

struct TraySchema {
  const char16_t* schema;
  const char* setting;
};
// Enumeration answers in this order, which the bidi tests rely on. A further tray needs only a row
// here and its setting.
constexpr TraySchema kTraySchemas[] = {
    {u"\\Printer.Configuration.Paper:Tray1", "testmon.bidi.tray1"},
    {u"\\Printer.Configuration.Paper:Tray2", "testmon.bidi.tray2"},
};

// The response outlives the call and its receiver frees it, so its texts come from the router's
// allocator as the container does, not from new or a local string.
LPWSTR bidi_text(std::u16string_view text) {
  auto* out = static_cast<LPWSTR>(RouterAllocBidiMem((text.size() + 1) * sizeof(WCHAR)));
  std::copy(text.begin(), text.end(), out);
  return out;
}

// h is a Port that OpenPort handed out, since its name goes into the log. The settings decide per
// request what is offered, and each path without an answer returns ERROR_NOT_SUPPORTED and leaves
// *response alone.
DWORD SendRecvBidiDataFromPort(HANDLE h, DWORD access, LPCWSTR action, void* request, void** response) {
  auto* req = static_cast<PBIDI_REQUEST_CONTAINER>(request);
  const std::u16string act = action ? action : u"";
  // Looks at the first entry of the request only. A missing container, an empty one or a null
  // schema counts as an empty schema.
  const std::u16string schema = req && req->Count && req->aData[0].pSchema ? req->aData[0].pSchema : u"";
  // Logged before the request is judged, so a declined request is visible too, and no line means
  // the monitor was not asked.
  log("bidi " + u8(static_cast<Port*>(h)->name) + " " + std::to_string(access) + " " + u8(act) + " " + u8(schema));
  std::vector<std::pair<const TraySchema*, int64_t>> offered;
  for (const auto& t : kTraySchemas)
    if (zrt::config::get(t.setting)) offered.emplace_back(&t, zrt::config::get_int(t.setting, 0));
  if (offered.empty() || !response) return ERROR_NOT_SUPPORTED;
  if (act == BIDI_ACTION_ENUM_SCHEMA) {
    auto* r = RouterAllocBidiResponseContainer(static_cast<DWORD>(offered.size()));
    BIDI_RESPONSE_DATA* entries = r->aData;
    for (size_t i = 0; i < offered.size(); ++i) {
      // pSchema repeats what was asked, while the schema on offer is the string value. With both
      // trays set, an enumeration with an empty schema gives two entries whose values are the
      // Tray1 and Tray2 paths.
      entries[i].pSchema = bidi_text(schema);
      entries[i].data.dwBidiType = BIDI_STRING;
      entries[i].data.u.sData = bidi_text(offered[i].first->schema);
    }
    *response = r;
    return ERROR_SUCCESS;
  }
  if (act == BIDI_ACTION_GET) {
    for (const auto& [tray, paper] : offered) {
      // Needs an exact match with a tray that is set. With only tray1 set, a Get for Tray2 falls
      // through to ERROR_NOT_SUPPORTED.
      if (schema != tray->schema) continue;
      auto* r = RouterAllocBidiResponseContainer(1);
      r->aData[0].pSchema = bidi_text(schema);
      r->aData[0].data.dwBidiType = BIDI_INT;
      r->aData[0].data.u.iData = static_cast<LONG>(paper);
      *response = r;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_NOT_SUPPORTED;
}

// Filled by position, so each null holds the place of a function this monitor does not have, and
// the order must follow MONITOR2. It is not const because each start sets cbSize.
MONITOR2 table = {sizeof(MONITOR2), EnumPorts, OpenPort, nullptr, StartDocPort, WritePort, ReadPort, EndDocPort,
                  ClosePort, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, XcvOpenPort, XcvDataPort,
                  XcvClosePort, Shutdown, SendRecvBidiDataFromPort};

}  // namespace

ZRT_EXPORT LPMONITOR2 InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  // Static, so the handle and the_monitor stay valid after this returns. A later start in the same
  // loaded module uses the same object again.
  static Monitor m;
  // The size tells the spooler how far the table reaches. Ending it at the offset of the bidi slot
  // hides that function although its pointer is still there. Both cases are written, so a start
  // without the setting restores the full size.
  table.cbSize = zrt::config::get_bool("testmon.bidi.no_slot", false)
                     ? static_cast<DWORD>(offsetof(MONITOR2, pfnSendRecvBidiDataFromPort))
                     : static_cast<DWORD>(sizeof(MONITOR2));
  m.init = init;
  the_monitor = &m;
  // Needs m.init, which holds the registry callbacks, so it comes after the assignment above.
  read_ports(m);
  *monitor = &m;
  log("init");
  return &table;
}
