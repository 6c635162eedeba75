// The monitor's frame: entry, MONITOR2 table, port list, port handles, Xcv
// handles, port status, OS class and the session message box.
#include "monitor.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "win/commctrl.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/user.h"
#include "win/version.h"
#include "win/winspool.h"
#include "win/wts.h"
#include "zrt/entry_guard.h"
#include "zrt/module.h"
#include "zrt/root.h"

namespace pm {
namespace {

// Set once in DllMain; CollectPortInfo loads the port descriptions from this module.
HINSTANCE module_instance = nullptr;
// Guards the port list, its records' links and the handle chain of each monitor record. A critical
// section may be entered again by its owner, which FindPort and LinkPortRecord rely on when their
// caller already holds a PortListGuard.
CRITICAL_SECTION port_list_lock;
std::unique_ptr<MonitorRecord> list_head;
// Lists of earlier starts: the spooler may start the monitor again while it
// still holds handles of the first list, which therefore stay valid.
std::vector<std::unique_ptr<MonitorRecord>> retired_lists;

// Returns FALSE so that a slot can set its error and leave in one statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Turns a spooler handle into a monitor record; null stands for the current list. Ports and
// monitor records share one type and tag, so the missing owner is what tells a monitor record from
// a port. The head of a retired list passes too.
MonitorRecord* MonitorOf(HANDLE handle) {
  if (!handle) return list_head.get();
  auto* m = static_cast<MonitorRecord*>(handle);
  return m->tag == kPortRecordTag && !m->owner ? m : nullptr;
}

// Unlike CheckPort this leaves the last error alone; the callers choose their own code.
XcvHandleRecord* CheckXcv(HANDLE handle) {
  auto* x = static_cast<XcvHandleRecord*>(handle);
  return x && x->tag == kXcvHandleTag ? x : nullptr;
}

void FreePortList() {
  std::unique_ptr<MonitorRecord> list;
  {
    PortListGuard g;
    // Only the detaching needs the lock. The records are destroyed after it is released, when no
    // other thread can reach them through list_head.
    list = std::move(list_head);
  }
  // Unlink iteratively so a long list does not recurse on destruction.
  while (list) list = std::move(list->next);
}

// Builds the port list from the registry and makes it the global list.
MonitorRecord* CreateMonitorRecord(PMONITORINIT init) {
  auto monitor = std::make_unique<MonitorRecord>();
  monitor->size = sizeof(MonitorRecord);
  monitor->init = init;
  MonitorRecord* head = monitor.get();
  {
    PortListGuard g;
    // Destroying the old list here would free records whose pointers the spooler still holds as
    // handles.
    if (list_head) retired_lists.push_back(std::move(list_head));
    list_head = std::move(monitor);
  }
  // The error arrives by value, read before FreePortList runs, so the cleanup cannot overwrite it.
  // A single bad port key therefore fails the whole start and drops the new list.
  auto fail = [](DWORD error) {
    FreePortList();
    SetLastError(error);
    return nullptr;
  };
  DWORD count = 0;
  if (!CountPortKeys(head, &count)) return fail(GetLastError());
  for (DWORD i = 0; i < count; ++i) {
    std::u16string name;
    if (!EnumPortKey(head, i, name)) return fail(GetLastError());
    if (name.empty()) return fail(ERROR_INVALID_PARAMETER);
    // The properties are read before the record is linked, so a port found in the list has its
    // settings. Linking appends, which keeps the ports in the order of the registry enumeration.
    auto port = NewPortRecord(name, head);
    if (!ReadPortProperty(head, port->name.c_str(), port->properties)) return fail(GetLastError());
    if (!LinkPortRecord(head, std::move(port))) return fail(GetLastError());
  }
  return head;
}

// ---- EnumPorts ----

void CopyText(std::array<WCHAR, 128>& to, std::u16string_view text) {
  // One element stays free for the terminator: a text of 200 characters is cut to 127 and the zero
  // goes to index 127.
  size_t n = std::min(text.size(), to.size() - 1);
  std::copy_n(text.begin(), n, to.begin());
  to[n] = 0;
}

// The search for the terminator is bounded by the array, so a full array without one is not read
// past its end.
std::u16string_view TextOf(const std::array<WCHAR, 128>& t) { return {t.data(), wcsnlen(t.data(), t.size())}; }

// Sets every port's texts and type, and sums the bytes the level needs.
size_t CollectPortInfo(MonitorRecord* monitor, DWORD level, DWORD& count) {
  // The caller holds the list lock until FillPortInfo is done, because the sizes summed here must
  // match the texts copied there. Level 0 adds no bytes and yields only the count.
  count = 0;
  size_t bytes = 0;
  for (PortRecord* p = monitor->next.get(); p; p = p->next.get()) {
    CopyText(p->monitor_name, kMonitorName);
    // An id of 0 means a kind without a string; its description stays empty.
    UINT id = 0;
    switch (p->properties.port_kind) {
      case port_registry::kPortKindNull: id = kNullPortString; break;
      case port_registry::kPortKindFile: id = kFilePortString; break;
      case port_registry::kPortKindPrinter: id = kPrinterPortString; break;
    }
    p->description[0] = 0;
    if (id) LoadStringW(module_instance, id, p->description.data(), static_cast<int>(p->description.size()));
    p->port_type = p->properties.port_kind == port_registry::kPortKindPrinter ? (PORT_TYPE_WRITE | PORT_TYPE_READ)
                                                                               : PORT_TYPE_WRITE;
    ++count;
    // Texts count two bytes a character plus a terminator, so a port named ZK1 needs 8 bytes
    // besides its structure.
    if (level == 1) bytes += sizeof(PORT_INFO_1W) + 2 * (p->name.size() + 1);
    // The 3 stands for the terminators of the three texts. With the name ZK1, the monitor name
    // ZRT6200N Port and the description NULL Port that is 2 * (3 + 13 + 9 + 3) = 56 bytes besides
    // the structure.
    if (level == 2)
      bytes += sizeof(PORT_INFO_2W) +
               2 * (p->name.size() + TextOf(p->monitor_name).size() + TextOf(p->description).size() + 3);
  }
  return bytes;
}

// The structures grow from the front of the buffer and the texts from its end downwards. They do
// not meet as long as size is at least what CollectPortInfo returned for the same list and level;
// spare room stays in the middle. The level must be 1 or 2.
void FillPortInfo(MonitorRecord* monitor, DWORD level, LPBYTE buffer, size_t size) {
  LPBYTE end = buffer + size;
  auto put = [&](std::u16string_view s) {
    // In a buffer of 100 bytes the first text, ZK1, takes 8 bytes and starts at offset 92; the
    // next one ends there.
    end -= 2 * (s.size() + 1);
    auto* at = reinterpret_cast<WCHAR*>(end);
    std::copy(s.begin(), s.end(), at);
    at[s.size()] = 0;
    return at;
  };
  size_t i = 0;
  for (PortRecord* p = monitor->next.get(); p; p = p->next.get(), ++i) {
    if (level == 1) {
      auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer) + i;
      info->pName = put(p->name);
    } else {
      auto* info = reinterpret_cast<PORT_INFO_2W*>(buffer) + i;
      info->pPortName = put(p->name);
      info->pMonitorName = put(TextOf(p->monitor_name));
      info->pDescription = put(TextOf(p->description));
      info->fPortType = p->port_type;
      info->Reserved = 0;
    }
  }
}

// ---- MONITOR2 slots ----

BOOL EnumPorts(HANDLE hMonitor, LPWSTR, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
               LPDWORD pcReturned) try {
  if (Level > 2) return Fail(ERROR_INVALID_LEVEL);
  // Held from the counting to the filling, so no port can be added or removed between the two.
  PortListGuard g;
  MonitorRecord* monitor = MonitorOf(hMonitor);
  // A null handle fails only when no list exists, which means the monitor was not started; another
  // handle fails because it is not a monitor record.
  if (!monitor) return Fail(hMonitor ? ERROR_INVALID_PARAMETER : ERROR_DLL_INIT_FAILED);
  DWORD count = 0;
  size_t needed = CollectPortInfo(monitor, Level, count);
  if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(needed);
  if (pcReturned) *pcReturned = count;
  // The usual first call with no buffer ends here, with the needed size set and the count back at
  // 0. Without ports needed is 0, and even a null buffer succeeds.
  if (cbBuf < needed || (needed && !pPorts)) {
    if (pcReturned) *pcReturned = 0;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (Level > 0) FillPortInfo(monitor, Level, pPorts, cbBuf);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

BOOL OpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle) try {
  if (!pName || !pHandle) return Fail(ERROR_INVALID_PARAMETER);
  PortListGuard g;  // a port deleted meanwhile is never handed out
  // FindPort takes null for the current list and sets the last error itself when the name is
  // unknown.
  PortRecord* port = FindPort(hMonitor ? MonitorOf(hMonitor) : nullptr, pName);
  if (!port) return FALSE;
  port->state |= kPortOpen;
  *pHandle = port;
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

BOOL ClosePort(HANDLE hPort) {
  PortRecord* port = CheckPort(hPort);
  if (!port) return FALSE;
  PortListGuard g;
  // Only the open bit goes; the record stays in the list and a job-active bit is kept.
  port->state &= ~kPortOpen;
  return TRUE;
}

BOOL StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD, LPBYTE pDocInfo) try {
  PortRecord* port = CheckPort(hPort);
  if (!port) return FALSE;
  // A running job's fields stay untouched.
  if (port->state & kPortJobActive) return Fail(ERROR_INVALID_PARAMETER);
  // A handle may be left from an earlier start that did not reach EndDocPort.
  if (port->printer_handle) ClosePrinter(port->printer_handle);
  port->printer_handle = nullptr;
  // A null name becomes an empty one, and longer names are cut to the 511 characters the field
  // allows.
  port->printer_name.assign(pPrinterName ? pPrinterName : u"", pPrinterName ? wcsnlen(pPrinterName, 511) : 0);
  port->document_name.clear();
  auto* doc = reinterpret_cast<DOC_INFO_1W*>(pDocInfo);
  if (doc && doc->pDocName) port->document_name.assign(doc->pDocName, wcsnlen(doc->pDocName, 255));
  port->job_id = JobId;
  port->cards_printed_before = 0;
  if (JobId != 0) {
    // A printer that cannot be opened does not fail the job; the null handle means that the job
    // runs without job status.
    if (!OpenPrinterW(port->printer_name.data(), &port->printer_handle, nullptr)) port->printer_handle = nullptr;
    DWORD needed = 0;
    // The first GetJobW has no buffer and is expected to fail while reporting the size. A size
    // below the structure itself is not used, as the fields read below would not fit.
    if (port->printer_handle && !GetJobW(port->printer_handle, JobId, 1, nullptr, 0, &needed) &&
        needed >= sizeof(JOB_INFO_1W)) {
      std::vector<BYTE> buffer(needed, 0);
      if (GetJobW(port->printer_handle, JobId, 1, buffer.data(), needed, &needed)) {
        auto* info = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
        // The spooler's document name replaces the one from pDocInfo. It points into buffer, so it
        // has to be copied before the buffer goes out of scope.
        if (info->pDocument) port->document_name.assign(info->pDocument, wcsnlen(info->pDocument, 255));
        port->cards_printed_before = info->PagesPrinted;  // a job taken up again after a restart of the service
      }
    }
  }
  return StartJob(*port);
} ZRT_ENTRY_FAILS(FALSE)

BOOL EndDocPort(HANDLE hPort) try {
  PortRecord* port = CheckPort(hPort);
  if (!port) return FALSE;
  // EndJob comes before ClosePrinter because it still reports to the spooler about the job. Its
  // error is saved across the close, which may set another one.
  BOOL ok = EndJob(*port);
  DWORD error = GetLastError();
  if (port->printer_handle) ClosePrinter(port->printer_handle);
  port->printer_handle = nullptr;
  SetLastError(error);
  return ok;
} ZRT_ENTRY_FAILS(FALSE)

PortRecord* CheckJobPort(HANDLE hPort, LPBYTE buffer, DWORD size) {
  // The shared entry check of WritePort and ReadPort: besides a valid port it asks for a non-empty
  // buffer and a job that StartJob has made active. The last error is set on each null return.
  PortRecord* port = CheckPort(hPort);
  if (!port) return nullptr;
  if (!buffer || size == 0 || !(port->state & kPortJobActive)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return port;
}

BOOL WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) try {
  PortRecord* port = CheckJobPort(hPort, pBuffer, cbBuf);
  if (!port) return FALSE;
  if (!pcbWritten) return Fail(ERROR_INVALID_PARAMETER);
  *pcbWritten = 0;
  BOOL ok = TRUE;
  // The kind is the job's own field, not the configured properties.port_kind.
  switch (port->job_port_kind) {
    case port_registry::kPortKindNull: *pcbWritten = cbBuf; break;  // discarded
    case port_registry::kPortKindFile:
      if (!port->output_file_created) return Fail(ERROR_INVALID_HANDLE);
      // Bytes can be reported as written even when the call fails.
      ok = WriteFile(port->output_file, pBuffer, cbBuf, pcbWritten, nullptr);
      break;
    case port_registry::kPortKindPrinter: ok = ParseSpoolStream(*port, pBuffer, cbBuf, pcbWritten); break;
    default: break;
  }
  // Counts what was taken, not what was offered: if 1000 of 4096 bytes were taken, 1000 are added,
  // also when ok is FALSE. The count was zeroed above, so a failure that reports nothing adds
  // nothing.
  port->job_size += *pcbWritten;
  return ok;
} ZRT_ENTRY_FAILS(FALSE)

BOOL ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  PortRecord* port = CheckJobPort(hPort, pBuffer, cbBuffer);
  if (!port) return FALSE;
  // FILE and NULL ports cannot be read and fail with ERROR_CANTREAD; a FILE port without its open
  // file gets ERROR_INVALID_HANDLE first. The other kinds succeed with 0 bytes.
  switch (port->job_port_kind) {
    case port_registry::kPortKindFile:
      if (!port->output_file_created) return Fail(ERROR_INVALID_HANDLE);
      [[fallthrough]];
    case port_registry::kPortKindNull:
      if (pcbRead) *pcbRead = 0;
      return Fail(ERROR_CANTREAD);
    default:
      if (pcbRead) *pcbRead = 0;  // nothing to read from a printer
      return TRUE;
  }
}

BOOL AddPortEx(HANDLE, LPWSTR, DWORD Level, LPBYTE, LPWSTR) {
  // This slot adds no port at any level; ports are added by the AddPort command of XcvDataPort.
  // The error only tells a known level from an unknown one.
  return Fail(Level == 1 || Level == 2 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_LEVEL);
}

BOOL XcvOpenPort(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv) try {
  if (!phXcv) return Fail(ERROR_INVALID_PARAMETER);
  *phXcv = nullptr;
  MonitorRecord* monitor = MonitorOf(hMonitor);
  if (!monitor) return Fail(ERROR_INVALID_PARAMETER);
  auto xcv = std::make_unique<XcvHandleRecord>();
  if (pszObject) {
    // Longer names are cut: no port name is that long.
    size_t n = wcsnlen(pszObject, xcv->object_name.size() - 1);
    // No terminator is written: the array starts zeroed and n is at most 257 of its 258 elements.
    std::copy_n(pszObject, n, xcv->object_name.begin());
    // Points into the record itself. That stays valid because only the ownership of the record
    // moves below, not the record.
    xcv->object = xcv->object_name.data();
  }
  xcv->granted = GrantedAccess;
  xcv->monitor = monitor;
  // Taken before the move, which leaves xcv empty. The monitor record owns the handle from then
  // on, until XcvClosePort removes it.
  XcvHandleRecord* handle = xcv.get();
  PortListGuard g;
  std::unique_ptr<XcvHandleRecord>* at = &monitor->xcv_handles;
  while (*at) at = &(*at)->next;
  *at = std::move(xcv);
  *phXcv = handle;
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

struct XcvCommand {
  const char16_t* name;
  DWORD (*handler)(PBYTE, DWORD, PBYTE, DWORD, PDWORD, XcvHandleRecord*);
};
// The null name ends the search loop, so new commands go before that row. Names are compared with
// wcscmp and must match in case.
constexpr XcvCommand XcvCommandTable[] = {
    {u"AddPort", XcvAddPort},   {u"DeletePort", XcvDeletePort}, {u"ConfigPort", XcvConfigPort},
    {u"GetConfigInfo", XcvGetConfigInfo}, {u"MonitorUI", XcvMonitorUi}, {u"CleanupPort", XcvCleanupPort},
    {nullptr, nullptr},
};

DWORD XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                  DWORD cbOutputData, PDWORD pcbOutputNeeded) try {
  XcvHandleRecord* xcv = CheckXcv(hXcv);
  // A null handle is let through and reaches the command routine as a null xcv; only a handle that
  // is not null and has the wrong tag is refused. Errors are returned as the result, not through
  // the last error.
  if (hXcv && !xcv) return ERROR_INVALID_HANDLE;
  if (!pszDataName) return ERROR_INVALID_PARAMETER;
  for (const XcvCommand* c = XcvCommandTable; c->name; ++c)
    if (wcscmp(c->name, pszDataName) == 0)
      return c->handler(pInputData, cbInputData, pOutputData, cbOutputData, pcbOutputNeeded, xcv);
  return ERROR_INVALID_PARAMETER;
} ZRT_ENTRY_CATCH(DWORD(zrt::failed_for_memory() ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA))

BOOL XcvClosePort(HANDLE hXcv) try {
  XcvHandleRecord* xcv = CheckXcv(hXcv);
  if (!xcv || !xcv->monitor) return FALSE;
  // Declared outside the locked block so that the record is freed after the lock is released.
  std::unique_ptr<XcvHandleRecord> owned;
  {
    PortListGuard g;
    // Walks the links rather than the records, so the first handle is removed in the same way as a
    // later one.
    for (std::unique_ptr<XcvHandleRecord>* at = &xcv->monitor->xcv_handles; *at; at = &(*at)->next) {
      if (at->get() == xcv) {
        // The successor must be put back into the chain: each record owns its next, and freeing
        // this one with its link intact would free all handles behind it. A handle that is not in
        // the chain leaves owned empty and gives FALSE.
        owned = std::move(*at);
        *at = std::move(owned->next);
        break;
      }
    }
  }
  return owned ? TRUE : FALSE;
} ZRT_ENTRY_FAILS(FALSE)

VOID Shutdown(HANDLE) {}

DWORD SendRecvBidiDataFromPort(HANDLE, DWORD, LPCWSTR, void*, void**) { return ERROR_NOT_SUPPORTED; }

// Not const, because InitializePrintMonitor2 sets cbSize on each start. The order is that of
// MONITOR2, and a null slot is a function this monitor does not offer. Port management goes
// through the three Xcv slots.
MONITOR2 monitor_table = {
    sizeof(MONITOR2), EnumPorts,   OpenPort,    nullptr,     StartDocPort, WritePort, ReadPort,
    EndDocPort,       ClosePort,   nullptr,     AddPortEx,   nullptr,      nullptr,   nullptr,
    nullptr,          XcvOpenPort, XcvDataPort, XcvClosePort, Shutdown,    SendRecvBidiDataFromPort,
};

// The table a Windows 2000 spooler knows ends before the bidi slot.
constexpr DWORD kMonitor2SizeWin2000 = 148;

}  // namespace

