// A module whose entry refuses DLL_PROCESS_ATTACH. It leaves a marker file in
// the state root when it is detached, so a test can see the detach happen.
#include <fstream>

#include "zrt/module.h"
#include "zrt/root.h"

namespace {

BOOL FailMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) std::ofstream(zrt::root::dir() / "failinit.detached") << "1";
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

}  // namespace

ZRT_MODULE_ENTRY(FailMain)

ZRT_EXPORT int FailAlive() { return 1; }
