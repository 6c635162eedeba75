/*
 * Blocks threads until kernel objects are signalled or a deadline passes, on the real or the
 * virtual clock. The Win32 entry points turn handles into shared objects and pass them to
 * wait_for, which calls try_take under one process-wide mutex and sleeps on one condition variable
 * between tries. A signal changes state under the same mutex and then wakes the waiters, which
 * check their own objects again. Polled objects also have locks of their own, taken after the
 * mutex. On the virtual clock an idle wait moves time forward itself.
 */
#include <algorithm>
#include <chrono>
#include <vector>

#include "kernel.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "zrt/clock.h"

namespace zrt {
namespace {

// How long a virtual-time wait stays unsignalled in real time before it moves the
// clock to its deadline: long enough for a signal that is already on its way.
constexpr auto kVirtualGrace = std::chrono::milliseconds(5);
// How often waits look at objects that other processes can change.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// Locks the shared-memory objects of one wait in a global order, so that two
// processes waiting for the same objects never lock them crosswise.
class SharedLocks {
 public:
  // Keeps raw pointers, so the caller's shared pointers must outlive this object. Equal lock keys
  // are ordered by address.
  explicit SharedLocks(std::span<const std::shared_ptr<Waitable>> objects) {
    for (const auto& o : objects)
      if (o->polled()) order_.push_back(o.get());
    std::sort(order_.begin(), order_.end(), [](Waitable* a, Waitable* b) {
      auto ka = a->lock_key(), kb = b->lock_key();
      return ka != kb ? ka < kb : a < b;
    });
    // A wait for any object may name the same one twice; without this step lock() would lock it
    // twice.
    order_.erase(std::unique(order_.begin(), order_.end()), order_.end());
  }
  bool any() const { return !order_.empty(); }
  void lock() {
    for (auto* o : order_) o->lock();
  }
  void unlock() {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) (*it)->unlock();
  }

 private:
  std::vector<Waitable*> order_;
};

// Needs wait_mutex() and the shared locks held, so that nothing changes between ready and consume.
// In a wait for any, the lowest ready index wins: index 2 returns WAIT_OBJECT_0 + 2, or
// WAIT_ABANDONED_0 + 2 if it was abandoned.
DWORD try_take(std::span<const std::shared_ptr<Waitable>> objects, std::span<const uint64_t> snaps, bool all) {
  if (!all) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->ready(snaps[i])) {
        bool abandoned = objects[i]->consume(snaps[i]);
        return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
      }
    }
    return WAIT_TIMEOUT;
  }
  if (objects.empty()) return WAIT_TIMEOUT;
  // Everything is checked before anything is consumed, so a wait for all that cannot finish takes
  // no object.
  for (size_t i = 0; i < objects.size(); ++i)
    if (!objects[i]->ready(snaps[i])) return WAIT_TIMEOUT;
  DWORD result = WAIT_OBJECT_0;
  // consume stands first in the condition so that it runs for every object; only the first
  // abandoned index is reported.
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i]->consume(snaps[i]) && result == WAIT_OBJECT_0) result = static_cast<DWORD>(WAIT_ABANDONED_0 + i);
  return result;
}

// Registers a wait's deadline while it blocks (with wait_mutex() held, also when
// the thread is ended in the middle of the wait).
class TimedWaiter {
 public:
  TimedWaiter(std::unique_lock<std::mutex>& g, bool counted, uint64_t deadline)
      : g_(g), counted_(counted), deadline_(deadline) {
    if (counted_) kernel::add_deadline_locked(deadline_);
  }
  ~TimedWaiter() {
    if (!counted_) return;
    // A thread can end while wait_for has the mutex released, yet the deadline list may be changed
    // only under it.
    if (!g_.owns_lock()) g_.lock();
    kernel::remove_deadline_locked(deadline_);
  }

 private:
  std::unique_lock<std::mutex>& g_;
  bool counted_;
  uint64_t deadline_;
};

}  // namespace

std::mutex& wait_mutex() {
  static auto* m = new std::mutex;  // lives as long as the process (threads end after main)
  return *m;
}

std::condition_variable& kernel::wait_cv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

// All waits share one condition variable, so waking a single thread could pick one that waits for
// something else.
void wake_waiters() { kernel::wait_cv().notify_all(); }

