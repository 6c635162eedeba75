// The per-user host: one per session, it waits for the service, loads the
// option-UI listener module and runs it until the service stops.
#include "manager.h"
#include "netpmrt.h"
#include "pmm_names.h"
#include "win/clock.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/sync.h"
#include "win/thread.h"

namespace pmm {
namespace {

constexpr DWORD kRetryMs = 1000;

typedef void(WINAPI* ListenerEntry)();

struct Watch {
  HANDLE global_stop;
  HANDLE quit;
  ListenerEntry shutdown;
};

DWORD WINAPI shutdown_watcher(LPVOID parameter) {
  auto* w = static_cast<Watch*>(parameter);
  CvxSetLastError(VX_OK);
  HANDLE both[2] = {w->global_stop, w->quit};
  DWORD r = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0) {
    w->shutdown();
  } else if (r != WAIT_OBJECT_0 + 1) {
    CvxSetLastError(VX_ERR_SYSTEM_CALL);
  }
  DWORD code = RtvxGetLastError();
  CvxFreeTlsThread();
  return code;
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

}  // namespace

int run_ui_manager() {
  Handle mutex{CreateMutexW(nullptr, TRUE, PMM_DUP_MUTEX_NAME)};
  if (!mutex.h) return 1;
  // Owned by us; released below, or by the close when the host ends early.
  struct Release {
    HANDLE m;
    bool owned;
    ~Release() {
      if (owned) ReleaseMutex(m);
    }
  } release{mutex.h, GetLastError() != ERROR_ALREADY_EXISTS};
  if (!release.owned) return 1;  // another host runs in this session
  Handle quit{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!quit.h) return 1;
  Handle global_stop;
  while (!(global_stop.h = OpenEventW(SYNCHRONIZE, FALSE, PMM_STOP_EVENT_NAME))) Sleep(kRetryMs);
  HMODULE module = LoadLibraryW(PMM_LISTENER_MODULE);
  if (!module) return 1;
  struct Free {
    HMODULE m;
    ~Free() { FreeLibrary(m); }
  } free_module{module};
  auto exec = reinterpret_cast<ListenerEntry>(GetProcAddress(module, "ExecOptUIListener"));
  auto shutdown = reinterpret_cast<ListenerEntry>(GetProcAddress(module, "ShutdownOptUIListener"));
  if (!exec || !shutdown) return 1;
  Watch watch{global_stop.h, quit.h, shutdown};
  Handle watcher{CreateThread(nullptr, 0, shutdown_watcher, &watch, 0, nullptr)};
  if (!watcher.h) return 1;
  exec();
  if (!SetEvent(quit.h)) TerminateThread(watcher.h, 1);
  WaitForSingleObject(watcher.h, INFINITE);
  return 0;
}

}  // namespace pmm
