/*
 * Checks that sleeps, waits and the time functions agree on one clock. Most tests run on a virtual
 * clock that starts at 5000 ms, so expected times are 5000 plus what the test let pass. Some let
 * idle waits move the clock themselves; others hold it and advance it by hand from the main thread
 * while a second thread waits. The last test uses the real clock.
 */
#include <gtest/gtest.h>

#include <thread>

#include "win/clock.h"
#include "win/sync.h"
#include "win/thread.h"
#include "zrt/clock.h"
#include "helpers/eventually.h"
#include "zrt/testing/temp_root.h"

namespace {

// 2026-03-04 05:06:07.089 UTC
constexpr int64_t kUnixMs = 1772600767089LL;

class VirtualClockTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    zrt::clock::use_virtual(5000, kUnixMs);
  }
  void TearDown() override {
    // Puts the real clock back, because the clock setting outlives the fixture and would reach
    // later tests.
    zrt::clock::use_real();
    TempRootTest::TearDown();
  }
};

TEST_F(VirtualClockTest, SleepMovesTheClockAtOnce) {
  Sleep(30000);
  EXPECT_EQ(GetTickCount64(), 35000u);
  EXPECT_EQ(GetTickCount(), 35000u);
  LARGE_INTEGER f{}, c{};
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  // The counter follows the same clock: 35000 ms divided down to whole seconds.
  EXPECT_EQ(c.QuadPart / f.QuadPart, 35);
}

TEST_F(VirtualClockTest, SixtySecondWaitTimesOutAtItsDeadline) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(ev, 60000), WAIT_TIMEOUT);
  EXPECT_EQ(zrt::clock::now_ms(), 65000u);
  HANDLE two[] = {ev, CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  // This wait starts at 65000, where the first one ended, so it times out at 125000.
  EXPECT_EQ(WaitForMultipleObjects(2, two, TRUE, 60000), WAIT_TIMEOUT);
  EXPECT_EQ(zrt::clock::now_ms(), 125000u);
  CloseHandle(two[1]);
  CloseHandle(ev);
}

TEST_F(VirtualClockTest, SignalBeatsTheTimeOut) {
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  zrt::clock::hold(true);  // the wait may not time out on its own
  DWORD result = 0;
  std::thread waiter([&] { result = WaitForSingleObject(ev, 60000); });
  // The wait must have registered its deadline before the clock is advanced; otherwise it would
  // count its 60 seconds from the later time.
  ASSERT_TRUE(zrt::testing::eventually([] { return zrt::clock::timed_waiters() > 0; }));
  // One millisecond short of the deadline, so only the event can end the wait.
  zrt::clock::advance(59999);
  SetEvent(ev);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(zrt::clock::now_ms(), 5000u + 59999u);
  CloseHandle(ev);
}

TEST_F(VirtualClockTest, TimeOutsComeInTheOrderOfTheirDeadlines) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  uint64_t short_end = 0;
  std::thread shorter([&] {
    EXPECT_EQ(WaitForSingleObject(never, 10000), WAIT_TIMEOUT);
    short_end = zrt::clock::now_ms();
    SetEvent(done);
  });
  // The shorter wait may already have run out and left the count at zero, so a set done event is
  // accepted too. Testing it with a zero timeout does not move the clock, and a manual-reset event
  // stays set.
  ASSERT_TRUE(zrt::testing::eventually(
      [&] { return zrt::clock::timed_waiters() > 0 || WaitForSingleObject(done, 0) == WAIT_OBJECT_0; }));
  // The longer wait moves the clock to the shorter deadline first, not past it.
  EXPECT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
  shorter.join();
  EXPECT_EQ(short_end, 15000u);
  // The signal ends the longer wait, so the clock never goes on to 65000.
  EXPECT_EQ(zrt::clock::now_ms(), 15000u);
  CloseHandle(done);
  CloseHandle(never);
}

TEST_F(VirtualClockTest, HeldClockTimesOutWhenAdvancedToTheDeadline) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  zrt::clock::hold(true);
  DWORD result = 0;
  std::thread waiter([&] { result = WaitForSingleObject(ev, 1000); });
  ASSERT_TRUE(zrt::testing::eventually([] { return zrt::clock::timed_waiters() > 0; }));
  zrt::clock::advance(1000);
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  CloseHandle(ev);
}

TEST_F(VirtualClockTest, SystemTimeFollowsTheClock) {
  SYSTEMTIME st{};
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 4);
  EXPECT_EQ(st.wDayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(st.wHour, 5);
  EXPECT_EQ(st.wMinute, 6);
  EXPECT_EQ(st.wSecond, 7);
  EXPECT_EQ(st.wMilliseconds, 89);
  Sleep(1000);
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns ticks from 1601, hence 10000 for each millisecond plus the distance
  // from 1601 to 1970.
  EXPECT_EQ(ticks, static_cast<uint64_t>(kUnixMs + 1000) * 10000 + 116444736000000000ULL);
}

TEST(RealClock, LocalTimeUsesTheHostZone) {
  ASSERT_FALSE(zrt::clock::is_virtual());
  SYSTEMTIME st{};
  GetLocalTime(&st);
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Only year and day are compared, since the two clocks are read at slightly different moments.
  EXPECT_EQ(st.wYear, local.tm_year + 1900);
  EXPECT_EQ(st.wDay, local.tm_mday);
}

}  // namespace
