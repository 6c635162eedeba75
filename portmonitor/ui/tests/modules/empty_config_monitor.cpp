// A monitor of one port, "EMPTY1", whose "GetConfigInfo" succeeds without
// filling the record, as a port busy with a job answers; it names netpmui as
// its port UI and counts the calls (PortUiTestConfigCalls).
#include <atomic>
#include <cstring>

#include <string_view>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winspool.h"
#include "win/winsplp.h"

namespace {

// Implements the print monitor interface far enough to list a port, name its UI module and answer
// a configuration request with success but no data. InitializePrintMonitor2 hands out a static
// table of these functions, and the handles are addresses of two static bytes that no function
// here reads. Each configuration request raises a counter that an exported function returns.
constexpr char16_t kPort[] = u"EMPTY1";
std::atomic<int> config_calls{0};
char monitor_token, xcv_token;

BOOL EnumPorts(HANDLE, LPWSTR, DWORD level, LPBYTE ports, DWORD cb, LPDWORD needed, LPDWORD returned) {
  DWORD record = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  // The name is stored behind the record in the caller's buffer; its 14 bytes include the
  // terminator.
  DWORD total = record + sizeof kPort;
  *needed = total;
  *returned = 0;
  if (!ports || cb < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(ports, 0, record);
  auto* name = reinterpret_cast<LPWSTR>(ports + record);
  std::memcpy(name, kPort, sizeof kPort);
  if (level == 1) {
    reinterpret_cast<PORT_INFO_1W*>(ports)->pName = name;
  } else {
    reinterpret_cast<PORT_INFO_2W*>(ports)->pPortName = name;
  }
  *returned = 1;
  return TRUE;
}

BOOL XcvOpenPort(HANDLE, LPCWSTR, ACCESS_MASK, PHANDLE out) {
  *out = &xcv_token;
  return TRUE;
}

DWORD XcvDataPort(HANDLE, LPCWSTR command, PBYTE, DWORD, PBYTE out, DWORD cb_out, PDWORD needed) {
  std::u16string_view c = command ? command : u"";
  if (c == u"MonitorUI") {
    constexpr char16_t kModule[] = u"netpmui64.dll";
    *needed = sizeof kModule;
    // The size is set before this check, so a caller can ask without a buffer and come back with
    // 28 bytes.
    if (!out || cb_out < sizeof kModule) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, kModule, sizeof kModule);
    return ERROR_SUCCESS;
  }
  if (c == u"GetConfigInfo") {
    // The output stays untouched; a needed size of zero is the only sign that nothing was written.
    ++config_calls;
    *needed = 0;
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_FUNCTION;
}

BOOL XcvClosePort(HANDLE) { return TRUE; }

MONITOR2 table = {};

}  // namespace

ZRT_API int PortUiTestConfigCalls() { return config_calls.load(); }

ZRT_API LPMONITOR2 InitializePrintMonitor2(PMONITORINIT, PHANDLE monitor) {
  table.cbSize = sizeof table;
  table.pfnEnumPorts = EnumPorts;
  table.pfnXcvOpenPort = XcvOpenPort;
  table.pfnXcvDataPort = XcvDataPort;
  table.pfnXcvClosePort = XcvClosePort;
  *monitor = &monitor_token;
  return &table;
}
