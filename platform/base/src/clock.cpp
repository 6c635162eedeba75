/*
 * Supplies the time that ticks, dates and sleeps are read from, either the host's clocks or a
 * virtual one that moves only when told to. In virtual time one millisecond counter drives
 * everything, and wall time is that counter plus a fixed offset. The deadlines of timed waits are
 * kept beside it under wait_mutex(), which the functions ending in _locked expect their caller to
 * hold. Changing the mode, the hold or the time through zrt::clock wakes blocked waits, so that
 * they measure their time-out again.
 */
#include "zrt/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <set>

#include "kernel.h"
#include "win/clock.h"

namespace zrt::clock {
namespace {

std::atomic<bool> virtual_mode{false};
std::atomic<bool> held{false};
std::atomic<uint64_t> virtual_ms{0};
std::atomic<int64_t> virtual_unix_offset{0};  // unix ms minus tick ms in virtual time
std::atomic<std::chrono::steady_clock::time_point> last_move{};

// A multiset, because two waits may end at the same tick and each needs its own entry. It is never
// freed, so a thread still waiting at process exit finds it intact.
std::multiset<uint64_t>& deadlines() {  // guarded by wait_mutex()
  static auto* d = new std::multiset<uint64_t>;
  return *d;
}

uint64_t real_tick_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

int64_t real_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The callers change their atomics without the mutex. Passing through it once lets a wait that has
// just read the old values under it go to sleep first, so the wake-up is not lost.
void wake() {
  { std::lock_guard g(wait_mutex()); }
  wake_waiters();
}

}  // namespace

// A negative unix_ms takes the host's present wall time. With start_ms 1000 and unix_ms 5000 the
// offset is 4000, so after advance(250) the tick is 1250 and the wall time 5250. The mode is
// switched on last, so a reader that sees it come on finds both values set.
void use_virtual(uint64_t start_ms, int64_t unix_ms) {
  virtual_ms = start_ms;
  virtual_unix_offset = (unix_ms < 0 ? real_unix_ms() : unix_ms) - static_cast<int64_t>(start_ms);
  virtual_mode = true;
  wake();
}

void use_real() {
  virtual_mode = false;
  held = false;
  wake();
}

bool is_virtual() { return virtual_mode; }

void advance(uint64_t ms) {
  {
    std::lock_guard g(wait_mutex());
    virtual_ms += ms;
    last_move = std::chrono::steady_clock::now();
  }
  wake_waiters();
}

void hold(bool on) {
  held = on;
  wake();
}

uint64_t now_ms() { return virtual_mode ? virtual_ms.load() : real_tick_ms(); }

int64_t unix_now_ms() {
  return virtual_mode ? static_cast<int64_t>(virtual_ms.load()) + virtual_unix_offset.load() : real_unix_ms();
}

size_t timed_waiters() {
  std::lock_guard g(wait_mutex());
  return deadlines().size();
}

}  // namespace zrt::clock

namespace zrt::kernel {

bool clock_held() { return clock::held; }

// Moves the clock forward only; a target already passed changes nothing. It wakes nobody, which is
// left to the caller.
void clock_advance_to_locked(uint64_t ms) {
  if (clock::virtual_ms.load() < ms) {
    clock::virtual_ms = ms;
    clock::last_move = std::chrono::steady_clock::now();
  }
}

std::chrono::steady_clock::time_point clock_last_move() { return clock::last_move; }

void add_deadline_locked(uint64_t deadline) { clock::deadlines().insert(deadline); }

void remove_deadline_locked(uint64_t deadline) {
  auto& d = clock::deadlines();
  // Erasing by value would also drop the equal deadlines of other waits.
  if (auto it = d.find(deadline); it != d.end()) d.erase(it);
}

uint64_t earliest_deadline_locked() {
  auto& d = clock::deadlines();
  return d.empty() ? UINT64_MAX : *d.begin();
}

}  // namespace zrt::kernel

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

}  // namespace

namespace zrt::clock {

void to_systemtime(int64_t unix_ms, bool local, LPSYSTEMTIME out) {
  time_t secs = static_cast<time_t>(unix_ms / 1000);
  tm parts{};
  if (local)
    localtime_r(&secs, &parts);
  else
    gmtime_r(&secs, &parts);
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  out->wSecond = static_cast<WORD>(parts.tm_sec);
  out->wMilliseconds = static_cast<WORD>(unix_ms % 1000);
}

}  // namespace zrt::clock

ZRT_API void Sleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }

ZRT_API DWORD SleepEx(DWORD milliseconds, BOOL) {
  zrt::kernel::end_thread_if_terminated();
  if (milliseconds == 0) {
    sched_yield();
  } else if (zrt::clock::is_virtual() && !zrt::kernel::clock_held() && milliseconds != INFINITE) {
    // The sleeper moves virtual time itself and returns without a real delay: Sleep(500) at tick
    // 1000 ends at 1500. While the clock is held, or for INFINITE, it has to wait like any other
    // waiter.
    zrt::clock::advance(milliseconds);
    sched_yield();
  } else {
    zrt::wait_for({}, false, milliseconds);
  }
  return 0;
}

// The cast wraps to 0 after 2^32 ms, about 49.7 days.
ZRT_API DWORD GetTickCount() { return static_cast<DWORD>(zrt::clock::now_ms()); }
ZRT_API ULONGLONG GetTickCount64() { return zrt::clock::now_ms(); }

ZRT_API void GetSystemTime(LPSYSTEMTIME time) {
  if (time) zrt::clock::to_systemtime(zrt::clock::unix_now_ms(), false, time);
}

ZRT_API void GetLocalTime(LPSYSTEMTIME time) {
  if (time) zrt::clock::to_systemtime(zrt::clock::unix_now_ms(), true, time);
}

ZRT_API void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (!time) return;
  auto value = static_cast<uint64_t>(zrt::clock::unix_now_ms() * 10000 + kFileTimeUnixEpoch);
  time->dwLowDateTime = static_cast<DWORD>(value);
  time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

ZRT_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  if (zrt::clock::is_virtual()) {
    // Both branches count 100 ns units, 10000 to the millisecond, to match the fixed frequency of
    // 10000000.
    count->QuadPart = static_cast<LONGLONG>(zrt::clock::now_ms() * 10000);
  } else {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
  }
  return TRUE;
}

ZRT_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 10000000;
  return TRUE;
}
