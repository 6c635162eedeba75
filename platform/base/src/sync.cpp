/*
 * Implements Win32 events, mutexes, semaphores, critical sections and interlocked operations. The
 * first three share one state record: API calls find the object by handle and change the record
 * under the wait mutex and the object's own lock, then wake the waits. A wait takes a snapshot,
 * tests ready() and, once that holds, calls consume() to take the object. Mutex ownership is also
 * noted in a per-thread list, so that a thread's end can pass its mutexes on as abandoned.
 * Critical sections stand apart from this and use a pthread mutex stored inside the caller's
 * structure.
 */
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sync_objects.h"
#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "zrt/text.h"

namespace zrt::kernel {
namespace {

// The mutexes the calling thread owns, released as abandoned when it ends.
struct OwnedMutexes {
  // The shared_ptr keeps an owned mutex alive even after its last handle is closed.
  std::vector<std::shared_ptr<SyncObject>> list;
  ~OwnedMutexes() { abandon_owned_mutexes(); }
};
thread_local OwnedMutexes owned;

// Tells whether another process that owns the mutex has ended. A pid can be reused, so the start
// time must match too: if owner 500 started at 1000 and process 500 now shows 2000, the owner is
// gone.
bool owner_gone(const SyncState& s) {
  if (s.owner_pid == 0 || s.owner_pid == static_cast<uint32_t>(getpid())) return false;  // our threads report
  auto start = process_start_time(static_cast<pid_t>(s.owner_pid));
  return !start || *start != s.owner_start;
}

// Runs f on the object's state with the locks a state change needs, then wakes waits.
template <class F>
auto with_state(SyncObject& o, F&& f) {
  // The wait mutex comes first and the object's lock second, as in create_object; taking them in
  // the other order somewhere could deadlock.
  std::lock_guard g(wait_mutex());
  o.lock();
  // Declared after the guard and so destroyed before it: the object is unlocked and waits are
  // woken while the wait mutex is still held, after f has produced its result.
  struct Unlock {
    SyncObject& o;
    ~Unlock() {
      o.unlock();
      wake_waiters();
    }
  } u{o};
  return f(o.state());
}

}  // namespace

std::string_view SyncObject::kind() const {
  switch (type_) {
    case SyncType::kEvent:
      return "event";
    case SyncType::kMutex:
      return "mutex";
    case SyncType::kSemaphore:
      return "semaphore";
    default:
      return "sync";
  }
}

// The pulse count to compare with later: ready() and consume() see a pulse only if the count has
// moved since.
uint64_t SyncObject::snapshot() { return state().pulses; }

bool SyncObject::owned_by_caller() {
  auto& s = state();
  return s.owner_pid == static_cast<uint32_t>(getpid()) && s.owner_tid == GetCurrentThreadId();
}

bool SyncObject::ready(uint64_t snap) {
  auto& s = state();
  switch (s.type) {
    case SyncType::kEvent:
      // A pulse reaches only waits that began before it. If pulses goes from 4 to 5, a wait with
      // snapshot 4 is ready and one with snapshot 5 is not. With auto-reset, the first taker sets
      // pulse_taken to 5 and the others stop being ready.
      return s.count > 0 || (s.pulses != snap && (s.manual_reset || s.pulse_taken != s.pulses));
    case SyncType::kMutex:
      return s.owner_pid == 0 || owned_by_caller() || owner_gone(s);
    case SyncType::kSemaphore:
      return s.count > 0;
    default:
      return false;
  }
}

// Takes the object for the caller and returns true only for a mutex that was abandoned. Call it
// under the same locks as a ready() that returned true, since the semaphore branch lowers the
// count without testing it.
bool SyncObject::consume(uint64_t snap) {
  auto& s = state();
  switch (s.type) {
    case SyncType::kEvent:
      if (s.manual_reset) return false;
      // A standing signal is used up before a pulse is.
      if (s.count > 0)
        s.count = 0;
      else if (s.pulses != snap)
        s.pulse_taken = s.pulses;
      return false;
    case SyncType::kSemaphore:
      --s.count;
      return false;
    case SyncType::kMutex: {
      // Taking it again only raises the recursion, so the owned list holds one entry per mutex,
      // not one per acquisition.
      if (owned_by_caller()) {
        ++s.recursion;
        return false;
      }
      // Has to be worked out before the owner fields below are overwritten.
      bool abandoned = s.abandoned != 0 || owner_gone(s);
      s.owner_pid = static_cast<uint32_t>(getpid());
      s.owner_tid = GetCurrentThreadId();
      s.owner_start = own_start_time();
      s.recursion = 1;
      s.abandoned = 0;
      owned.list.push_back(shared_from_this());
      return abandoned;
    }
    default:
      return false;
  }
}

void abandon_owned_mutexes() {
  // Runs from the destructor of owned, whose body executes while the list member still exists.
  auto list = std::move(owned.list);
  owned.list.clear();
  for (auto& o : list) {
    with_state(*o, [&](SyncState& s) {
      // Skips an entry this thread no longer owns, so another owner's state is not wiped.
      if (o->owned_by_caller()) {
        s.owner_pid = 0;
        s.owner_tid = 0;
        s.recursion = 0;
        // Makes the next consume() report the mutex as abandoned.
        s.abandoned = 1;
      }
      return 0;
    });
  }
}

}  // namespace zrt::kernel

