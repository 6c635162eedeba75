// aspibridge64: the ASPI entry points over the USB device library. Each USB
// printer is one host adapter; the count is kept current on device arrival
// and removal, and asynchronous commands complete on a thread of our own.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "usbdev64.h"
#include "win/clock.h"
#include "win/dbt.h"
#include "win/errors.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/user.h"
#include "zrt/module.h"

// The exports, found by name by the bridge's callers.
ZRT_API DWORD GetASPI32SupportInfo();
ZRT_API DWORD SendASPI32Command(void* request);

namespace {

constexpr DWORD kNoAdapters = 0xE800;
constexpr DWORD kCountPresent = 0x0100;  // completion code 1 in the high byte
constexpr UINT kThreadAttachMessage = 0x786;
constexpr UINT kStopMessage = 0x788;
constexpr const char16_t* kClassName = u"CheckDeviceRemove5500TLN";
constexpr const char16_t* kWindowName = u"Check Device Remove";
constexpr GUID kPrinterInterface = {0x654F856Bu, 0xA2BBu, 0x4885u, {0xB4, 0xD9, 0x0F, 0x65, 0x50, 0x63, 0x73, 0xE0}};

HANDLE g_heap = nullptr;
CRITICAL_SECTION g_lock;
HANDLE g_thread = nullptr;
DWORD g_thread_id = 0;
std::atomic<LONG> g_run{1};
std::atomic<LONG> g_thread_running{1};
DWORD g_slot = TLS_OUT_OF_INDEXES;
HWND g_window = nullptr;
HDEVNOTIFY g_notify = nullptr;
HINSTANCE g_class_instance = nullptr;
// Read and written from the callers' threads and the window's thread.
std::atomic<DWORD> g_support{0};
// Adapter numbers below it are not ours; the count keeps it at 0.
std::atomic<DWORD> g_adapter_base{0};

bool adapter_valid(BYTE adapter) {
  DWORD count = g_support & 0xFF, base = g_adapter_base;
  if (count == 0 || adapter > count - 1) return false;
  if (base != 0 && (adapter <= base - 1 || count <= base)) return false;
  return true;
}

// The calling thread's completion record, when it has one.
void free_own_record() {
  if (g_slot == TLS_OUT_OF_INDEXES) return;
  auto* record = static_cast<UsbCompletionRecord*>(TlsGetValue(g_slot));
  if (!record) return;
  CloseHandle(record->event);
  HeapFree(g_heap, 0, record);
  TlsSetValue(g_slot, nullptr);
}

void complete(UsbCompletionRecord* record) {
  WaitForSingleObject(record->event, INFINITE);
  AspiExecuteScsi* block = record->request;
  block->ha_status = record->ha_status;
  block->target_status = record->target_status;
  // Never more than the caller's sense area holds.
  std::memcpy(reinterpret_cast<BYTE*>(block) + offsetof(AspiExecuteScsi, sense_area), record->sense,
              std::min(record->sense_length, block->sense_length));
  if (block->flags & kAspiResidual) block->buffer_length = record->residual;
  block->status = record->status;
  if (block->flags & kAspiEventNotify) SetEvent(static_cast<HANDLE>(block->post));
  else if (block->flags & kAspiPosting) reinterpret_cast<AspiPostProcedure>(block->post)(block);
}

DWORD WINAPI completion_thread(LPVOID) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  MSG msg;
  while (g_run) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    if (msg.message == kUsbCompletionMessage && msg.wParam)
      complete(reinterpret_cast<UsbCompletionRecord*>(msg.wParam));
  }
  // Its thread detach comes after the unload: its own record (from commands a
  // post procedure sent) goes now.
  free_own_record();
  g_thread_running = 0;
  return 0;
}

LRESULT CALLBACK device_window(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_DEVICECHANGE) return DefWindowProcW(hwnd, msg, wp, lp);
  if (wp == DBT_DEVICEARRIVAL || wp == DBT_DEVICEREMOVECOMPLETE) GetASPI32SupportInfo();
  return 0;
}

bool process_attach() {
  g_heap = GetProcessHeap();
  if (!g_heap) return false;
  InitializeCriticalSection(&g_lock);
  // Started only once its priority is raised, so that its own lowering comes last.
  g_thread = CreateThread(nullptr, 0, completion_thread, nullptr, CREATE_SUSPENDED, &g_thread_id);
  if (!g_thread || !SetThreadPriority(g_thread, THREAD_PRIORITY_ABOVE_NORMAL)) return false;
  ResumeThread(g_thread);
  g_slot = TlsAlloc();
  if (g_slot == TLS_OUT_OF_INDEXES) return false;
  SetUsbCompletionTarget(g_thread_id, g_slot);
  g_class_instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = device_window;
  wc.hInstance = g_class_instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassW(&wc)) return false;
  g_window = CreateWindowExW(0, kClassName, kWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_class_instance,
                             nullptr);
  if (!g_window) return false;
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kPrinterInterface;
  g_notify = RegisterDeviceNotificationW(g_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);  // may fail
  Sleep(1);
  return true;
}

void process_detach() {
  DeleteCriticalSection(&g_lock);
  g_run = 0;
  bool ended = false;
  if (g_thread && PostThreadMessageW(g_thread_id, kStopMessage, 0, 0)) {
    for (int i = 0; i < 1000 && g_thread_running; ++i) Sleep(1);
    ended = !g_thread_running;
  }
  if (g_thread) {
    if (!ended) TerminateThread(g_thread, 0);
    CloseHandle(g_thread);
    g_thread = nullptr;
  }
  // The thread id and the slot may be given to others now.
  SetUsbCompletionTarget(0, TLS_OUT_OF_INDEXES);
  if (g_slot != TLS_OUT_OF_INDEXES) {
    free_own_record();
    TlsFree(g_slot);
    g_slot = TLS_OUT_OF_INDEXES;
  }
  if (g_notify) UnregisterDeviceNotification(g_notify);
  g_notify = nullptr;
  if (g_window) DestroyWindow(g_window);
  g_window = nullptr;
  UnregisterClassW(kClassName, g_class_instance);
}

}  // namespace

ZRT_API DWORD GetASPI32SupportInfo() {
  DWORD n = GetUsbSupportInfo() & 0xFF;
  g_adapter_base = 0;
  DWORD value = n > 0 ? kCountPresent + n : kNoAdapters;
  g_support = value;
  return value;
}

ZRT_API DWORD SendASPI32Command(void* request) {
  auto* header = static_cast<AspiRequestHeader*>(request);
  if (!header) return kAspiInvalidRequest;
  if (!adapter_valid(header->host_adapter)) {
    header->status = kAspiInvalidHostAdapter;
    return kAspiInvalidHostAdapter;
  }
  DWORD result = SendUsbCommand(request);
  if (header->command == kAspiHostAdapterInquiry && result == kAspiDone)
    static_cast<AspiHostAdapterInquiry*>(request)->adapter_count = BYTE(g_support & 0xFF);
  return result;
}

namespace {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: return process_attach();
    case DLL_THREAD_ATTACH:
      if (g_thread_id) PostThreadMessageW(g_thread_id, kThreadAttachMessage, 0, 0);
      break;
    case DLL_THREAD_DETACH: free_own_record(); break;
    case DLL_PROCESS_DETACH: process_detach(); break;
  }
  return TRUE;
}

}  // namespace

ZRT_MODULE_ENTRY(DllMain)
