// The module's entry, its handle and the common property-sheet UI it calls.
#include "ui_module.h"

#include "win/commctrl.h"
#include "win/module.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// Null until the process attach stores the handle.
HINSTANCE moduleInstance = nullptr;

using CommonPropertySheetUIFn = LONG (*)(HWND, PFNPROPSHEETUI, LPARAM, DWORD*);

}  // namespace

void SetModuleInstance(HINSTANCE instance) { moduleInstance = instance; }
HINSTANCE GetModuleInstance() { return moduleInstance; }

// Loads the library for this one call and returns -1 if either the library or its export cannot be
// found; result is then left unwritten.
LONG CallCommonPropertySheetUI(HWND owner, PFNPROPSHEETUI sheets, LPARAM parameter, DWORD* result) {
  HMODULE module = LoadLibraryW(u"compstui.dll");
  if (!module) return -1;
  LONG rc = -1;
  if (auto run = reinterpret_cast<CommonPropertySheetUIFn>(GetProcAddress(module, "CommonPropertySheetUIW")))
    rc = run(owner, sheets, parameter, result);
  // Released only after the sheet call has returned, as its code runs from this library until
  // then.
  FreeLibrary(module);
  return rc;
}

}  // namespace cpdui

namespace {

// Only the process attach does any work: it stores the handle for GetModuleInstance and registers
// the control classes the dialog templates use.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    cpdui::SetModuleInstance(instance);
    InitCommonControls();
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  }
  return TRUE;
}

}  // namespace

ZRT_MODULE_ENTRY(DllMain)