// ---- shared routines ----

HINSTANCE ModuleInstance() { return module_instance; }
void LockPortList() { EnterCriticalSection(&port_list_lock); }
void UnlockPortList() { LeaveCriticalSection(&port_list_lock); }
// Takes no lock; a caller that walks the list needs a PortListGuard of its own.
MonitorRecord* ListHead() { return list_head.get(); }

// The owner test keeps a monitor record, which carries the same tag, from being used as a port.
PortRecord* CheckPort(HANDLE handle) {
  auto* port = static_cast<PortRecord*>(handle);
  if (!port || port->tag != kPortRecordTag || !port->owner) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return port;
}

// The record belongs to the caller and is in no list until LinkPortRecord takes it. The owner set
// here is what makes CheckPort accept it.
std::unique_ptr<PortRecord> NewPortRecord(std::u16string_view name, MonitorRecord* owner) {
  auto port = std::make_unique<PortRecord>();
  port->name = name;
  // The size includes the name with its terminator, although the text is kept in a separate
  // string: ZK1 adds 8 bytes.
  port->size = static_cast<DWORD>(sizeof(PortRecord) + 2 * (name.size() + 1));
  port->owner = owner;
  port->init = owner ? owner->init : nullptr;
  return port;
}

BOOL LinkPortRecord(MonitorRecord* head, std::unique_ptr<PortRecord> record) {
  // An empty name is refused, as it marks the monitor record. A name already in the list is not
  // looked for here.
  if (!record || record->name.empty()) return Fail(ERROR_INVALID_PARAMETER);
  if (!head) return Fail(ERROR_DLL_INIT_FAILED);
  PortListGuard g;
  // The head is a record like the ports, so an empty list needs no case of its own.
  PortRecord* last = head;
  while (last->next) last = last->next.get();
  // Drops anything still chained to the record, so exactly one port is added.
  record->next.reset();
  last->next = std::move(record);
  return TRUE;
}

