// The process clock. Sleep, GetTickCount, GetSystemTime and every wait's time-out
// read it; a test switches it to virtual time so that long pauses run at once.
//
// In virtual time the clock moves only forward and only when told: Sleep(n) moves
// it by n at once, and a wait with a finite time-out whose objects stay unsignalled
// for a moment (a few ms of real time) moves it to the earliest deadline of all the
// waits then blocked, so that time-outs come in the order of their deadlines. A
// signal that comes first still ends the wait. While the clock is held, waits do not
// move it: they time out only when advance() reaches their deadline. So in virtual
// time a timed wait for work that takes real time (a thread computing, a child
// process) times out early: hold the clock, or wait INFINITE, for those.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

#define ZRT_CLOCK_API __attribute__((visibility("default")))

namespace zrt::clock {

// Switches to virtual time: the tick clock starts at start_ms and the system time at
// unix_ms (milliseconds since 1970; a negative value keeps the current real time).
ZRT_CLOCK_API void use_virtual(uint64_t start_ms = 0, int64_t unix_ms = -1);
ZRT_CLOCK_API void use_real();
ZRT_CLOCK_API bool is_virtual();

// Moves the virtual clock forward (nothing in real time) and wakes the waits.
ZRT_CLOCK_API void advance(uint64_t ms);

// Keeps waits from moving the virtual clock on their own (on = true) or lets them again.
ZRT_CLOCK_API void hold(bool on);

// The tick clock in ms (monotonic).
ZRT_CLOCK_API uint64_t now_ms();

// The system time in ms since 1970 (UTC).
ZRT_CLOCK_API int64_t unix_now_ms();

// Threads blocked right now in a wait with a finite time-out (for tests that need
// to know a wait has started).
ZRT_CLOCK_API size_t timed_waiters();

// The calendar parts of a time in ms since 1970, in UTC or in local time.
ZRT_CLOCK_API void to_systemtime(int64_t unix_ms, bool local, LPSYSTEMTIME out);

}  // namespace zrt::clock
