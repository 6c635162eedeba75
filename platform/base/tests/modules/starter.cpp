// A module with a worker thread of its own, started from DLL_PROCESS_ATTACH and
// stopped in DLL_PROCESS_DETACH the way such modules do it: the detach asks the
// worker to stop and waits for a flag the worker clears, not for the thread's
// end. The worker then still returns through the module's code, slowly.
#include <atomic>
#include <chrono>
#include <thread>

#include "win/clock.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/thread.h"
#include "zrt/module.h"

namespace {

HANDLE worker = nullptr;
HANDLE doomed = nullptr;  // terminated before it could start
std::atomic<int> doomed_ran{0};
std::atomic<int> ran{0};
std::atomic<int> stop{0};
std::atomic<int> running{1};

DWORD WINAPI work(LPVOID) {
  ran = 1;
  while (!stop) Sleep(1);
  running = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // still in this module's code
  return 5;
}

DWORD WINAPI never(LPVOID) {
  doomed_ran = 1;
  return 1;
}

BOOL StarterMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    worker = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
    doomed = CreateThread(nullptr, 0, never, nullptr, 0, nullptr);
    if (doomed) TerminateThread(doomed, 77);
    return worker != nullptr && doomed != nullptr;
  }
  if (reason == DLL_PROCESS_DETACH && worker) {
    stop = 1;
    for (int i = 0; i < 5000 && running; ++i) Sleep(1);
    CloseHandle(worker);
    CloseHandle(doomed);
  }
  return TRUE;
}

}  // namespace

ZRT_MODULE_ENTRY(StarterMain)

// 1 once the worker has run (it runs when the load has finished).
ZRT_EXPORT int StarterRan() {
  for (int i = 0; i < 10000 && !ran; ++i) Sleep(1);
  return ran;
}

// A handle of the worker for the caller, so that it can see the worker end.
ZRT_EXPORT HANDLE StarterWorker() {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), worker, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

// The exit code of the thread terminated while the module loaded, or 0 when its
// start routine ran after all.
ZRT_EXPORT DWORD StarterDoomed() {
  if (WaitForSingleObject(doomed, 10000) != WAIT_OBJECT_0 || doomed_ran) return 0;
  DWORD code = 0;
  GetExitCodeThread(doomed, &code);
  return code;
}