std::unique_ptr<PortRecord> UnlinkPortRecord(MonitorRecord* head, PortRecord* record) {
  PortListGuard g;
  // Starts with the head as predecessor, so the head itself can never be unlinked. A null head or
  // a record from another list gives null.
  for (PortRecord* p = head; p && p->next; p = p->next.get()) {
    if (p->next.get() == record) {
      std::unique_ptr<PortRecord> out = std::move(p->next);
      // The rest of the list must leave the record before it is handed over, or the caller would
      // free every port behind it.
      p->next = std::move(out->next);
      return out;
    }
  }
  return nullptr;
}

PortRecord* FindPort(MonitorRecord* monitor, const WCHAR* name) {
  // Taken again inside the caller's guard when there is one; it protects only the search, not the
  // pointer returned.
  PortListGuard g;
  if (!monitor) monitor = list_head.get();
  if (!monitor) {
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  if (name)
    for (PortRecord* p = monitor->next.get(); p; p = p->next.get())
      if (_wcsicmp(p->name.c_str(), name) == 0) return p;
  SetLastError(ERROR_UNKNOWN_PORT);
  return nullptr;
}

BOOL SetPortStatus(PortRecord& port, DWORD status, DWORD severity) {
  // PORT_STATUS_POWER_SAVE is the highest of the status codes, so this is the range check.
  if (status > PORT_STATUS_POWER_SAVE) return Fail(ERROR_INVALID_PARAMETER);
  // SetPortW is to run as the spooler itself and not as the client being impersonated. The
  // client's token is kept in the port until the identity is restored below; a token already held
  // there is not taken again.
  if (!port.client_token) port.client_token = RevertToPrinterSelf();
  // The null text makes the numeric status the one that counts.
  PORT_INFO_3W info{status, nullptr, severity};
  BOOL ok = SetPortW(nullptr, port.name.data(), 3, reinterpret_cast<LPBYTE>(&info));
  // Saved because ImpersonatePrinterClient may change it, and the caller wants the error of
  // SetPortW.
  DWORD error = GetLastError();
  if (port.client_token) ImpersonatePrinterClient(port.client_token);
  port.client_token = nullptr;
  SetLastError(error);
  return ok;
}

int ShowSessionMessage(const WCHAR* text) {
  static const char16_t kCaption[] = u"KQ-QWB Print Throuput";
  int os = GetMonitorOsClass();
  // Classes up to 103 show the box directly. Above that the service's own session is not the one
  // users see, so the message is sent to their sessions.
  if (os <= 103) return MessageBoxW(nullptr, text, kCaption, MB_SYSTEMMODAL);
  std::u16string title = kCaption, message = text ? text : u"";
  auto send = [&](DWORD session) {
    DWORD response = 0;
    // The lengths are in bytes and include the terminator: the caption's 21 characters give 44.
    // With the final FALSE the call does not wait for the user, so the response is no operator's
    // answer.
    WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, session, title.data(), static_cast<DWORD>(2 * (title.size() + 1)),
                    message.data(), static_cast<DWORD>(2 * (message.size() + 1)), MB_SYSTEMMODAL, 0xFFFFFFFFu,
                    &response, FALSE);
    return static_cast<int>(response);
  };
  PWTS_SESSION_INFOW sessions = nullptr;
  DWORD count = 0;
  int response = 0;
  bool sent = false;
  if (WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    // Each active session gets the message; the value returned is that of the last one.
    for (DWORD i = 0; i < count; ++i)
      if (sessions[i].State == WTSActive) {
        response = send(sessions[i].SessionId);
        sent = true;
      }
    WTSFreeMemory(sessions);
  }
  // Reached when no session is active or the enumeration failed.
  if (!sent) response = send(WTS_CURRENT_SESSION);
  return response;
}

}  // namespace pm

