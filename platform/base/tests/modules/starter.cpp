// A module that starts a thread from its DLL_PROCESS_ATTACH, as modules with a
// worker of their own do; the thread runs once the load has finished.
#include <atomic>

#include "win/sync.h"
#include "win/thread.h"
#include "zrt/module.h"

namespace {

HANDLE worker = nullptr;
std::atomic<int> ran{0};

DWORD WINAPI work(LPVOID) {
  ran = 1;
  return 5;
}

BOOL StarterMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) worker = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
  if (reason == DLL_PROCESS_DETACH && worker) {
    WaitForSingleObject(worker, 10000);
    CloseHandle(worker);
  }
  return reason != DLL_PROCESS_ATTACH || worker != nullptr;
}

}  // namespace

ZRT_MODULE_ENTRY(StarterMain)

// The worker's exit code once it has ended, 0 before.
ZRT_EXPORT DWORD StarterResult() {
  if (WaitForSingleObject(worker, 10000) != WAIT_OBJECT_0 || !ran) return 0;
  DWORD code = 0;
  GetExitCodeThread(worker, &code);
  return code;
}
