// The module's entry, its string table and the MONITORUI table.
#include "port_ui.h"

#include "win/actctx.h"
#include "win/commctrl.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/sync.h"
#include "win/winsplp.h"
#include "zrt/module.h"

namespace port_ui {
namespace {

// The loader's attach call fills the module handle, the lock and the activation context here, and
// its detach call releases the last two. InitializePrintMonitorUI hands out a static table whose
// add and configure entries hold that context active while their dialog runs, then return the
// result of the Xcv work. ModuleString and the lock functions give the other sources access to
// this state, so they work only between attach and detach.
HINSTANCE g_instance = nullptr;
CRITICAL_SECTION g_lock;
HANDLE g_context = INVALID_HANDLE_VALUE;

const zrt::modules::StringEntry kStrings[] = {
    {kStringNameEmpty, u"PortName Null."},
    {kStringNameInvalid, u"PortName Invalid."},
    {kStringPropertyTitle, u"Property"},
    {kStringVersionTitle, u"Version"},
    {kStringAddressInvalid, u"IP Address Invalid."},
};
ZRT_MODULE_STRINGS(kStrings)

// Keeps the module's manifest context active for the calls of a scope.
class ActivatedContext {
 public:
  // When no context was created or activation fails, active_ stays FALSE, the call goes on without
  // one, and the destructor has nothing to undo.
  ActivatedContext() {
    if (g_context != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(g_context, &cookie_);
  }
  ~ActivatedContext() {
    if (active_) DeactivateActCtx(0, cookie_);
  }
  ActivatedContext(const ActivatedContext&) = delete;
  ActivatedContext& operator=(const ActivatedContext&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  BOOL active_ = FALSE;
};

BOOL AddPortUI(PCWSTR server, HWND parent, PCWSTR monitor, PWSTR*) {
  ActivatedContext context;
  return AddPortWithDialog(server, parent, monitor);
}

BOOL ConfigurePortUI(PCWSTR server, HWND parent, PCWSTR port) {
  ActivatedContext context;
  return ConfigurePortWithDialog(server, parent, port);
}

// Deleting shows no window, so it needs neither the parent nor the activation context.
BOOL DeletePortUI(PCWSTR server, HWND, PCWSTR port) { return DeletePortByXcv(server, port); }

MONITORUI g_table = {sizeof(MONITORUI), AddPortUI, ConfigurePortUI, DeletePortUI};

}  // namespace

HINSTANCE ModuleInstance() { return g_instance; }

std::u16string ModuleString(UINT id) {
  const WCHAR* text = nullptr;
  // A buffer length of 0 makes LoadStringW return a pointer into the resource itself. That text
  // need not end in a zero, so the string is built from the returned length.
  int n = LoadStringW(g_instance, id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? std::u16string(text, size_t(n)) : std::u16string();
}

void LockModule() { EnterCriticalSection(&g_lock); }
void UnlockModule() { LeaveCriticalSection(&g_lock); }

}  // namespace port_ui

ZRT_API PMONITORUI InitializePrintMonitorUI() { return &port_ui::g_table; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  using namespace port_ui;
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    InitializeCriticalSection(&g_lock);
    DisableThreadLibraryCalls(instance);
    ACTCTXW actctx{};
    actctx.cbSize = sizeof actctx;
    actctx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    actctx.hModule = instance;
    actctx.lpResourceName = reinterpret_cast<LPCWSTR>(uintptr_t{2});  // the isolation manifest
    g_context = CreateActCtxW(&actctx);
    // Must come after g_context is set and before the common controls call, which then runs under
    // the module's manifest. It is deactivated when this block ends.
    ActivatedContext active;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  } else if (reason == DLL_PROCESS_DETACH) {
    if (g_context != INVALID_HANDLE_VALUE) ReleaseActCtx(g_context);
    g_context = INVALID_HANDLE_VALUE;
    DeleteCriticalSection(&g_lock);
  }
  return TRUE;
}
ZRT_MODULE_ENTRY(DllMain)
