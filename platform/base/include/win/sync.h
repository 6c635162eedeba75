// Kernel objects and waits: events, mutexes, semaphores, critical sections,
// interlocked operations, WaitForSingleObject/WaitForMultipleObjects, DuplicateHandle.
// Named events, mutexes and semaphores are shared by the processes of one state root:
// "Global\name" in one namespace for all of them, "Local\name" and plain names in the
// namespace of the creating process's session. Names are case-sensitive.
#pragma once

#include "win/types.h"

// Access rights (accepted; this platform does not check them).
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x1F0001u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x1F0003u

// CreateEventExW flags.
#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#define CREATE_EVENT_INITIAL_SET 0x00000002u

// DuplicateHandle options.
#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

// A recursive lock owned by one thread at a time; a plain member of any struct.
// Initialize before use and delete after.
typedef struct _RTL_CRITICAL_SECTION {
  void* DebugInfo;
  LONG LockCount;       // threads in or waiting for the section, minus one
  LONG RecursionCount;  // entries of the owning thread
  HANDLE OwningThread;  // the owner's thread id
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
  alignas(8) unsigned char HostLock[48];  // the host mutex behind it
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION, RTL_CRITICAL_SECTION;

ZRT_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
ZRT_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin_count);
ZRT_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
ZRT_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
ZRT_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);
ZRT_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// Interlocked operations (sequentially consistent); they return the new value
// (Increment, Decrement) or the old one (Exchange, CompareExchange, ExchangeAdd).
ZRT_API LONG InterlockedIncrement(LONG volatile* target);
ZRT_API LONG InterlockedDecrement(LONG volatile* target);
ZRT_API LONG InterlockedExchange(LONG volatile* target, LONG value);
ZRT_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
ZRT_API LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
ZRT_API PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
ZRT_API PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);

// Events.
ZRT_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
ZRT_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);
ZRT_API HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access);
ZRT_API HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
ZRT_API HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
ZRT_API BOOL SetEvent(HANDLE event);
ZRT_API BOOL ResetEvent(HANDLE event);
// Releases the waits already there (all of them, or one for an auto-reset event)
// and leaves the event unsignalled.
ZRT_API BOOL PulseEvent(HANDLE event);

// Mutexes: recursive; an owner that ends without releasing leaves the mutex
// abandoned (the next wait gets WAIT_ABANDONED and owns it).
ZRT_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
ZRT_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
ZRT_API HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
ZRT_API BOOL ReleaseMutex(HANDLE mutex);

// Semaphores.
ZRT_API HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCWSTR name);
ZRT_API HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name);
ZRT_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

// Waits (the alertable forms do not deliver APCs here).
ZRT_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
ZRT_API DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
ZRT_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
ZRT_API DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                       BOOL alertable);

// Closes a handle of any kind (declared in zrt/handles.h as well).
ZRT_API BOOL CloseHandle(HANDLE handle);

// Another handle to the same object; both processes must be the current one
// (GetCurrentProcess() or a handle to it).
ZRT_API BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                             DWORD access, BOOL inherit, DWORD options);
