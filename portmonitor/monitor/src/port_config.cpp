// Port configuration: the port keys below the monitor key (through the
// spooler's MONITORREG callbacks) and the Xcv commands.
#include <algorithm>
#include <cstring>

#include "monitor.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/text.h"

namespace pm {
namespace {

using namespace port_registry;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The code becomes the last error on success too, which resets it to 0. ErrorOr relies on this:
// after a helper that ends in Result it reads the code of that registry call and not an older one.
BOOL Result(LONG rc) {
  SetLastError(static_cast<DWORD>(rc));
  return rc == ERROR_SUCCESS;
}

// The path is relative to the monitor key. The port name goes in as it is, so a name with a
// backslash would reach a deeper key; XcvAddPort refuses such names before it comes here.
std::u16string PortKeyPath(const WCHAR* port) { return std::u16string(kPortsKeyName) + u"\\" + port; }

// An open key below the monitor key, closed again when it goes.
class MonitorKey {
 public:
  // A null monitor is accepted here and reported by Open or Create as ERROR_DLL_INIT_FAILED. reg()
  // and spooler() read through init_ without a check, so call them after a successful open.
  explicit MonitorKey(MonitorRecord* monitor) : init_(monitor ? monitor->init : nullptr) {}
  // A key can be set only by Open or Create, and both need init_, so init_ is not null whenever
  // there is something to close.
  ~MonitorKey() {
    if (key_) init_->pMonitorReg->fpCloseKey(key_, init_->hSpooler);
  }
  MonitorKey(const MonitorKey&) = delete;
  MonitorKey& operator=(const MonitorKey&) = delete;

  // Use each object for one Open or Create: a second one would overwrite key_, and the first
  // handle would stay open.
  LONG Open(const std::u16string& path, REGSAM access) {
    if (!init_) return ERROR_DLL_INIT_FAILED;
    return init_->pMonitorReg->fpOpenKey(init_->hckRegistryRoot, path.c_str(), access, &key_, init_->hSpooler);
  }
  LONG Create(const std::u16string& path) {
    if (!init_) return ERROR_DLL_INIT_FAILED;
    DWORD disposition = 0;
    return init_->pMonitorReg->fpCreateKey(init_->hckRegistryRoot, path.c_str(), 0, KEY_ALL_ACCESS, nullptr, &key_,
                                           &disposition, init_->hSpooler);
  }
  const MONITORREG& reg() const { return *init_->pMonitorReg; }
  HANDLE key() const { return key_; }
  HANDLE spooler() const { return init_->hSpooler; }