using namespace pm;

ZRT_API LPMONITOR2 InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) try {
  if (!pMonitorInit || !phMonitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The record returned is also the monitor handle: the spooler passes it back as hMonitor, and
  // MonitorOf checks it.
  MonitorRecord* monitor = CreateMonitorRecord(pMonitorInit);
  if (!monitor) return nullptr;
  *phMonitor = monitor;
  // The size tells the spooler how far the table reaches, so it is chosen for the running system;
  // class 103 gets the shorter one without the bidi slot.
  monitor_table.cbSize = GetMonitorOsClass() == 103 ? kMonitor2SizeWin2000 : sizeof(MONITOR2);
  return &monitor_table;
} ZRT_ENTRY_FAILS(nullptr)

namespace {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module_instance = instance;
    // Done at process attach because the exported entry takes this lock at once, before it has
    // built any list.
    InitializeCriticalSection(&port_list_lock);
    DisableThreadLibraryCalls(instance);
    InitCommonControls();
  }
  return TRUE;
}

// The texts behind the ids CollectPortInfo loads. The printer's description differs between the
// network and the USB build.
const zrt::modules::StringEntry kStrings[] = {
    {kNullPortString, u"NULL Port"},
    {kFilePortString, u"FILE Port"},
    {kPrinterPortString, kPrinterPortDescription},
};

}  // namespace

ZRT_MODULE_STRINGS(kStrings)
ZRT_MODULE_ENTRY(DllMain)