namespace {

using zrt::kernel::SyncObject;
using zrt::kernel::SyncState;
using zrt::kernel::SyncType;
using zrt::kernel::with_state;

SyncState initial_state(SyncType type, bool manual, int32_t count, int32_t max_count) {
  SyncState s{};
  s.type = type;
  s.manual_reset = manual ? 1 : 0;
  s.count = count;
  s.max_count = max_count;
  return s;
}

// Creates (or opens, for an existing name) an object and hands out a handle.
HANDLE create_object(LPCWSTR name, const SyncState& initial, bool take_ownership) {
  std::shared_ptr<SyncObject> object;
  DWORD error = ERROR_SUCCESS;
  // An empty name is treated like null and gives an unnamed object.
  if (name && *name) {
    auto opened = zrt::kernel::open_named(std::u16string_view(name), initial, true);
    if (!opened.object) {
      SetLastError(opened.error);
      return nullptr;
    }
    object = std::move(opened.object);
    error = opened.error;
  } else {
    object = std::make_shared<zrt::kernel::LocalSync>(initial);
  }
  // Only a newly created object is taken; one that already existed keeps its owner, and the caller
  // has to wait for it. Going through consume() also enters the mutex in this thread's owned list.
  // The snapshot of 0 has no effect on a mutex.
  if (take_ownership && error != ERROR_ALREADY_EXISTS) {
    std::lock_guard g(zrt::wait_mutex());
    object->lock();
    object->consume(0);
    object->unlock();
  }
  HANDLE h = zrt::insert_handle(object);
  // Set last, so nothing called before it can replace the code. A handle can come back together
  // with ERROR_ALREADY_EXISTS.
  SetLastError(error);
  return h;
}

HANDLE open_object(LPCWSTR name, SyncType type) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Nothing is created here, so the zero counts are not used as a starting state; the type is what
  // the existing object must match.
  auto opened = zrt::kernel::open_named(std::u16string_view(name), initial_state(type, false, 0, 0), false);
  if (!opened.object) {
    SetLastError(opened.error);
    return nullptr;
  }
  return zrt::insert_handle(std::move(opened.object));
}

// A handle to an object of another type fails just like an unknown one. The returned shared_ptr
// keeps the object alive during the call even if another thread closes the handle.
std::shared_ptr<SyncObject> sync_from_handle(HANDLE handle, SyncType type) {
  auto object = zrt::lookup_handle_as<SyncObject>(handle);
  if (object && object->type() == type) return object;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::u16string widen(LPCSTR name) { return name ? zrt::to_utf16(name) : std::u16string(); }

// The host mutex inside a CRITICAL_SECTION.
pthread_mutex_t* host_lock(LPCRITICAL_SECTION cs) {
  // The pthread mutex is built in place in the structure's own bytes, so the build must stop if it
  // does not fit.
  static_assert(sizeof(pthread_mutex_t) <= sizeof(cs->HostLock));
  return reinterpret_cast<pthread_mutex_t*>(cs->HostLock);
}

// Readable without the host lock because callers only compare it with their own id, which no other
// thread stores.
DWORD cs_owner(LPCRITICAL_SECTION cs) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(__atomic_load_n(&cs->OwningThread, __ATOMIC_ACQUIRE)));
}

// Call only with the host lock held. RecursionCount needs no atomics, as only the owner touches
// it.
void cs_take(LPCRITICAL_SECTION cs, DWORD self) {
  __atomic_store_n(&cs->OwningThread, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(self)), __ATOMIC_RELEASE);
  cs->RecursionCount = 1;
}

}  // namespace

ZRT_API void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  std::memset(cs, 0, sizeof(*cs));
  // -1 means free. A thread that enters twice takes LockCount from -1 to 0 to 1 and RecursionCount
  // to 2; two leaves bring them back to -1 and 0.
  cs->LockCount = -1;
  pthread_mutex_init(host_lock(cs), nullptr);
}

ZRT_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin_count) {
  InitializeCriticalSection(cs);
  // Must follow the initialisation, which zeroes the whole structure. The value is only stored:
  // entering goes straight to the pthread mutex.
  cs->SpinCount = spin_count;
  return TRUE;
}

ZRT_API void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  DWORD self = GetCurrentThreadId();
  // Counted before blocking, so LockCount includes threads still waiting.
  __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_ACQ_REL);
  // The host mutex is not recursive, so an owner that locked it again would block on itself.
  if (cs_owner(cs) == self) {
    ++cs->RecursionCount;
    return;
  }
  pthread_mutex_lock(host_lock(cs));
  cs_take(cs, self);
}

