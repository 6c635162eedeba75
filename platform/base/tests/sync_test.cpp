/*
 * Exercises events, mutexes, semaphores, critical sections, interlocked operations and the waits
 * that combine them, mostly within one process. Zero timeouts are used as probes: they report an
 * object's state without blocking, but a successful probe also consumes an auto-reset event or
 * takes a mutex. Ownership belongs to a thread, so checks that a mutex or section is held run on a
 * second thread that is joined at once. The fixture collects handles and closes them after each
 * test. One test switches to a virtual clock, and another adds a waitable type of its own to the
 * shared wait functions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win/clock.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/thread.h"
#include "zrt/clock.h"
#include "helpers/eventually.h"
#include "zrt/testing/temp_root.h"
#include "zrt/waitable.h"

namespace {

class SyncTest : public zrt::testing::TempRootTest {
 protected:
  // Handles are closed and the real clock restored before the base class tears down, so a test
  // that chose the virtual clock does not affect the next one.
  void TearDown() override {
    for (HANDLE h : handles_) CloseHandle(h);
    zrt::clock::use_real();
    TempRootTest::TearDown();
  }
  // Records the handle for TearDown and returns it, so calls that create one can be wrapped in
  // place. A handle given to keep must not also be closed by the test, or it would be closed
  // twice.
  HANDLE keep(HANDLE h) {
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }
  HANDLE event(bool manual, bool set) { return keep(CreateEventW(nullptr, manual, set, nullptr)); }

 private:
  std::vector<HANDLE> handles_;
};

TEST_F(SyncTest, AutoResetEventWakesOneWaitManualStaysSet) {
  HANDLE autoev = event(false, true), manual = event(true, true);
  EXPECT_EQ(WaitForSingleObject(autoev, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoev, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
}

TEST_F(SyncTest, WaitAnyReportsTheLowestSignalledIndex) {
  // With b and c set, the first wait takes b and returns index 1. That resets b alone, so the
  // second wait finds c at index 2 and the third finds nothing.
  HANDLE a = event(false, false), b = event(false, true), c = event(false, true);
  HANDLE hs[] = {a, b, c};
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 100), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 100), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 20), WAIT_TIMEOUT);
}

TEST_F(SyncTest, WaitAllTakesNothingUntilEverythingIsSignalled) {
  HANDLE a = event(false, true), b = event(false, false);
  HANDLE m = keep(CreateMutexW(nullptr, FALSE, nullptr));
  HANDLE hs[] = {a, m, b};
  EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 50), WAIT_TIMEOUT);
  // Neither the auto-reset event nor the mutex was taken by the failed wait.
  std::thread([&] {
    // The probe needs another thread: a mutex is recursive, so a wait on the test's own thread
    // would succeed even if the failed wait had taken it.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
  }).join();
  SetEvent(b);
  // Now that all three are ready they are taken together, which resets a and b and makes this
  // thread the owner of m.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 50), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST_F(SyncTest, WaitAllWakesWhenAnotherThreadCompletesTheSet) {
  HANDLE a = event(true, true), b = event(true, false);
  HANDLE hs[] = {a, b};
  std::thread setter([&] {
    // The pause lets the main thread reach its wait first. If it does not, the test still passes,
    // because b is manual reset and stays set.
    Sleep(5);
    SetEvent(b);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 10000), WAIT_OBJECT_0);
  setter.join();
}

TEST_F(SyncTest, BadWaitArguments) {
  HANDLE e = event(true, true);
  // One entry more than the limit, all of them the same handle. A wait for any accepts repeated
  // handles, while the wait-all case with twice must be refused.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
  struct Case {
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  };
  HANDLE bogus[] = {e, reinterpret_cast<HANDLE>(0x7777)};
  HANDLE twice[] = {e, e};
  const Case cases[] = {
      {0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {2, bogus, FALSE, ERROR_INVALID_HANDLE},
      {2, twice, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.count;
    EXPECT_EQ(GetLastError(), c.error) << c.count;
  }
  // Exactly the maximum count is still accepted, and the lowest index is reported.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SyncTest, MutexIsRecursiveAndOnlyTheOwnerReleases) {
  HANDLE m = keep(CreateMutexW(nullptr, TRUE, nullptr));
  // The mutex was created owned, so this wait makes it held twice. Two releases are needed before
  // another thread can take it, and a third one fails.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); }).join();  // still owned once
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
  }).join();
}

// Takes the mutex and returns without releasing it, which leaves it abandoned. The exit code is 0
// when the mutex was obtained and 1 otherwise.
DWORD WINAPI take_and_return(LPVOID param) {
  return WaitForSingleObject(static_cast<HANDLE>(param), 0) == WAIT_OBJECT_0 ? 0 : 1;
}

TEST_F(SyncTest, MutexOfAnEndedThreadIsAbandonedOnce) {
  HANDLE m = keep(CreateMutexW(nullptr, FALSE, nullptr));
  HANDLE t = keep(CreateThread(nullptr, 0, take_and_return, m, 0, nullptr));
  // The thread must have ended before the next wait, since only then is its mutex abandoned.
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  // The unset event in front puts the mutex at index 1, so the result shows that the index is
  // added to WAIT_ABANDONED_0.
  HANDLE hs[] = {event(false, false), m};
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));  // the abandoned wait made us the owner
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  // A thread not made by CreateThread abandons it as well.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST_F(SyncTest, SemaphoreCountsAndRefusesToOverflow) {
  // Starts at 1 with a maximum of 2. One wait brings it to 0, releasing 2 brings it to 2 with 0 as
  // the previous count, and one more would make 3 and is refused.
  HANDLE s = keep(CreateSemaphoreW(nullptr, 1, 2, nullptr));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG prev = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
  EXPECT_EQ(prev, 0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  // An initial count above the maximum creates no semaphore.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
}

TEST_F(SyncTest, PulseReleasesTheWaitingThreadAndLeavesTheEventUnset) {
  zrt::clock::use_virtual();
  zrt::clock::hold(true);  // keep the waiting thread waiting
  for (bool manual : {true, false}) {
    HANDLE e = event(manual, false);
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForSingleObject(e, 60000); });
    // A pulse reaches only threads that are already waiting, so the test must see the waiter
    // registered first. Pulsing earlier would be lost and leave join blocked.
    ASSERT_TRUE(zrt::testing::eventually([] { return zrt::clock::timed_waiters() > 0; }));
    EXPECT_TRUE(PulseEvent(e));
    waiter.join();
    // Read only after join, so the plain variable is not shared between running threads.
    EXPECT_EQ(result, WAIT_OBJECT_0) << manual;
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << manual;
  }
}

TEST_F(SyncTest, WrongKindOfHandleIsRefused) {
  HANDLE m = keep(CreateMutexW(nullptr, FALSE, nullptr));
  // The handle is valid but names a mutex, so SetEvent must fail with the same error as for an
  // unknown handle. ReleaseMutex must likewise refuse an event.
  SetLastError(0);
  EXPECT_FALSE(SetEvent(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(event(true, true)));
}

TEST_F(SyncTest, DuplicatedHandleOutlivesTheOriginal) {
  // Not passed to keep, because the duplication below closes this handle and TearDown must not
  // close it again.
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &dup, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  keep(dup);
  EXPECT_FALSE(CloseHandle(e));  // closed by the duplication
  EXPECT_TRUE(SetEvent(dup));
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
}

TEST_F(SyncTest, NamedObjectsInOneProcessShareState) {
  HANDLE a = keep(CreateEventW(nullptr, TRUE, FALSE, u"Ready"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = keep(CreateEventW(nullptr, FALSE, TRUE, u"Ready"));  // the existing one: arguments ignored
  // Creation succeeds in both cases; the last error is what tells a caller that it received an
  // existing object.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // still manual reset
  // A name without a prefix lies in the Local namespace, so this opens the same event.
  HANDLE opened = keep(OpenEventW(SYNCHRONIZE, FALSE, u"Local\\Ready"));
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);

  struct Case {
    const char16_t* name;
    DWORD error;
  };
  // A backslash is accepted only after a known prefix such as Local or Global, which is why the
  // last name fails as a bad path and not as a missing object.
  const Case cases[] = {
      {u"ready", ERROR_FILE_NOT_FOUND},         // names are case-sensitive
      {u"Global\\Ready", ERROR_FILE_NOT_FOUND},  // another namespace
      {u"Bad\\Name", ERROR_BAD_PATHNAME},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Ready"), nullptr);  // the name is an event's
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SyncTest, NamedObjectEndsWithItsLastHandle) {
  // Created set, so the state seen through b after a is closed shows that the object lived on.
  // Closing b, the last handle, ends the object and frees its name.
  HANDLE a = CreateEventW(nullptr, TRUE, TRUE, u"Global\\Once");
  HANDLE b = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\Once");
  ASSERT_NE(b, nullptr);
  CloseHandle(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  CloseHandle(b);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\Once"), nullptr);
  HANDLE fresh = keep(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Once"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);  // a new object, not the old state
}

TEST_F(SyncTest, NamedMutexInitialOwnerOnlyWhenCreated) {
  HANDLE m = keep(CreateMutexW(nullptr, TRUE, u"DupMutex"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  std::thread([&] {
    // Opened from another thread because ownership is per thread: on the creating thread the
    // release below would succeed and prove nothing.
    HANDLE again = CreateMutexW(nullptr, TRUE, u"DupMutex");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(again, nullptr);
    EXPECT_FALSE(ReleaseMutex(again));  // not made the owner
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST_F(SyncTest, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The owner may enter again, which makes two entries to undo. After the first leave the section
  // is still closed to other threads, and after the second it is open.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();

  // Counting under the section and with interlocked operations gives the same sum.
  long plain = 0;
  // Incremented outside the section, so its total depends on the interlocked operation alone.
  LONG volatile counted = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // Entered twice so that an inner leave which gave up the section too early could show as
        // lost increments of plain. Four threads with 2000 rounds each must give 8000.
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        ++plain;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
        InterlockedIncrement(&counted);
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(plain, 8000);
  EXPECT_EQ(counted, 8000);
  DeleteCriticalSection(&cs);
}

// Another component's waitable object: ready while its queue holds items.
struct Queue : zrt::Waitable {
  int items = 0;  // guarded by zrt::wait_mutex()
  std::string_view kind() const override { return "queue"; }
  bool ready(uint64_t) override { return items > 0; }
  // Takes one item for each satisfied wait, so a single post completes one wait and the next finds
  // the queue empty.
  bool consume(uint64_t) override {
    --items;
    return false;
  }
  void post() {
    {
      // The count changes under the mutex that guards it, and the inner block releases that mutex
      // before wake_waiters is called to have sleeping waits look again.
      std::lock_guard g(zrt::wait_mutex());
      ++items;
    }
    zrt::wake_waiters();
  }
};

TEST_F(SyncTest, OtherWaitablesJoinTheSameWaits) {
  auto queue = std::make_shared<Queue>();
  HANDLE q = keep(zrt::insert_handle(queue));
  HANDLE e = event(false, false);
  HANDLE hs[] = {e, q};
  // The item may be posted before or during the wait; either way the queue at index 1 is reported,
  // as the event stays unset.
  std::thread poster([&] { queue->post(); });
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 10000), WAIT_OBJECT_0 + 1);
  poster.join();
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_TIMEOUT);  // the item was taken

  auto signal = std::make_shared<zrt::Signal>(false);
  // The same wait works on objects directly, without handles. The queue is empty by now, so the
  // signal at index 1 is the one reported.
  std::vector<std::shared_ptr<zrt::Waitable>> objects{queue, signal};
  signal->set();
  EXPECT_EQ(zrt::wait_for(objects, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(zrt::wait_for(objects, false, 0), WAIT_TIMEOUT);  // auto reset
}

// Increment and decrement return the new value, while the exchange, compare and add operations
// return the old one. The variable goes 5, 6, 5, 9, stays 9 on the failed compare, then becomes 1
// and finally 11.
TEST(Interlocked, ReturnValues) {
  LONG volatile v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
  EXPECT_EQ(v, 11);
}

}  // namespace
