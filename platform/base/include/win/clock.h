// Time: sleeps, tick counts, the system and local time. All of it reads the process
// clock, which tests can switch to virtual time (zrt/clock.h).
#pragma once

#include "win/types.h"

ZRT_API void Sleep(DWORD milliseconds);
// Returns 0 (no APCs are delivered here).
ZRT_API DWORD SleepEx(DWORD milliseconds, BOOL alertable);
ZRT_API DWORD GetTickCount();
ZRT_API ULONGLONG GetTickCount64();
ZRT_API void GetSystemTime(LPSYSTEMTIME time);
// In the host's local time zone.
ZRT_API void GetLocalTime(LPSYSTEMTIME time);
ZRT_API void GetSystemTimeAsFileTime(LPFILETIME time);
// A counter of 100 ns units (frequency 10 MHz).
ZRT_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
ZRT_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