ZRT_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  DWORD self = GetCurrentThreadId();
  if (cs_owner(cs) == self) {
    __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_ACQ_REL);
    ++cs->RecursionCount;
    return TRUE;
  }
  // On failure LockCount has not been touched yet, so there is nothing to undo.
  if (pthread_mutex_trylock(host_lock(cs)) != 0) return FALSE;
  __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_ACQ_REL);
  cs_take(cs, self);
  return TRUE;
}

ZRT_API void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs_owner(cs) != GetCurrentThreadId()) return;  // not ours: ignored
  __atomic_sub_fetch(&cs->LockCount, 1, __ATOMIC_ACQ_REL);
  if (--cs->RecursionCount > 0) return;
  // The owner is cleared before the unlock; afterwards, this store could wipe the id of the thread
  // that got in next.
  __atomic_store_n(&cs->OwningThread, nullptr, __ATOMIC_RELEASE);
  pthread_mutex_unlock(host_lock(cs));
}

ZRT_API void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(host_lock(cs)); }

ZRT_API LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
ZRT_API LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
ZRT_API LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// On a mismatch the builtin writes the current value into comparand, and on a match the two are
// equal, so comparand is the old value either way. With target 5 and comparand 3, the target stays
// 5 and 5 is returned.
ZRT_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// Returns the value before the addition, unlike InterlockedIncrement, which returns the new one.
ZRT_API LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
ZRT_API PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
ZRT_API PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

ZRT_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state_on, LPCWSTR name) {
  return create_object(name, initial_state(SyncType::kEvent, manual_reset, initial_state_on ? 1 : 0, 1), false);
}

ZRT_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state_on, LPCSTR name) {
  auto wide = widen(name);
  // Null is passed on as null rather than as the empty string widen() makes of it.
  return CreateEventW(attributes, manual_reset, initial_state_on, name ? wide.c_str() : nullptr);
}

ZRT_API HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD) {
  return CreateEventW(attributes, (flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0,
                      name);
}

ZRT_API HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return open_object(name, SyncType::kEvent); }

ZRT_API HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name) {
  auto wide = widen(name);
  return OpenEventW(access, inherit, name ? wide.c_str() : nullptr);
}

ZRT_API BOOL SetEvent(HANDLE event) {
  auto o = sync_from_handle(event, SyncType::kEvent);
  if (!o) return FALSE;
  // Signals do not add up: setting an event twice still releases a single auto-reset wait.
  with_state(*o, [](SyncState& s) { return s.count = 1; });
  return TRUE;
}

ZRT_API BOOL ResetEvent(HANDLE event) {
  auto o = sync_from_handle(event, SyncType::kEvent);
  if (!o) return FALSE;
  with_state(*o, [](SyncState& s) { return s.count = 0; });
  return TRUE;
}

ZRT_API BOOL PulseEvent(HANDLE event) {
  auto o = sync_from_handle(event, SyncType::kEvent);
  if (!o) return FALSE;
  with_state(*o, [](SyncState& s) {
    // The event ends up unsignalled; waits already under way are released by the changed pulse
    // count alone.
    s.count = 0;
    return ++s.pulses;
  });
  return TRUE;
}

ZRT_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  // The state starts out free even when the caller wants ownership, which create_object then takes
  // through consume().
  return create_object(name, initial_state(SyncType::kMutex, false, 0, 0), initial_owner != FALSE);
}

ZRT_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name) {
  auto wide = widen(name);
  return CreateMutexW(attributes, initial_owner, name ? wide.c_str() : nullptr);
}

ZRT_API HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return open_object(name, SyncType::kMutex); }

ZRT_API BOOL ReleaseMutex(HANDLE mutex) {
  auto o = sync_from_handle(mutex, SyncType::kMutex);
  if (!o) return FALSE;
  bool released_last = false;
  bool ok = with_state(*o, [&](SyncState& s) {
    if (!o->owned_by_caller()) return false;
    if (--s.recursion == 0) {
      s.owner_pid = 0;
      s.owner_tid = 0;
      released_last = true;
    }
    return true;
  });
  if (!ok) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // The list belongs to this thread alone, so it is edited after the locks are dropped, and only
  // once the outermost acquisition is released.
  if (released_last) {
    auto& list = zrt::kernel::owned.list;
    auto it = std::find(list.begin(), list.end(), o);
    if (it != list.end()) list.erase(it);
  }
  return TRUE;
}

ZRT_API HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_object(name, initial_state(SyncType::kSemaphore, false, initial_count, maximum_count), false);
}

ZRT_API HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) { return open_object(name, SyncType::kSemaphore); }

ZRT_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
  auto o = sync_from_handle(semaphore, SyncType::kSemaphore);
  if (!o) return FALSE;
  if (release_count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG previous = 0;
  bool ok = with_state(*o, [&](SyncState& s) {
    // Written as a subtraction because count + release_count could overflow. With a maximum of 10
    // and a count of 8, releasing 3 fails as 8 > 7, and the count stays 8.
    if (s.count > s.max_count - release_count) return false;
    previous = s.count;
    s.count += release_count;
    return true;
  });
  if (!ok) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previous_count) *previous_count = previous;
  return TRUE;
}
