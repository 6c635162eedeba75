// AddPortW, ConfigurePortW and DeletePortW: the monitor names its port UI
// module (Xcv "MonitorUI"); the module is loaded from the installed module
// folders, its MONITORUI function does the work, and the module is freed.
#include <array>

#include "internal.h"
#include "win/module.h"
#include "win/winspool.h"
#include "zrt/entry_guard.h"

namespace zrt::spool {
namespace {

enum class PortUiCall { add, configure, remove };

// The MONITORUI module named by the monitor or port `object` (",XcvMonitor "
// or ",XcvPort " + object); empty with the last error set on failure.
std::u16string port_ui_module(std::u16string_view prefix, std::u16string_view object) {
  // The prefix ends in a space, so the port "LPT1:" is opened as ",XcvPort LPT1:".
  std::u16string name = std::u16string(prefix) + std::u16string(object);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ENUMERATE};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name.data(), &xcv, &defaults)) return {};
  std::array<char16_t, MAX_PATH + 1> module{};
  DWORD needed = 0, status = 0;
  // The size is in bytes and leaves out the last element: 261 characters give (261 - 1) * 2 = 520
  // bytes. That spare element is set to zero below, so an answer that fills the buffer still ends.
  BOOL ok = XcvDataW(xcv, u"MonitorUI", nullptr, 0, reinterpret_cast<PBYTE>(module.data()),
                     DWORD((module.size() - 1) * sizeof(char16_t)), &needed, &status);
  ClosePrinter(xcv);
  if (!ok) return {};
  // Success of the call only means that the request was carried out; the monitor's own verdict
  // comes back in status and has to be turned into the last error here.
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return {};
  }
  module.back() = 0;
  std::u16string out(module.data());
  if (out.empty()) SetLastError(ERROR_INVALID_PRINT_MONITOR);
  return out;
}

// Checks the object, finds its UI module, and calls the one table function that belongs to the
// call. The module stays loaded until that function has returned, since both the table and its
// functions live in it.
BOOL run_port_ui(PortUiCall call, LPWSTR server, HWND hwnd, LPWSTR object) {
  if (!object || !*object) return fail(ERROR_INVALID_PARAMETER);
  std::u16string module_name;
  if (call == PortUiCall::add) {
    // Tested before the Xcv handle is opened, so that an unknown monitor gets its own error code;
    // the other branch does the same for a port.
    if (!monitor_instance(object)) return fail(ERROR_UNKNOWN_PRINT_MONITOR);
    module_name = port_ui_module(u",XcvMonitor ", object);
  } else {
    if (!monitor_for_port(object)) return fail(ERROR_UNKNOWN_PORT);
    module_name = port_ui_module(u",XcvPort ", object);
  }
  if (module_name.empty()) return FALSE;
  HMODULE module = LoadLibraryW(module_name.c_str());
  if (!module) return FALSE;
  BOOL result = FALSE;
  auto init = reinterpret_cast<InitializePrintMonitorUIFn>(GetProcAddress(module, "InitializePrintMonitorUI"));
  PMONITORUI table = init ? init() : nullptr;
  // A table smaller than MONITORUI may end before the function pointers read below, so it is
  // refused like a missing one.
  if (!table || table->dwMonitorUISize < sizeof(MONITORUI)) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
  } else if (call == PortUiCall::add) {
    // A monitor may leave out single functions; a null pointer is answered with
    // ERROR_NOT_SUPPORTED and not called.
    result = table->pfnAddPortUI ? table->pfnAddPortUI(server, hwnd, object, nullptr) : fail(ERROR_NOT_SUPPORTED);
  } else if (call == PortUiCall::configure) {
    result = table->pfnConfigurePortUI ? table->pfnConfigurePortUI(server, hwnd, object) : fail(ERROR_NOT_SUPPORTED);
  } else {
    result = table->pfnDeletePortUI ? table->pfnDeletePortUI(server, hwnd, object) : fail(ERROR_NOT_SUPPORTED);
  }
  // FreeLibrary can change the last error, so the one left by the UI function is kept across it
  // for the caller.
  DWORD error = GetLastError();
  FreeLibrary(module);
  SetLastError(error);
  return result;
}

}  // namespace
}  // namespace zrt::spool

using namespace zrt::spool;

ZRT_API BOOL AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName) try {
  return run_port_ui(PortUiCall::add, pName, hWnd, pMonitorName);
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL ConfigurePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) try {
  return run_port_ui(PortUiCall::configure, pName, hWnd, pPortName);
} ZRT_ENTRY_FAILS(FALSE)

ZRT_API BOOL DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) try {
  return run_port_ui(PortUiCall::remove, pName, hWnd, pPortName);
} ZRT_ENTRY_FAILS(FALSE)
