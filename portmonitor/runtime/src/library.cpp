// Library start-up, the per-thread runtime error code and the logging entries.
#include <atomic>
#include <memory>

#include "netpmrt.h"
#include "pmm_names.h"
#include "runtime_internal.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "zrt/module.h"

namespace {

constexpr char16_t kInitMutex[] = u"KqvxSetupDllInit";

std::atomic<bool> initialised{false};
// Whether the per-thread blocks can be had (the TLS index of the runtime).
std::atomic<bool> tls_ready{false};
HINSTANCE module_instance = nullptr;

// A thread's block, present from its first use until the thread frees it. It is
// part of the thread itself, so a thread that ends without freeing it leaks nothing.
struct ThreadBlock {
  bool present;
  VX_TLS_STRUCT block;
};
thread_local ThreadBlock thread_block{};

}  // namespace

namespace pmrt {

HINSTANCE module() { return module_instance; }

void begin_call() { CvxSetLastError(VX_ERR_UNSETTLED); }

BOOL fail(DWORD code) {
  CvxSetLastError(code);
  return FALSE;
}

}  // namespace pmrt

VX_TLS_STRUCT* CvxGetTlsStruct() {
  if (!tls_ready) return nullptr;
  if (!thread_block.present) thread_block = {true, {0}};
  return &thread_block.block;
}

void CvxSetLastError(DWORD code) {
  DWORD saved = GetLastError();
  if (VX_TLS_STRUCT* b = CvxGetTlsStruct()) b->last_error = code;
  SetLastError(saved);
}

void CvxFreeTlsThread() { thread_block.present = false; }

void CvxFreeTlsIndex() { tls_ready = false; }

BOOL CvxInitLibrary() {
  if (initialised) return TRUE;
  DWORD saved = GetLastError();
  HANDLE m = CreateMutexW(nullptr, FALSE, kInitMutex);
  if (!m) return FALSE;
  DWORD w = WaitForSingleObject(m, INFINITE);
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED_0) {
    CloseHandle(m);
    return FALSE;
  }
  if (!initialised) {
    tls_ready = true;
    initialised = true;
  }
  ReleaseMutex(m);
  CloseHandle(m);
  SetLastError(saved);
  return TRUE;
}

DWORD RtvxGetLastError() {
  DWORD saved = GetLastError();
  DWORD code = VX_ERR_NOT_INITIALIZED;
  if (CvxInitLibrary())
    if (VX_TLS_STRUCT* b = CvxGetTlsStruct()) code = b->last_error;
  SetLastError(saved);
  return code;
}

void CvxOutputLog(LPCWSTR, ...) {}
void CvxOutputLogError(LPCWSTR, ...) {}
void CvxOutputWinLog(LPCWSTR, ...) {}
void CvxAssert(BOOL, LPCWSTR, LPCWSTR, DWORD) {}

ZRT_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (instance) module_instance = instance;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // No other thread can be inside the library before its attach has
      // returned, so the attach initialises without the named mutex (which
      // would otherwise be made in whatever state root the process starts in).
      tls_ready = true;
      initialised = true;
      break;
    case DLL_THREAD_ATTACH: CvxInitLibrary(); break;
    case DLL_THREAD_DETACH: CvxFreeTlsThread(); break;
    case DLL_PROCESS_DETACH:
      CvxFreeTlsThread();
      CvxFreeTlsIndex();
      break;
  }
  return TRUE;
}

ZRT_MODULE_ENTRY(DllMain)

namespace pmrt {

std::u16string_view manager_pipe_name() { return PMM_PIPE_NAME; }

}  // namespace pmrt
