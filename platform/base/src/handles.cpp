/*
 * Maps opaque handle values to shared kernel objects in one process-wide table under a single
 * mutex. insert_handle issues a value, lookup_handle hands out a further shared reference, and
 * remove_handle, which CloseHandle calls, drops the table's own. An object already looked up
 * therefore stays alive after its handle is closed.
 */
#include "zrt/handles.h"

#include <mutex>
#include <unordered_map>

#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/entry_guard.h"

namespace zrt {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries;
  uintptr_t next = 0x100;
};

HandleTable& table() {
  static HandleTable* t = new HandleTable;  // lives as long as the process
  return *t;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<KernelObject> object) {
  auto& t = table();
  std::lock_guard g(t.lock);
  uintptr_t value = t.next;
  // Values run 0x100, 0x104, 0x108; closing a handle does not put its value back.
  t.next += 4;
  t.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookup_handle(HANDLE handle) {
  auto& t = table();
  std::lock_guard g(t.lock);
  auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.entries.end() ? nullptr : it->second;
}

bool remove_handle(HANDLE handle) {
  // It must be declared before the guard: locals die in reverse order, so the mutex is released
  // before the object's destructor can run.
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  auto& t = table();
  std::lock_guard g(t.lock);
  auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.entries.end()) return false;
  doomed = std::move(it->second);
  t.entries.erase(it);
  return true;
}

}  // namespace zrt

ZRT_API BOOL CloseHandle(HANDLE handle) try {
  // The pseudo handles of the current process and thread need no closing.
  auto value = reinterpret_cast<intptr_t>(handle);
  if (value == -1 || value == -2) return TRUE;
  if (!zrt::remove_handle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)
