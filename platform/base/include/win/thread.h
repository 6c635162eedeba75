// Threads and thread-local storage.
#pragma once

#include "win/types.h"

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define THREAD_ALL_ACCESS 0x1FFFFFu
#define THREAD_TERMINATE 0x0001u
#define THREAD_SUSPEND_RESUME 0x0002u
#define THREAD_QUERY_INFORMATION 0x0040u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define TLS_MINIMUM_AVAILABLE 64

// The handle is waitable and signalled when the thread ends.
ZRT_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                            LPVOID parameter, DWORD flags, LPDWORD thread_id);
ZRT_API void ExitThread(DWORD exit_code) __attribute__((noreturn));
// Ends another thread when it next waits or sleeps through this platform (at once
// when it is blocked in such a wait); its stack unwinds. A thread that never waits
// (a busy loop, blocking host I/O) does not end.
ZRT_API BOOL TerminateThread(HANDLE thread, DWORD exit_code);
ZRT_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
// Starts a thread made with CREATE_SUSPENDED; returns the previous suspend count.
ZRT_API DWORD ResumeThread(HANDLE thread);
ZRT_API DWORD GetThreadId(HANDLE thread);
// A pseudo handle meaning "the calling thread" in every thread.
ZRT_API HANDLE GetCurrentThread();
ZRT_API BOOL SwitchToThread();
// A thread's priority is kept with the thread (normal when it starts) and has no
// effect on the host's scheduling.
ZRT_API BOOL SetThreadPriority(HANDLE thread, int priority);
ZRT_API int GetThreadPriority(HANDLE thread);

ZRT_API DWORD TlsAlloc();
ZRT_API BOOL TlsFree(DWORD index);
ZRT_API LPVOID TlsGetValue(DWORD index);
ZRT_API BOOL TlsSetValue(DWORD index, LPVOID value);
