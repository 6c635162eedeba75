// The one waiting mechanism of the platform. Every object a thread can wait for
// (events, mutexes, semaphores, threads, processes, and later pipe completions and
// message queues) is a Waitable; WaitForSingleObject/WaitForMultipleObjects and
// zrt::wait_for work on any of them.
//
// An object's state is read and changed only while wait_mutex() is held; whoever
// changes it calls wake_waiters() afterwards, so that blocked waits look again.
// Objects whose state can change in another process (named objects) say polled():
// waits on them look again every millisecond as well.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "win/types.h"
#include "zrt/handles.h"

#define ZRT_WAIT_API __attribute__((visibility("default")))

namespace zrt {

class ZRT_WAIT_API Waitable : public KernelObject {
 public:
  // A value taken when a wait starts and handed back to ready()/consume()
  // (an event's pulse count, so that a pulse releases the waits already there).
  virtual uint64_t snapshot() { return 0; }
  // Whether a wait by the calling thread would be satisfied now. No side effect.
  virtual bool ready(uint64_t snapshot) = 0;
  // Takes the object for the calling thread after ready() said yes (resets an
  // auto-reset event, takes a mutex or a semaphore count). True when the object
  // was abandoned (a mutex whose owner ended without releasing it).
  virtual bool consume(uint64_t /*snapshot*/) { return false; }
  // True when the state can change outside this process.
  virtual bool polled() const { return false; }
  // A lock of the object's own (shared memory), taken around ready()/consume()
  // with wait_mutex() already held. Several are taken in the order of lock_key().
  virtual void lock() {}
  virtual void unlock() {}
  virtual std::string lock_key() const { return {}; }
};

// Guards the state of every Waitable of the process.
ZRT_WAIT_API std::mutex& wait_mutex();

// Wakes every blocked wait to look at its objects again. Call after a state
// change (with or without wait_mutex() held).
ZRT_WAIT_API void wake_waiters();

// Waits for one (all == false) or all of the objects (never call it with
// wait_mutex() held), with a time-out in ms
// (INFINITE for none) measured on the process clock (zrt/clock.h). Returns
// WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i or WAIT_TIMEOUT; an empty list just
// waits out the time-out. Objects must not repeat when all is true.
ZRT_WAIT_API DWORD wait_for(std::span<const std::shared_ptr<Waitable>> objects, bool all, DWORD timeout_ms);

// The Waitable a handle names, with the pseudo handles of GetCurrentProcess()
// and GetCurrentThread() resolved; null for an unknown or unwaitable handle.
ZRT_WAIT_API std::shared_ptr<Waitable> waitable_from_handle(HANDLE handle);

// A plain manual- or auto-reset signal that other objects can embed or hand out
// (the completion of an operation, "a message arrived").
class ZRT_WAIT_API Signal : public Waitable {
 public:
  explicit Signal(bool manual_reset, bool signaled = false) : manual_(manual_reset), signaled_(signaled) {}
  std::string_view kind() const override { return "signal"; }
  void set();    // takes wait_mutex() itself
  void reset();  // takes wait_mutex() itself
  bool ready(uint64_t) override { return signaled_; }
  bool consume(uint64_t) override {
    if (!manual_) signaled_ = false;
    return false;
  }

 private:
  bool manual_;
  bool signaled_;
};

}  // namespace zrt
