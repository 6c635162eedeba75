// The module's entry: the driver keeps no process-wide state.
#include "win/module.h"
#include "zrt/module.h"

ZRT_API BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
ZRT_MODULE_ENTRY(DllMain)