DWORD wait_for(std::span<const std::shared_ptr<Waitable>> objects, bool all, DWORD timeout_ms) {
  kernel::end_thread_if_terminated();
  SharedLocks shared(objects);
  std::vector<uint64_t> snaps(objects.size());
  const bool finite = timeout_ms != INFINITE;
  std::unique_lock g(wait_mutex());
  shared.lock();
  for (size_t i = 0; i < objects.size(); ++i) snaps[i] = objects[i]->snapshot();
  shared.unlock();
  // The deadline is absolute, so repeated wake-ups do not lengthen the wait: 5000 plus 60000 stays
  // 65000.
  const uint64_t deadline = finite ? clock::now_ms() + timeout_ms : 0;
  const auto idle_since = std::chrono::steady_clock::now();
  TimedWaiter counted(g, finite && timeout_ms > 0, deadline);
  for (;;) {
    shared.lock();
    DWORD r = try_take(objects, snaps, all);
    shared.unlock();
    if (r != WAIT_TIMEOUT) return r;
    // A zero timeout gets exactly one try and never moves the virtual clock.
    if (timeout_ms == 0) return WAIT_TIMEOUT;
    const bool virt = clock::is_virtual();
    auto slice = std::chrono::milliseconds::max();
    if (finite) {
      uint64_t now = clock::now_ms();
      if (now >= deadline) return WAIT_TIMEOUT;
      // The grace period restarts at each clock move, which gives threads woken by the last move
      // time to act before the next.
      if (virt && !kernel::clock_held() &&
          std::chrono::steady_clock::now() - std::max(idle_since, kernel::clock_last_move()) >= kVirtualGrace) {
        // Idle: move the clock to the first deadline of all waits (perhaps another's).
        uint64_t earliest = std::min(kernel::earliest_deadline_locked(), deadline);
        // Stopping at the first deadline keeps timeouts in order: with waits due at 15000 and
        // 65000, the clock goes to 15000 first.
        kernel::clock_advance_to_locked(earliest);
        wake_waiters();
        if (earliest >= deadline) return WAIT_TIMEOUT;
      }
      if (!virt) slice = std::chrono::milliseconds(deadline - now);
    }
    // Changes by other processes and the end of the grace period send no notification here, so the
    // sleep is kept to 1 ms.
    if (virt || shared.any()) slice = std::min<std::chrono::milliseconds>(slice, kPollInterval);
    if (kernel::termination_pending_locked()) {
      g.unlock();
      kernel::end_thread_if_terminated();  // does not return
    }
    // The unlimited case needs plain wait, since adding the maximum duration to the current time
    // would overflow.
    if (slice == std::chrono::milliseconds::max())
      kernel::wait_cv().wait(g);
    else
      kernel::wait_cv().wait_for(g, slice);
    g.unlock();
    kernel::end_thread_if_terminated();
    g.lock();
  }
}

std::shared_ptr<Waitable> waitable_from_handle(HANDLE handle) {
  if (handle == kernel::kCurrentThread) return kernel::current_thread_object();
  if (handle == kernel::kCurrentProcess) return kernel::current_process_object();
  return lookup_handle_as<Waitable>(handle);
}

void Signal::set() {
  {
    // A waiter holds this mutex from its try until it sleeps, so the change cannot slip in between
    // unseen. The scope ends before the wake-up so that woken threads can take the mutex.
    std::lock_guard g(wait_mutex());
    signaled_ = true;
  }
  wake_waiters();
}

void Signal::reset() {
  std::lock_guard g(wait_mutex());
  signaled_ = false;
}

}  // namespace zrt

ZRT_API DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds, BOOL) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These references keep the objects alive during the wait, even if another thread closes the
  // handles.
  std::vector<std::shared_ptr<zrt::Waitable>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto o = zrt::waitable_from_handle(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Objects are compared, not handles, so two handles to one object are also refused in a wait
    // for all.
    if (wait_all && std::find(objects.begin(), objects.end(), o) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  return zrt::wait_for(objects, wait_all != FALSE, milliseconds);
}

ZRT_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(count, handles, wait_all, milliseconds, FALSE);
}

ZRT_API DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
  return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, FALSE);
}

ZRT_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, FALSE);
}

ZRT_API BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target, DWORD,
                             BOOL, DWORD options) {
  auto is_self = [](HANDLE process) {
    if (process == zrt::kernel::kCurrentProcess) return true;
    auto p = zrt::kernel::exit_code_object(process);
    return p && p == zrt::kernel::current_process_object();
  };
  if (!is_self(source_process) || !is_self(target_process)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::shared_ptr<zrt::KernelObject> object;
  if (source == zrt::kernel::kCurrentThread)
    object = zrt::kernel::current_thread_object();
  else if (source == zrt::kernel::kCurrentProcess)
    object = zrt::kernel::current_process_object();
  else
    object = zrt::lookup_handle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The local reference already holds the object, so it survives the closing of its source handle.
  // With no target, this is all the call does.
  if (options & DUPLICATE_CLOSE_SOURCE) zrt::remove_handle(source);
  if (target) *target = zrt::insert_handle(std::move(object));
  return TRUE;
}