 private:
  PMONITORINIT init_;
  HANDLE key_ = nullptr;
};

// The port key must exist already, since it is opened and not created; CreatePortKey has to come
// first for a new port. The key is opened and closed again for every single value.
BOOL SetPortRegValue(MonitorRecord* monitor, const WCHAR* port, const WCHAR* value, const void* data, DWORD size) {
  MonitorKey key(monitor);
  if (LONG rc = key.Open(PortKeyPath(port), KEY_WRITE); rc != ERROR_SUCCESS) return Result(rc);
  return Result(key.reg().fpSetValue(key.key(), value, REG_BINARY, static_cast<const BYTE*>(data), size,
                                     key.spooler()));
}

BOOL WritePortValue(MonitorRecord* monitor, const WCHAR* port, const WCHAR* value, const void* data, DWORD size) {
  if (!monitor) return Fail(ERROR_DLL_INIT_FAILED);
  return SetPortRegValue(monitor, port, value, data, size);
}

// Writes single fields of the block as values of their own, next to the whole block that
// SavePortConfig stores. The result is TRUE whatever the writes did, so it tells nothing about
// them.
BOOL SavePortUnitValues(MonitorRecord* monitor, const WCHAR* port, const PortPropertyBlock& b) {
  // The adapter goes into the upper four bits and the target into the lower four: adapter 1 with
  // target 5 gives 0x15.
  const BYTE scsi_id = static_cast<BYTE>((b.host_adapter << 4) | b.target_id);
  struct Value {
    const WCHAR* name;
    const void* data;
    DWORD size;
  };
  const Value values[] = {
      {kScsiIdValue, &scsi_id, 1},
      {kIpAddrValue, b.network_address, sizeof b.network_address},
      {kIpVersionValue, &b.address_family, 1},
      {kUnitTurnoverValue, &b.unit_turnover, 1},
      {kUnitRemedyValue, &b.unit_remedy, 1},
      {kUnitIcConlessValue, &b.unit_ic_contactless, 1},
      {kUnitIcContactValue, &b.unit_ic_contact, 1},
      {kUnitMgIsoValue, &b.unit_mg_iso, 1},
      {kUnitMgJisValue, &b.unit_mg_jis, 1},
      {kUnitLockValue, &b.unit_lock, 1},
      {kUnitLaminateValue, &b.unit_laminate, 1},
  };
  // Ties this table to the list of names by length alone: a value added to one must be added to
  // the other, but a wrong name or order is not noticed here.
  static_assert(std::size(values) == std::size(PortUnitValueNames));
  for (const auto& v : values) WritePortValue(monitor, port, v.name, v.data, v.size);  // one failure stops none
  return TRUE;
}

// The disposition that Create receives is dropped, so the caller is not told whether the key was
// new or existed before.
BOOL CreatePortKey(MonitorRecord* monitor, const WCHAR* port) {
  MonitorKey key(monitor);
  return Result(key.Create(PortKeyPath(port)));
}

// The parent key is opened and the port's key deleted by its name below it, so no handle to the
// port's own key is needed.
BOOL DeletePortSubkey(MonitorRecord* monitor, const WCHAR* port) {
  MonitorKey key(monitor);
  if (LONG rc = key.Open(kPortsKeyName, KEY_ALL_ACCESS); rc != ERROR_SUCCESS) return Result(rc);
  return Result(key.reg().fpDeleteKey(key.key(), port, key.spooler()));
}

// Owner and name are read from the record, so it must still be alive: XcvDeletePort keeps the
// unlinked record until this call is over.
BOOL RemovePortKey(PortRecord& port) {
  if (port.name.empty()) return Fail(ERROR_INVALID_PARAMETER);
  return DeletePortSubkey(port.owner, port.name.c_str());
}

// The port name and block of one Xcv command.
struct PortConfigHolder {
  std::u16string name;
  PortPropertyBlock block{};
};

// Takes the name and block of an incoming record; the name must end within its field.
bool TakeConfigRecord(const PBYTE in, PortConfigHolder& holder) {
  // The caller must have checked that the input holds a whole record. It is copied to a local
  // first, so the input needs no alignment and cannot change between the name check and the use.
  PortConfigRecord record;
  std::memcpy(&record, in, sizeof record);
  size_t n = wcsnlen(record.port_name, kPortNameChars);
  if (n == kPortNameChars) return false;
  holder.name.assign(record.port_name, n);
  holder.block = record.properties;
  return true;
}

// Switches to the monitor's own context for one command.
class OwnContext {
 public:
  // Keeps the client's token for the destructor, which impersonates the client again on every way
  // out of the command, early returns included. Objects declared after it are destroyed first,
  // still in the monitor's context.
  OwnContext() : token_(RevertToPrinterSelf()) {}
  ~OwnContext() {
    if (token_) ImpersonatePrinterClient(token_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;

 private:
  HANDLE token_;
};

bool Administers(const XcvHandleRecord* xcv) { return xcv && (xcv->granted & SERVER_ACCESS_ADMINISTER); }

MonitorRecord* MonitorOf(const XcvHandleRecord* xcv) { return xcv ? xcv->monitor : nullptr; }

// Read the error right after the failed call: later calls may overwrite it. The fallback covers a
// failure that left 0, which a command would otherwise return as success.
DWORD ErrorOr(DWORD fallback) {
  DWORD e = GetLastError();
  return e ? e : fallback;
}

}  // namespace

// Counts by enumerating until the index runs out: with three ports the indexes 0 to 2 succeed,
// index 3 gives ERROR_NO_MORE_ITEMS, and the count is 3. On an error the count stays 0.
BOOL CountPortKeys(MonitorRecord* monitor, DWORD* count) {
  *count = 0;
  MonitorKey key(monitor);
  LONG rc = key.Open(kPortsKeyName, KEY_ALL_ACCESS);
  // Without a ports key there are no ports yet, which is a count of 0 and no failure.
  if (rc == ERROR_FILE_NOT_FOUND) return Result(ERROR_SUCCESS);
  if (rc != ERROR_SUCCESS) return Result(rc);
  for (DWORD i = 0;; ++i) {
    WCHAR name[257];
    DWORD chars = 256;
    rc = key.reg().fpEnumKey(key.key(), i, name, &chars, nullptr, key.spooler());
    if (rc == ERROR_NO_MORE_ITEMS) {
      *count = i;
      return Result(ERROR_SUCCESS);
    }
    // A name too long for the buffer is still a key, so ERROR_MORE_DATA counts like a success; the
    // name itself is not used.
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return Result(rc);
  }
}

// Unlike CountPortKeys, this fails on ERROR_MORE_DATA and on a missing ports key. A failed index
// is therefore not proof that the list has ended.
BOOL EnumPortKey(MonitorRecord* monitor, DWORD index, std::u16string& name) {
  MonitorKey key(monitor);
  if (LONG rc = key.Open(kPortsKeyName, KEY_ALL_ACCESS); rc != ERROR_SUCCESS) return Result(rc);
  // One character longer than the size passed on and zeroed, so a terminator remains even after a
  // name of 256 characters.
  WCHAR buffer[257] = {};
  DWORD chars = 256;
  LONG rc = key.reg().fpEnumKey(key.key(), index, buffer, &chars, nullptr, key.spooler());
  if (rc != ERROR_SUCCESS) return Result(rc);
  name.assign(buffer, wcsnlen(buffer, std::min<DWORD>(chars, 256)));
  return TRUE;
}

BOOL ReadPortProperty(MonitorRecord* monitor, const WCHAR* port, PortPropertyBlock& block) {
  MonitorKey key(monitor);
  if (LONG rc = key.Open(PortKeyPath(port), KEY_READ); rc != ERROR_SUCCESS) return Result(rc);
  // The size goes in as the room in the block, which limits what the callback may write there.
  DWORD type = 0, size = sizeof block;
  return Result(key.reg().fpQueryValue(key.key(), kPropertyValue, &type, reinterpret_cast<PBYTE>(&block), &size,
                                       key.spooler()));
}

// The result depends on the whole block alone, the value ReadPortProperty reads back. The unit
// values are written before it, so the last error at the end belongs to the block's write.
BOOL SavePortConfig(MonitorRecord* monitor, const WCHAR* port, const PortPropertyBlock* block) {
  if (!port || !*port || !block) return Fail(ERROR_INVALID_PARAMETER);
  SavePortUnitValues(monitor, port, *block);
  return SetPortRegValue(monitor, port, kPropertyValue, block, sizeof *block);
}

DWORD XcvAddPort(PBYTE in, DWORD cb_in, PBYTE, DWORD, PDWORD needed, XcvHandleRecord* xcv) {
  // The rights are checked while the client is still impersonated and before its input is read; a
  // null handle counts as no rights.
  if (!Administers(xcv)) return ERROR_ACCESS_DENIED;
  // Set before the input is checked, so a caller whose record is too short still learns the size.
  if (needed) *needed = sizeof(PortConfigRecord);
  if (!in || cb_in < sizeof(PortConfigRecord)) return ERROR_INVALID_PARAMETER;
  OwnContext self;
  PortConfigHolder holder;
  if (!TakeConfigRecord(in, holder)) return ERROR_INVALID_PARAMETER;
  // A backslash would name a nested key.
  if (holder.name.empty() || holder.name.find(u'\\') != std::u16string::npos) return ERROR_INVALID_PARAMETER;
  MonitorRecord* monitor = MonitorOf(xcv);
  // The record is linked into the list last, so other threads cannot find the port before its key
  // and values are stored.
  auto port = NewPortRecord(holder.name, monitor);
  port->properties = holder.block;
  // Points into the holder and not into the port record, which is moved away when it is linked
  // while the name is still needed below.
  const WCHAR* name = holder.name.c_str();
  DWORD error = ERROR_SUCCESS;
  if (!CreatePortKey(monitor, name)) {
    error = ErrorOr(ERROR_CANTWRITE);
  } else if (!SavePortConfig(monitor, name, &port->properties)) {
    error = ErrorOr(ERROR_CANTWRITE);
  } else if (!LinkPortRecord(monitor, std::move(port))) {
    error = ErrorOr(ERROR_INVALID_PARAMETER);
  }
  if (error != ERROR_SUCCESS) DeletePortSubkey(monitor, name);
  return error;
}

DWORD XcvConfigPort(PBYTE in, DWORD cb_in, PBYTE, DWORD, PDWORD, XcvHandleRecord* xcv) {
  if (!Administers(xcv)) return ERROR_ACCESS_DENIED;
  if (!in || cb_in < sizeof(PortConfigRecord)) return ERROR_INVALID_PARAMETER;
  OwnContext self;
  PortConfigHolder holder;
  if (!TakeConfigRecord(in, holder) || holder.name.empty()) return ERROR_INVALID_PARAMETER;
  // Owner and name are copied out because the registry is written after the lock is released, when
  // the port record may already be gone.
  MonitorRecord* owner = nullptr;
  std::u16string name;
  {
    // Under the list's lock, so the port cannot be deleted meanwhile; never
    // under a running job, which reads its properties without the lock.
    PortListGuard g;
    PortRecord* port = FindPort(MonitorOf(xcv), holder.name.c_str());
    if (!port || (port->state & kPortJobActive)) return ERROR_INVALID_PARAMETER;
    port->properties = holder.block;
    owner = port->owner;
    name = port->name;
  }
  if (!SavePortConfig(owner, name.c_str(), &holder.block)) return ErrorOr(ERROR_CANTWRITE);
  return ERROR_SUCCESS;
}

DWORD XcvDeletePort(PBYTE in, DWORD cb_in, PBYTE, DWORD, PDWORD, XcvHandleRecord* xcv) {
  if (!xcv) return ERROR_INVALID_DATA;
  if (!Administers(xcv)) return ERROR_ACCESS_DENIED;
  if (!in || cb_in < kDeletePortInputBytes) return ERROR_INVALID_DATA;
  // An odd last byte is dropped: 11 bytes give 5 characters. The terminator must lie within these,
  // and the copy makes the text aligned.
  size_t chars = cb_in / sizeof(WCHAR);
  std::vector<WCHAR> text(chars);
  std::memcpy(text.data(), in, chars * sizeof(WCHAR));
  size_t n = wcsnlen(text.data(), chars);
  if (n == chars) return ERROR_INVALID_DATA;  // no terminator
  OwnContext self;
  // Declared outside the locked block, so the registry key is deleted and the record destroyed
  // after the lock is released.
  std::unique_ptr<PortRecord> removed;
  {
    // Found, checked and unlinked in one hold of the list's lock: a second
    // delete or an open of the same port waits and then finds nothing.
    PortListGuard g;
    PortRecord* port = FindPort(xcv->monitor, text.data());
    if (!port) return ERROR_INVALID_PARAMETER;
    if (port->state & kPortOpen) return ERROR_PRINT_MONITOR_IN_USE;
    removed = UnlinkPortRecord(port->owner, port);
  }
  if (!removed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_SUCCESS;
  }
  RemovePortKey(*removed);  // the port leaves the list even when its key stays
  return ERROR_SUCCESS;
}

DWORD XcvGetConfigInfo(PBYTE, DWORD, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord* xcv) {
  if (needed) *needed = sizeof(PortConfigRecord);
  if (!xcv || !xcv->object) return ERROR_INVALID_PARAMETER;
  PortConfigRecord record{};
  {
    PortListGuard g;  // the port cannot be deleted while its properties are copied
    PortRecord* port = FindPort(xcv->monitor, xcv->object);
    if (!port) return ERROR_INVALID_PARAMETER;
    if (port->state & kPortJobActive) return ERROR_PRINT_MONITOR_IN_USE;
    // Checked after the port, so a call that asks for the size with no buffer gets
    // ERROR_INSUFFICIENT_BUFFER only for a known port without a running job; needed is set in
    // every case.
    if (!out || cb_out < sizeof(PortConfigRecord)) return ERROR_INSUFFICIENT_BUFFER;
    record.properties = port->properties;
  }
  // A name from the registry may be longer than the field: it is cut to fit.
  size_t n = std::min(wcsnlen(xcv->object, xcv->object_name.size()), kPortNameChars - 1);
  // The record was zeroed and the name is at least one character shorter than the field, so a
  // terminator follows it.
  std::copy_n(xcv->object, n, record.port_name);
  record.version = kPortConfigVersion;
  record.tag = kPortConfigTag;
  record.record_size = sizeof(PortConfigRecord);
  std::memcpy(out, &record, sizeof record);
  return ERROR_SUCCESS;
}

DWORD XcvMonitorUi(PBYTE, DWORD, PBYTE out, DWORD cb_out, PDWORD needed, XcvHandleRecord*) {
  constexpr DWORD kBytes = sizeof kPortUiModule;  // with the terminator
  // Two bytes more are asked for than are written: the copy ends with the terminator, and the last
  // two bytes stay as the caller left them.
  if (needed) *needed = kBytes + 2;
  if (!out || cb_out < kBytes + 2) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, kPortUiModule, kBytes);
  return ERROR_SUCCESS;
}

// The command is accepted with success and changes nothing.
DWORD XcvCleanupPort(PBYTE, DWORD, PBYTE, DWORD, PDWORD, XcvHandleRecord*) { return ERROR_SUCCESS; }

}  // namespace pm
