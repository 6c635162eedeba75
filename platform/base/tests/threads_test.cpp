/*
 * Exercises thread creation, exit codes, suspension, termination, thread-local slots and
 * priorities through the Windows calls. Small start routines turn their parameter into an exit
 * code, block on an event, count a run or report a priority, and the tests watch them through the
 * thread handle. The usual order is to create, wait, read the exit code and close, because a
 * thread that still runs reports STILL_ACTIVE instead of its code. Waits on thread handles have a
 * time limit, so a thread that never ends fails its test rather than hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win/errors.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/thread.h"
#include "zrt/testing/temp_root.h"

namespace {

constexpr DWORD kBound = 10000;  // no test waits longer than this for a thread

// The exit code travels inside the pointer value itself, so no storage has to outlive the thread.
DWORD WINAPI return_param(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// Needs no return statement, as ExitThread does not come back.
DWORD WINAPI exit_early(LPVOID p) {
  ExitThread(static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)));
}

// The tests never signal the event they pass, so an exit code of 7 would mean that the wait ended
// without a termination.
DWORD WINAPI wait_for_event(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 7;
}

using ThreadTest = zrt::testing::TempRootTest;

TEST_F(ThreadTest, ExitCodeComesFromReturnOrExitThread) {
  struct Case {
    LPTHREAD_START_ROUTINE start;
    DWORD code;
  };
  for (const Case& c : {Case{return_param, 42u}, Case{exit_early, 0xC0DEu}}) {
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, c.start, reinterpret_cast<LPVOID>(uintptr_t{c.code}), 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(t), id);
    ASSERT_EQ(WaitForSingleObject(t, kBound), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, c.code);
    CloseHandle(t);
  }
}

TEST_F(ThreadTest, StillActiveWhileRunningAndTerminateEndsAWait) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, wait_for_event, never, 0, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateThread(t, 99));
  // Termination may complete after TerminateThread has returned, so the exit code is read only
  // once the handle is signalled.
  ASSERT_EQ(WaitForSingleObject(t, kBound), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 99u);
  CloseHandle(t);
  CloseHandle(never);
}

// A termination that arrives while the thread is on its way into a wait must
// still end it: the wait may not go to sleep past the request.
TEST_F(ThreadTest, TerminateEndsAThreadWhereverItIsOnItsWayIntoAWait) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 300; ++i) {
    HANDLE t = CreateThread(nullptr, 0, wait_for_event, never, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // Varies the moment of termination: the delay grows from 0 to 49 * 20 = 980 turns and starts
    // over every 50 rounds, six times in all. The fence gives the empty loop a body the compiler
    // has to keep.
    for (int spin = 0; spin < i % 50 * 20; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
    EXPECT_TRUE(TerminateThread(t, 5));
    ASSERT_EQ(WaitForSingleObject(t, kBound), WAIT_OBJECT_0) << "round " << i;
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 5u);
    CloseHandle(t);
  }
  CloseHandle(never);
}

// Atomic because the new thread increments it while the test reads it. It outlives a single test,
// so the test resets it first.
std::atomic<int> runs{0};
DWORD WINAPI count_run(LPVOID) {
  ++runs;
  return 0;
}

TEST_F(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
  runs = 0;
  HANDLE t = CreateThread(nullptr, 0, count_run, nullptr, CREATE_SUSPENDED, nullptr);
  // Gives a thread that wrongly ignores the suspension 20 ms to run and be noticed.
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  EXPECT_EQ(runs.load(), 0);
  // The result is the suspend count before the call: 1 for the suspended thread here, and 0 below
  // once it has ended.
  EXPECT_EQ(ResumeThread(t), 1u);
  ASSERT_EQ(WaitForSingleObject(t, kBound), WAIT_OBJECT_0);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ResumeThread(t), 0u);
  CloseHandle(t);
}

TEST_F(ThreadTest, CurrentThreadPseudoHandleDuplicatesToARealOne) {
  HANDLE real = nullptr;
  DWORD tid = 0;
  // GetCurrentThread gives a pseudo handle that means whichever thread uses it, so the duplication
  // has to happen inside the new thread. The join makes both results ready to read.
  std::thread([&] {
    tid = GetCurrentThreadId();
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
  }).join();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(GetThreadId(real), tid);
  EXPECT_EQ(WaitForSingleObject(real, kBound), WAIT_OBJECT_0);  // that thread has ended
  CloseHandle(real);
}

TEST_F(ThreadTest, TlsValuesArePerThreadAndFreedSlotsStartEmpty) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  EXPECT_TRUE(TlsSetValue(slot, &mine));
  std::thread([&] {
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    // Null is also a legal stored value, so the last error tells an empty slot from a bad one:
    // success here, ERROR_INVALID_PARAMETER after the slot is freed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    TlsSetValue(slot, &theirs);
    EXPECT_EQ(TlsGetValue(slot), &theirs);
  }).join();
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
  SetLastError(0);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD again = TlsAlloc();
  EXPECT_EQ(again, slot);  // the lowest free index comes back ...
  EXPECT_EQ(TlsGetValue(again), nullptr);  // ... without the old value
  TlsFree(again);
  EXPECT_FALSE(TlsSetValue(TLS_OUT_OF_INDEXES, &mine));
}

}  // namespace

namespace {

// Hands back two values: the priority it started with through the pointer, which must stay valid
// until the thread ends, and the lowered one as exit code.
DWORD WINAPI report_own_priority(LPVOID p) {
  *static_cast<int*>(p) = GetThreadPriority(GetCurrentThread());
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  return static_cast<DWORD>(GetThreadPriority(GetCurrentThread()));
}

TEST_F(ThreadTest, PriorityIsKeptPerThread) {
  // Raises the creating thread first, so a new thread that inherited its priority would be caught.
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  int seen = 99;
  // Created suspended so that its priority can be set before it reads it.
  HANDLE t = CreateThread(nullptr, 0, report_own_priority, &seen, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL) << "a new thread starts at normal";
  ASSERT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_ABOVE_NORMAL));
  ResumeThread(t);
  ASSERT_EQ(WaitForSingleObject(t, kBound), WAIT_OBJECT_0);
  EXPECT_EQ(seen, THREAD_PRIORITY_ABOVE_NORMAL);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  // Priorities can be negative: -2 travels as 0xFFFFFFFE in the exit code and becomes -2 again in
  // the cast.
  EXPECT_EQ(int(code), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST) << "an ended thread keeps its last priority";
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST) << "the other thread's change is its own";
  // The same thread may go on to run the next test, which expects normal priority.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  CloseHandle(t);
}

TEST_F(ThreadTest, PriorityRefusesUnknownValuesAndHandles) {
  // Values from -2 to 2 are valid, as are -15 and 15; these lie in the gaps or just outside.
  for (int bad : {3, -3, 14, 16, -16, THREAD_PRIORITY_ERROR_RETURN}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), bad)) << bad;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << bad;
  }
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The handle is valid but names an event, so its kind is checked as well.
  EXPECT_FALSE(SetThreadPriority(event, THREAD_PRIORITY_IDLE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  CloseHandle(event);
}

}  // namespace
